// Output writer: drops, captures or filters each character the engine produces and hands the rest
// to the buffered destination file.

#include "engine/output_writer.h"

#include <algorithm>
#include <string>

#include "engine/preprocessor.h"
#include "engine/text_scan.h"

// Passes output on by one rule, byte by byte or in runs: after a failure or under suppression it
// is dropped, an open capture takes it unfiltered, and the rest goes through the filters into
// m_output. WriteChar settles this for one byte; WriteBytes settles it once for a run, and turns
// to WriteChar when a byte needs noting or no destination is open. Both ways share m_pendingSpace,
// so whitespace held back by one is written by the other.
void CPreprocessor::WriteChar(int c)
{
    if (m_failed) return;
    if (IsSuppressed()) return;
    const auto byte = static_cast<unsigned char>(c);
    if (m_leakLevel != 0 && byte > 0x20) [[unlikely]]
        NoteBranchText();
    if (m_capture != nullptr) {
        if (static_cast<std::int64_t>(m_capture->size()) >= m_limits.m_maxTokenBytes) [[unlikely]] {
            ReportTooLongCapture();
            return;
        }
        m_capture->push_back(static_cast<char>(byte));
        return;
    }
    if (m_output == nullptr) {
        ReportError("File for writing isn't open");
        return;
    }
    WriteToFile(byte);
}

// True means the byte is dealt with, written or failed, and WriteToFile must stop; false sends it
// on to the CR and space filters.
bool CPreprocessor::TrackHtml(unsigned char byte)
{
    m_html.Feed(byte);
    if (!m_html.IsPreserving()) return false;
    // Whitespace held from before the preserved text goes out first, or it would land after this
    // byte.
    if (m_pendingSpace >= 0) {
        WritePendingSpace();
        if (m_failed) return true;
    }
    if (!m_output->WriteByte(byte))
        ReportSystemError(FailedStep::WriteOutput, "WriteFile operation failed");
    return true;
}

void CPreprocessor::AppendToCapture(const unsigned char* bytes, std::size_t count)
{
    // A run that does not fit is refused whole: with a limit of 10 and 8 bytes held, 2 more are
    // taken, but 3 add nothing and fail.
    if (static_cast<std::int64_t>(m_capture->size() + count) > m_limits.m_maxTokenBytes) {
        ReportTooLongCapture();
        return;
    }
    m_capture->append(reinterpret_cast<const char*>(bytes), count);
}

void CPreprocessor::ReportTooLongCapture()
{
    const auto limit = static_cast<long long>(m_limits.m_maxTokenBytes);
    if (m_define != nullptr && m_capture == &m_define->m_text) {
        ReportError("Too long macro body: more than %lli bytes", limit);
    } else {
        ReportError("Too long token: more than %lli bytes", limit);
    }
}

void CPreprocessor::WritePendingSpace()
{
    if (!m_output->WriteByte(static_cast<unsigned char>(m_pendingSpace))) {
        ReportSystemError(FailedStep::WriteOutput, "WriteFile operation #2 failed");
        return;
    }
    // -1 stands for nothing held, since 0 is itself a byte that can be held.
    m_pendingSpace = -1;
}

void CPreprocessor::WriteText(const std::string& s)
{
    for (const char c : s) {
        if (c == '\0' || m_failed) return;
        WriteChar(static_cast<unsigned char>(c));
    }
}

void CPreprocessor::WriteRunToFile(const unsigned char* bytes, std::size_t count)
{
    if (m_filters.m_killComments && m_commentDepth > 0 && !m_commentKept) return;
    if (m_filters.m_htmlAware) [[unlikely]] {
        // The HTML scanner follows every byte: the writer's own way.
        for (; count > 0 && !m_failed; --count) WriteToFile(*bytes++);
        return;
    }
    while (count > 0) {
        std::size_t room = 0;
        unsigned char* space = m_output->QueueSpace(room);
        if (room <= kFilterSlack + 1) {
            // The queue is nearly full: the byte that fills it, and any failure of the write that
            // follows, take the writer's own way.
            WriteToFile(*bytes++);
            --count;
            if (m_failed) return;
            continue;
        }
        const std::size_t take = std::min(count, room - kFilterSlack - 1);
        m_output->Queued(FilterText(bytes, take, m_filters.m_killCR, m_filters.m_killSpaces,
                                    m_pendingSpace, space));
        bytes += take;
        count -= take;
    }
}

// The longest run WriteRunToFile can filter into the queue in one step; 0 when it would go byte by
// byte. m_output must be set.
std::size_t CPreprocessor::QueueRunRoom()
{
    std::size_t room = 0;
    m_output->QueueSpace(room);
    return room > kFilterSlack + 1 ? room - kFilterSlack - 1 : 0;
}

void CPreprocessor::WriteBytes(const unsigned char* bytes, std::size_t count)
{
    if (m_failed || IsSuppressed() || count == 0) return;
    const bool leaks = m_leakLevel != 0 &&
                       std::any_of(bytes, bytes + count, [](unsigned char b) { return b > 0x20; });
    // WriteChar calls NoteBranchText for each byte above 0x20; with no destination it reports at
    // the first byte, which ends the loop.
    if (leaks || (m_capture == nullptr && m_output == nullptr)) {
        for (std::size_t i = 0; i < count && !m_failed; ++i) WriteChar(bytes[i]);
        return;
    }
    if (m_capture != nullptr) {
        AppendToCapture(bytes, count);
        return;
    }
    WriteRunToFile(bytes, count);
}
