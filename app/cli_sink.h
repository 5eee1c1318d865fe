// The vellumix tool's progress and message sinks: the batch log on one stream (normally stdout)
// with "\n" line ends, errors and message texts on another (stderr), and on a terminal a progress
// line for the current file, rewritten in place and erased before any other output.
#ifndef VELLUMIX_APP_CLI_SINK_H
#define VELLUMIX_APP_CLI_SINK_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "app/cli_report.h"
#include "engine/progress.h"

class CCliSink : public CProgressSink, public CMessageSink {
public:
    // `log` and `errors` are not owned and must outlive the sink. `log` null: the log is dropped
    // (quiet). `showProgress`: draw the progress line on `errors`. `cancelFlag` (not owned, may be
    // null) becomes non-zero when the user asks to stop.
    CCliSink(std::FILE* log, std::FILE* errors, bool showProgress,
             const volatile std::sig_atomic_t* cancelFlag);
    ~CCliSink() override = default;
    CCliSink(const CCliSink&) = delete;
    CCliSink& operator=(const CCliSink&) = delete;

    void PageStarted(const PageInfo& page) override;
    // Writes the page's warnings, then its error, in the report's format.
    void PageFinished(const PageInfo& page, const PageResult& result) override;
    void LogAppend(const std::string& text) override;
    bool IsLogShown() const override { return m_log != nullptr; }
    void LogError(const std::string& text) override;
    // Kept until the page has finished, so that it follows the warnings met before it.
    void LogDiagnostic(const Diagnostic& diag) override;
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::int64_t low, std::int64_t high) override;
    void SetProgressPos(std::int64_t pos) override;
    std::int64_t NextShownPos(std::int64_t pos) override;
    bool IsCancelRequested() override;
    void WaitForCancel() override;  // no one could press Cancel: returns at once
    void ShowError(const std::string& text) override;
    void ShowBatchError(const std::string& message, const std::string& detail) override;

    // How errors and warnings are written; the classic form, with warnings, until this is called.
    void SetReport(CCliReport report) { m_report = std::move(report); }
    // The last line of standard error: the warnings shown and, when `countFailures`, the pages
    // that failed. Nothing when there is neither.
    void WriteSummary(bool countFailures);

    // Ends the output: a held-back CR is written, the progress line erased, the log flushed.
    // False when writing the log failed at any point; LogErrorText() then says why.
    bool Finish();
    const std::string& LogErrorText() const { return m_logError; }

    // Bytes of progress between two redraws of the progress line.
    static constexpr std::int64_t kProgressStep = 64 * 1024;

private:
    // Writes `text` with each CR LF turned into LF; a CR at the end is held in `pendingCR` until
    // the next piece shows whether an LF follows. Returns false on a write failure.
    static bool WriteConverted(std::FILE* stream, const std::string& text, bool& pendingCR,
                               bool& atLineStart);
    void NoteLogFailure();
    void EraseProgress();
    void DrawProgress(std::int64_t pos);

    std::FILE* m_log;
    std::FILE* m_errors;
    bool m_showProgress;
    const volatile std::sig_atomic_t* m_cancelFlag;
    bool m_logPendingCR = false;   // the log's last piece ended in CR
    bool m_logAtLineStart = true;  // nothing of an unfinished log line is on the screen
    bool m_errorsPendingCR = false;
    bool m_errorsAtLineStart = true;
    bool m_logFailed = false;
    std::string m_logError;           // the system's words for the first log write failure
    int m_fileIndex = 0;              // the page being processed, from 1; 0 before the first
    int m_fileCount = 0;              // pages in the batch
    std::string m_fileName;           // its source path
    bool m_progressShown = false;     // the progress line is on the screen
    std::size_t m_progressWidth = 0;  // its length, to blank it out
    std::int64_t m_drawnPos = -1;     // the position it shows, -1 before the first draw
    CCliReport m_report{ErrorFormat::Classic, true, std::string()};
    bool m_errorPending = false;  // m_pendingError waits for its page to finish
    Diagnostic m_pendingError;
    int m_failedPages = 0;
    void WriteErrors(const std::string& text);
    void WritePendingError(const std::string& page, const std::string& destination);
};

#endif  // VELLUMIX_APP_CLI_SINK_H
