// Progress dialog: the worker thread, the cancel request and the requests the worker sends.
// What the batch does is left to the worker function; this file only carries its reports.
#include "app/gui/progress_dialog.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Runs a worker function on its own thread and carries its reports over to the thread that owns
// the widgets. Showing the dialog starts the worker; each report is then posted to the event loop
// while the worker waits for it to be carried out, so reports appear in order and one at a time.
// Cancelling only sets a flag and wakes a waiting worker. When the function returns, a last posted
// call joins the thread and closes the dialog. One mutex and one condition variable serve the
// waits for a report, for cancel and for destruction.
QString FromBytes(const std::string& text)
{
    QString converted = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return converted;
}

// The bar's value for `pos` in [low, high], in steps of kProgressSteps; 0 for an empty range.
int ScaleToSteps(std::int64_t pos, std::int64_t low, std::int64_t high)
{
    // Also keeps the division below from dividing by zero.
    if (high <= low) return 0;
    const std::int64_t clamped = std::clamp(pos, low, high);
    // Each operand is converted before subtracting, since the difference of two 64-bit integers
    // may not fit in 64 bits. In the range 0 to 2000, position 500 gives 0.25 and so step 250;
    // position 1 gives half a step, which is cut to 0.
    const long double fraction =
        (static_cast<long double>(clamped) - static_cast<long double>(low)) /
        (static_cast<long double>(high) - static_cast<long double>(low));
    return static_cast<int>(fraction * CProgressDialog::kProgressSteps);
}

}  // namespace

CProgressDialog::CProgressDialog(WorkerFunction worker, const QString& label,
                                 const QString& caption, QWidget* parent)
    : QDialog(parent),
      m_worker(std::move(worker)),
      m_label(new QLabel(QStringLiteral("Please wait or press Esc to cancel operation"), this)),
      m_log(new QPlainTextEdit(this)),
      m_status(new QLabel(QStringLiteral("Processing..."), this)),
      m_bar(new QProgressBar(this)),
      m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(caption);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(label);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setReadOnly(true);
    m_log->setUndoRedoEnabled(false);
    const QFontMetrics metrics = fontMetrics();
    m_log->setMinimumSize(metrics.averageCharWidth() * 64, metrics.lineSpacing() * 10);
    m_status->setObjectName(QStringLiteral("status"));
    // Plain text keeps a '<' in a message from being taken for markup.
    m_status->setTextFormat(Qt::PlainText);
    m_bar->setObjectName(QStringLiteral("progress"));
    m_bar->setRange(0, kProgressSteps);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    m_cancelButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_log, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &CProgressDialog::RequestCancel);
    // The filter sits on the viewport because that is the area whose size decides which lines are
    // visible.
    m_log->viewport()->installEventFilter(this);
}

CProgressDialog::~CProgressDialog()
{
    {
        // Set under the mutex, so a worker either sees the flag before posting or is already
        // waiting and gets woken.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
        m_cancel = true;
    }
    m_wake.notify_all();
    // Waits until the worker function returns, which can take as long as it needs to notice the
    // cancel. The join has to happen in this body, while the members and virtual methods the
    // worker calls still exist.
    if (m_thread.joinable()) m_thread.join();
}

void CProgressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A second show must not start a second worker: assigning to a std::thread that is still
    // joinable ends the program.
    if (m_started) return;
    m_started = true;
    if (!StartWorker()) {
        // Posted, so that the dialog is not closed from within its own show event.
        QTimer::singleShot(0, this, [this] { done(-1); });
    }
}

bool CProgressDialog::StartWorker()
{
    m_cancel = false;
    try {
        m_thread = std::thread([this] { RunWorker(); });
    } catch (const std::system_error&) {
        return false;  // no thread to be had: the dialog closes without processing
    }
    return true;
}

void CProgressDialog::RunWorker()
{
    m_workerResult = m_worker(*this, *this);
    // Posted because a thread cannot join itself; the dialog's thread has to do it.
    QMetaObject::invokeMethod(
        this, [this] { FinishBatch(); }, Qt::QueuedConnection);
}

void CProgressDialog::FinishBatch()
{
    // Joining before accept() means that whoever handles the end of the dialog can read the result
    // and the worker's data without a lock.
    if (m_thread.joinable()) m_thread.join();
    accept();
}

// Does not call the base class, which would hide the dialog while the worker is still running.
void CProgressDialog::reject() { RequestCancel(); }

void CProgressDialog::RequestCancel()
{
    {
        // The flag is atomic, yet it is set under the mutex: otherwise the change could fall
        // between a waiter's check and its sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancel = true;
    }
    m_wake.notify_all();
}

bool CProgressDialog::IsCancelRequested() { return m_cancel; }

void CProgressDialog::WaitForCancel()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_cancel.load(); });
}

void CProgressDialog::RunOnDialogThread(const std::function<void()>& call)
{
    // A call already on the dialog's thread runs directly; waiting here would block the very event
    // loop that has to carry it out.
    if (QThread::currentThread() == thread()) {
        ++m_forwardedCalls;
        call();
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_abandoned) return;
    const std::uint64_t ticket = ++m_callsSent;
    // The posted function holds its own copy of the call, since the worker may return early when
    // the dialog is abandoned. The mutex stays locked until the wait begins, so the completion
    // cannot be signalled too soon.
    QMetaObject::invokeMethod(
        this,
        [this, call, ticket] {
            ++m_forwardedCalls;
            call();
            {
                std::lock_guard<std::mutex> doneLock(m_mutex);
                m_callsDone = ticket;
            }
            m_wake.notify_all();
        },
        Qt::QueuedConnection);
    m_wake.wait(lock, [this, ticket] { return m_abandoned || m_callsDone >= ticket; });
}

bool CProgressDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A new size of the log moves its lines: show the error again.
    if (watched == m_log->viewport() && event->type() == QEvent::Resize && m_errorStart >= 0) {
        // The filter sees the event before the viewport does, so scrolling is put off until the
        // new size is in effect.
        QTimer::singleShot(0, this, [this] { RevealError(); });
    }
    return QDialog::eventFilter(watched, event);
}

void CProgressDialog::AppendToLog(const QString& text)
{
    // Text after an error makes the log follow its end again, and a later resize no longer jumps
    // back.
    m_errorStart = -1;
    // The user may have clicked or selected in the log, and text is inserted at the cursor,
    // replacing a selection.
    m_log->moveCursor(QTextCursor::End);
    m_log->insertPlainText(text);
    m_log->moveCursor(QTextCursor::End);
    m_log->ensureCursorVisible();
}

void CProgressDialog::RevealError()
{
    if (m_errorStart < 0) return;
    // The end first, so that all of a message that fits is shown; then its first line, should
    // the message be taller than the log.
    QTextCursor cursor = m_log->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_log->setTextCursor(cursor);
    m_log->ensureCursorVisible();
    cursor.setPosition(m_errorStart);
    m_log->setTextCursor(cursor);
    m_log->ensureCursorVisible();
    m_log->horizontalScrollBar()->setValue(m_log->horizontalScrollBar()->minimum());
}

void CProgressDialog::LogError(const std::string& text)
{
    const QString converted = FromBytes(text);
    RunOnDialogThread([this, converted] {
        // The count includes the final paragraph separator, so an empty log gives 0. The start is
        // taken before appending but stored afterwards, because AppendToLog resets it.
        const int start = m_log->document()->characterCount() - 1;
        AppendToLog(converted);
        m_errorStart = start;
        RevealError();
    });
}

void CProgressDialog::LogAppend(const std::string& text)
{
    const QString converted = FromBytes(text);
    RunOnDialogThread([this, converted] { AppendToLog(converted); });
}

void CProgressDialog::SetStatusText(const std::string& text)
{
    const QString converted = FromBytes(text);
    RunOnDialogThread([this, converted] { m_status->setText(converted); });
}

void CProgressDialog::SetProgressRange(std::int64_t low, std::int64_t high)
{
    // The old position stays in force: with 500 left over, a new range of 0 to 2000 shows step 250
    // until the next position arrives.
    m_rangeLow = low;
    m_rangeHigh = high;
    ForwardProgress();
}

void CProgressDialog::SetProgressPos(std::int64_t pos)
{
    m_pos = pos;
    ForwardProgress();
}

std::int64_t CProgressDialog::NextShownPos(std::int64_t pos)
{
    // The bar's value only grows with the position: the first position past `pos` that gives
    // another value than the one shown, found by halving.
    if (pos >= m_rangeHigh) return pos == INT64_MAX ? INT64_MAX : pos + 1;
    if (ScaleToSteps(pos + 1, m_rangeLow, m_rangeHigh) != m_shownStep) return pos + 1;
    // Not even the end of the range would move the bar, so no later position matters.
    if (ScaleToSteps(m_rangeHigh, m_rangeLow, m_rangeHigh) == m_shownStep) return INT64_MAX;
    std::int64_t same = pos + 1;       // gives the value shown
    std::int64_t other = m_rangeHigh;  // gives another
    for (;;) {
        // The distance in unsigned arithmetic: the range may span all of the 64 bits.
        const std::uint64_t gap =
            static_cast<std::uint64_t>(other) - static_cast<std::uint64_t>(same);
        // `same` keeps showing the current value and `other` a different one, so once they are
        // neighbours `other` is the answer. With the range 0 to 2500, step 0 shown and `pos` 0,
        // the search narrows from 1 and 2500 to 2 and 3 and returns 3.
        if (gap <= 1) break;
        const auto middle = static_cast<std::int64_t>(static_cast<std::uint64_t>(same) + gap / 2);
        if (ScaleToSteps(middle, m_rangeLow, m_rangeHigh) == m_shownStep) {
            same = middle;
        } else {
            other = middle;
        }
    }
    return other;
}

void CProgressDialog::ForwardProgress()
{
    const int step = ScaleToSteps(m_pos, m_rangeLow, m_rangeHigh);
    if (step == m_shownStep) return;
    m_shownStep = step;
    RunOnDialogThread([this, step] { m_bar->setValue(step); });
}

void CProgressDialog::ShowError(const std::string& text)
{
    const QString converted = FromBytes(text);
    RunOnDialogThread([this, converted] {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Vellumix"), converted,
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        // The box runs its own event loop, so the worker stays blocked until the user closes it.
        box.exec();
    });
}
