// The vellumix tool's progress and message sinks over two stdio streams.
#include "app/cli_sink.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "app/cli_terminal.h"
#include "services/file_io.h"

// Turns the batch's events into text on two stdio streams, converting CR LF to LF on the way. Log
// pieces are written as they come, while a page's error is kept until PageFinished has written the
// page's warnings; WriteSummary and Finish write out an error that is still kept. The progress
// line shares the error stream, so other output erases it first, and it is drawn only while both
// streams stand at a line start. A failed log write is remembered and reported by Finish.
CCliSink::CCliSink(std::FILE* log, std::FILE* errors, bool showProgress,
                   const volatile std::sig_atomic_t* cancelFlag)
    : m_log(log), m_errors(errors), m_showProgress(showProgress), m_cancelFlag(cancelFlag)
{
}

// The caller keeps pendingCR and atLineStart for each stream, so a CR LF split between two calls
// still becomes one LF: "one\r" writes "one", then "\ntwo\r\n" writes "\ntwo\n". In "a\r\r\n" the
// second CR releases the first, which gives "a\r\n".
bool CCliSink::WriteConverted(std::FILE* stream, const std::string& text, bool& pendingCR,
                              bool& atLineStart)
{
    std::string out;
    out.reserve(text.size() + 1);
    for (const char c : text) {
        if (pendingCR) {
            pendingCR = false;
            if (c == '\n') {
                out += '\n';
                continue;
            }
            out += '\r';
        }
        if (c == '\r') {
            pendingCR = true;
        } else {
            out += c;
        }
    }
    if (!out.empty()) atLineStart = out.back() == '\n' && !pendingCR;
    // A held CR counts as an unfinished line, so no progress line is drawn until the next piece
    // settles it.
    if (pendingCR) atLineStart = false;
    if (out.empty()) return true;
    if (std::fwrite(out.data(), 1, out.size(), stream) != out.size()) return false;
    // Flushing at line ends keeps the two streams in step on a terminal and brings a buffered
    // write failure to light here.
    if (out.find('\n') != std::string::npos && std::fflush(stream) != 0) return false;
    return true;
}

void CCliSink::NoteLogFailure()
{
    // The first reason is kept. It is read from errno, so callers set errno to 0 before they
    // write; a failure that leaves it 0 becomes "write error".
    if (m_logFailed) return;
    m_logFailed = true;
    m_logError = errno != 0 ? std::strerror(errno) : "write error";
}

void CCliSink::PageStarted(const PageInfo& page)
{
    m_fileIndex = page.m_index + 1;
    m_fileCount = page.m_count;
    m_fileName = page.m_source;
    // With -1 the new page's first position is drawn at once, not measured against the last page's
    // position.
    m_drawnPos = -1;
}

void CCliSink::LogAppend(const std::string& text)
{
    if (m_log == nullptr || text.empty()) return;
    EraseProgress();
    // Cleared only after EraseProgress, whose writes to the other stream could leave an unrelated
    // value.
    errno = 0;
    if (!WriteConverted(m_log, text, m_logPendingCR, m_logAtLineStart)) NoteLogFailure();
}

void CCliSink::WriteErrors(const std::string& text)
{
    if (text.empty()) return;
    EraseProgress();
    WriteConverted(m_errors, text, m_errorsPendingCR, m_errorsAtLineStart);
}

void CCliSink::LogError(const std::string& text) { WriteErrors(text); }

void CCliSink::ShowError(const std::string& text) { WriteErrors(text + "\r\n"); }

void CCliSink::ShowBatchError(const std::string& message, const std::string& detail)
{
    if (m_report.Format() == ErrorFormat::Classic) {
        ShowError(message);
    } else {
        WriteErrors(m_report.BatchError(detail));
    }
}

void CCliSink::LogDiagnostic(const Diagnostic& diag)
{
    m_pendingError = diag;
    m_errorPending = true;
}

void CCliSink::WritePendingError(const std::string& page, const std::string& destination)
{
    if (!m_errorPending) return;
    m_errorPending = false;
    std::string fullPage;
    if (!FullPath(page, fullPage)) fullPage = page;
    WriteErrors(m_report.Error(m_pendingError, fullPage, destination));
}

void CCliSink::PageFinished(const PageInfo& page, const PageResult& result)
{
    if (!result.m_ok) ++m_failedPages;
    std::string fullPage;
    if (!result.m_warnings.empty() && !FullPath(page.m_source, fullPage)) {
        fullPage = page.m_source;
    }
    for (const Diagnostic& warning : result.m_warnings) {
        WriteErrors(m_report.Warning(warning, fullPage));
    }
    WritePendingError(page.m_source, page.m_destination);
}

void CCliSink::WriteSummary(bool countFailures)
{
    // An error whose page never reached PageFinished must still stand before the closing line.
    WritePendingError(m_fileName, std::string());
    WriteErrors(m_report.Summary(countFailures ? m_failedPages : 0, m_fileCount));
}

void CCliSink::SetStatusText(const std::string& /*text*/)
{
    // The status line tells a window's user to press Cancel; the tool carries on by itself.
}

void CCliSink::SetProgressRange(std::int64_t /*low*/, std::int64_t /*high*/)
{
    if (!m_showProgress) return;
    DrawProgress(0);
}

void CCliSink::SetProgressPos(std::int64_t pos)
{
    if (!m_showProgress) return;
    // After a draw at 0, position 8 is skipped and 65536 is drawn. An erased line or a new page is
    // drawn without waiting.
    if (m_progressShown && m_drawnPos >= 0 && pos - m_drawnPos < kProgressStep) return;
    DrawProgress(pos);
}

std::int64_t CCliSink::NextShownPos(std::int64_t pos)
{
    // Mirrors the test in SetProgressPos, so a caller can skip positions that would draw nothing;
    // INT64_MAX means that none will.
    if (!m_showProgress) return INT64_MAX;
    if (m_progressShown && m_drawnPos >= 0) return m_drawnPos + kProgressStep;
    return pos + 1;
}

bool CCliSink::IsCancelRequested() { return m_cancelFlag != nullptr && *m_cancelFlag != 0; }

void CCliSink::WaitForCancel() {}

void CCliSink::DrawProgress(std::int64_t pos)
{
    // Only over a clean line: a half-written log line stays as it is.
    if (!m_logAtLineStart || !m_errorsAtLineStart || m_fileIndex == 0) return;
    const std::string line = FormatProgressLine(m_fileIndex, m_fileCount, m_fileName, pos);
    std::string out = "\r" + line;
    // Blanks cover the tail of a longer line drawn before. They need no erasing later, so
    // m_progressWidth leaves them out.
    if (line.size() < m_progressWidth) out.append(m_progressWidth - line.size(), ' ');
    std::fwrite(out.data(), 1, out.size(), m_errors);
    std::fflush(m_errors);
    m_progressShown = true;
    m_progressWidth = line.size();
    m_drawnPos = pos;
}

void CCliSink::EraseProgress()
{
    if (!m_progressShown) return;
    std::string out = "\r";
    out.append(m_progressWidth, ' ');
    out += '\r';
    std::fwrite(out.data(), 1, out.size(), m_errors);
    std::fflush(m_errors);
    m_progressShown = false;
    m_progressWidth = 0;
}

bool CCliSink::Finish()
{
    WritePendingError(m_fileName, std::string());
    EraseProgress();
    // No LF can follow any more, so the held CR is written as it is.
    if (m_errorsPendingCR) {
        m_errorsPendingCR = false;
        std::fputc('\r', m_errors);
    }
    std::fflush(m_errors);
    if (m_log == nullptr) return true;
    errno = 0;
    if (m_logPendingCR) {
        m_logPendingCR = false;
        if (std::fputc('\r', m_log) == EOF) NoteLogFailure();
    }
    if (std::fflush(m_log) != 0 || std::ferror(m_log) != 0) NoteLogFailure();
    return !m_logFailed;
}
