// Output writer: drops, captures or filters each character the engine produces and hands the rest
// to the buffered destination file.

#include "engine/preprocessor.h"

#include <string>

#include "services/file_io.h"

void CPreprocessor::WriteChar(int c)
{
    if (m_failed) return;
    if (IsSuppressed()) return;
    const auto byte = static_cast<unsigned char>(c);
    if (m_capture != nullptr) {
        m_capture->push_back(static_cast<char>(byte));
        return;
    }
    if (m_output == nullptr) {
        ReportError("File for writing isn't open");
        return;
    }
    if (m_killComments && m_commentDepth > 0) return;
    if (m_killCR && byte == '\r') return;
    if (m_killSpaces) {
        if (byte <= 0x20) {
            // Only the first byte of a run is ever written, so only that one is kept.
            if (m_pendingSpace.empty()) m_pendingSpace.push_back(static_cast<char>(byte));
            return;
        }
        if (!m_pendingSpace.empty()) {
            if (!m_output->WriteByte(static_cast<unsigned char>(m_pendingSpace[0]))) {
                ReportError("WriteFile operation #2 failed");
                return;
            }
            m_pendingSpace.clear();
        }
    }
    if (!m_output->WriteByte(byte)) ReportError("WriteFile operation failed");
}

void CPreprocessor::WriteText(const std::string& s)
{
    for (const char c : s) {
        if (c == '\0' || m_failed) return;
        WriteChar(static_cast<unsigned char>(c));
    }
}
