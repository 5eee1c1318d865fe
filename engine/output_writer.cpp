// Output writer: drops, captures or filters each character the engine produces and hands the rest
// to the buffered destination file.

#include "engine/output_writer.h"

#include <string>

#include "engine/preprocessor.h"

void CPreprocessor::WriteChar(int c)
{
    if (m_failed) return;
    if (IsSuppressed()) return;
    const auto byte = static_cast<unsigned char>(c);
    if (m_leakLevel != 0 && byte > 0x20) [[unlikely]]
        NoteBranchText();
    if (m_capture != nullptr) {
        m_capture->push_back(static_cast<char>(byte));
        return;
    }
    if (m_output == nullptr) {
        ReportError("File for writing isn't open");
        return;
    }
    WriteToFile(byte);
}

void CPreprocessor::WritePendingSpace()
{
    if (!m_output->WriteByte(static_cast<unsigned char>(m_pendingSpace[0]))) {
        ReportSystemError(FailedStep::WriteOutput, "WriteFile operation #2 failed");
        return;
    }
    m_pendingSpace.clear();
}

void CPreprocessor::WriteText(const std::string& s)
{
    for (const char c : s) {
        if (c == '\0' || m_failed) return;
        WriteChar(static_cast<unsigned char>(c));
    }
}
