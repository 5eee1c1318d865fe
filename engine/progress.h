// What the engine and the batch driver report to: a progress window (log, status line, progress
// bar, cancel request) and a message box. Each front end implements both; tests record them.
#ifndef VELLUMIX_ENGINE_PROGRESS_H
#define VELLUMIX_ENGINE_PROGRESS_H

#include <cstdint>
#include <string>

#include "engine/diagnostic.h"

// The page a batch is at.
struct PageInfo {
    int m_index = 0;  // from 0, in mask order
    int m_count = 0;  // pages in the batch
    std::string m_source;
    std::string m_destination;
};

class CProgressSink {
public:
    virtual ~CProgressSink() = default;

    // A page begins and ends, in mask order. Front ends learn where the batch is from these, never
    // from the log.
    virtual void PageStarted(const PageInfo& page) { (void)page; }
    virtual void PageFinished(const PageInfo& page, const PageResult& result)
    {
        (void)page;
        (void)result;
    }

    // Appends `text` to the log as it stands; lines end in "\r\n".
    virtual void LogAppend(const std::string& text) = 0;
    // False when LogAppend shows and keeps nothing, so that its text need not be made.
    virtual bool IsLogShown() const { return true; }
    // Appends an engine error (location header and message, "\r\n" line ends) to the log. Front
    // ends that keep errors apart from the log (the CLI writes them to stderr) override it.
    virtual void LogError(const std::string& text) { LogAppend(text); }
    // An engine error as a value. The default appends its classic report (with a final "\r\n")
    // through LogError; a front end with another error format overrides it.
    virtual void LogDiagnostic(const Diagnostic& diag) { LogError(FormatClassic(diag) + "\r\n"); }
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgressRange(std::int64_t low, std::int64_t high) = 0;
    virtual void SetProgressPos(std::int64_t pos) = 0;
    // The least position above `pos` (the last one given) at which SetProgressPos could change
    // what is shown; the engine leaves out the calls below it. The default asks for every call.
    virtual std::int64_t NextShownPos(std::int64_t pos) { return pos + 1; }
    // True when the user asked to stop; never waits.
    virtual bool IsCancelRequested() = 0;
    // Returns once the user has asked to stop.
    virtual void WaitForCancel() = 0;
};

class CMessageSink {
public:
    virtual ~CMessageSink() = default;
    // Shows `text` as an error with an OK button and returns when it has been acknowledged.
    virtual void ShowError(const std::string& text) = 0;
    // A failure of the batch itself: `message` as a window shows it, `detail` one line that names
    // the mask or the path and the system's reason. Front ends that write one line per failure
    // override it; the others show `message`.
    virtual void ShowBatchError(const std::string& message, const std::string& detail)
    {
        (void)detail;
        ShowError(message);
    }
};

#endif  // VELLUMIX_ENGINE_PROGRESS_H
