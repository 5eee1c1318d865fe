// Progress dialog: runs one batch on a worker thread and shows its log, status line and progress
// bar; Cancel asks the worker to stop. The worker's requests are carried out on the dialog's
// thread.
#ifndef VELLUMIX_APP_GUI_PROGRESS_DIALOG_H
#define VELLUMIX_APP_GUI_PROGRESS_DIALOG_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <QDialog>
#include <QString>

#include "engine/progress.h"

class QEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;

class CProgressDialog : public QDialog, public CProgressSink, public CMessageSink {
    Q_OBJECT

public:
    // The work of the worker thread; it reports through the two sinks (this dialog) and its result
    // becomes WorkerResult().
    using WorkerFunction = std::function<int(CProgressSink&, CMessageSink&)>;

    static constexpr int kProgressSteps = 1000;  // the bar's own range; positions are scaled to it

    // `label` replaces the text above the log, `caption` is the window title.
    CProgressDialog(WorkerFunction worker, const QString& label, const QString& caption,
                    QWidget* parent = nullptr);
    // Asks a worker still running to stop, stops forwarding its requests and waits for it.
    ~CProgressDialog() override;
    CProgressDialog(const CProgressDialog&) = delete;
    CProgressDialog& operator=(const CProgressDialog&) = delete;

    // The worker's result once the dialog has closed with Accepted; 0 before.
    int WorkerResult() const { return m_workerResult; }
    // How many requests of the worker reached this thread (each log, status, bar or message).
    std::size_t ForwardedCalls() const { return m_forwardedCalls; }

    // CProgressSink and CMessageSink, for the worker thread. Each returns when the dialog has
    // carried the request out; SetProgressPos returns at once when the bar would not move.
    void LogAppend(const std::string& text) override;
    // An engine error: appended like LogAppend, then the log is scrolled so that the whole
    // message shows (its beginning, when it is taller than the log), also after a resize.
    void LogError(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::int64_t low, std::int64_t high) override;
    void SetProgressPos(std::int64_t pos) override;
    std::int64_t NextShownPos(std::int64_t pos) override;
    bool IsCancelRequested() override;
    void WaitForCancel() override;
    void ShowError(const std::string& text) override;

    // Cancel, Esc and the window's close box: only ask the worker to stop; the dialog stays open
    // until the worker has ended.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Starts the worker thread; false when it cannot be started.
    virtual bool StartWorker();

private:
    void RunWorker();
    void FinishBatch();
    void RequestCancel();
    void AppendToLog(const QString& text);
    void RevealError();  // scrolls the log to the error starting at m_errorStart
    // Runs `call` on the dialog's thread and waits for it; skipped once the dialog is going away.
    void RunOnDialogThread(const std::function<void()>& call);
    void ForwardProgress();

    WorkerFunction m_worker;
    QLabel* m_label;
    QPlainTextEdit* m_log;
    QLabel* m_status;
    QProgressBar* m_bar;
    QPushButton* m_cancelButton;

    std::thread m_thread;
    bool m_started = false;            // the worker was started (once per dialog)
    int m_workerResult = 0;            // written by the worker, read after it has been joined
    std::size_t m_forwardedCalls = 0;  // dialog thread only
    int m_errorStart = -1;  // dialog thread only: where the last text, an error, begins; or -1

    std::mutex m_mutex;                 // guards the three fields below
    std::condition_variable m_wake;     // a request was carried out, cancel or shutdown
    std::atomic<bool> m_cancel{false};  // the user asked to stop
    bool m_abandoned = false;           // the dialog is being destroyed: forward nothing more
    std::uint64_t m_callsDone = 0;      // requests carried out so far

    std::uint64_t m_callsSent = 0;  // worker thread only: requests sent so far
    std::int64_t m_rangeLow = 0;    // worker thread only: the range and position as given
    std::int64_t m_rangeHigh = 100;
    std::int64_t m_pos = 0;
    int m_shownStep = 0;  // worker thread only: the bar's value last sent
};

#endif  // VELLUMIX_APP_GUI_PROGRESS_DIALOG_H
