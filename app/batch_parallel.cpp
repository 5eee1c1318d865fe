// Pages run ahead on worker threads into temporary files beside their destinations, their
// messages recorded; the batch's own thread commits them in order.
#include "app/batch_parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/preprocessor.h"
#include "engine/progress.h"
#include "services/file_io.h"
#include "services/file_system.h"
#include "services/paths.h"
#include "services/temporary_files.h"

// What a page's engine told its sink, kept to be told again when the page is committed.
class CPagesAhead::CRecorder : public CProgressSink {
public:
    void LogAppend(const std::string& text) override { Add(Kind::Log).m_text = text; }
    void LogError(const std::string& text) override { Add(Kind::Error).m_text = text; }
    void LogDiagnostic(const Diagnostic& diag) override { Add(Kind::Diagnostic).m_diag = diag; }
    void SetStatusText(const std::string& text) override { Add(Kind::Status).m_text = text; }
    void SetProgressRange(std::int64_t low, std::int64_t high) override
    {
        CEvent& event = Add(Kind::Range);
        event.m_low = low;
        event.m_high = high;
    }
    void SetProgressPos(std::int64_t pos) override
    {
        // Only the last of a run of positions matters once the page is over.
        if (m_events.empty() || m_events.back().m_kind != Kind::Position) Add(Kind::Position);
        m_events.back().m_low = pos;
    }
    // None but the last of a run is kept, and the engine gives the last position it reached
    // before it reports anything else and when the page ends: the calls in between can go.
    std::int64_t NextShownPos(std::int64_t /*pos*/) override
    {
        return std::numeric_limits<std::int64_t>::max();
    }
    bool IsCancelRequested() override { return false; }
    void WaitForCancel() override {}

    // Tells `to` everything recorded, in order; only the progress ranges when `rangesOnly`.
    void Replay(CProgressSink& to, bool rangesOnly) const
    {
        for (const CEvent& event : m_events) {
            if (rangesOnly && event.m_kind != Kind::Range) continue;
            switch (event.m_kind) {
                case Kind::Log:
                    to.LogAppend(event.m_text);
                    break;
                case Kind::Error:
                    to.LogError(event.m_text);
                    break;
                case Kind::Diagnostic:
                    to.LogDiagnostic(event.m_diag);
                    break;
                case Kind::Status:
                    to.SetStatusText(event.m_text);
                    break;
                case Kind::Range:
                    to.SetProgressRange(event.m_low, event.m_high);
                    break;
                case Kind::Position:
                    to.SetProgressPos(event.m_low);
                    break;
            }
        }
    }

private:
    enum class Kind : int { Log, Error, Diagnostic, Status, Range, Position };
    struct CEvent {
        Kind m_kind = Kind::Log;
        std::string m_text;
        Diagnostic m_diag;
        std::int64_t m_low = 0;   // Range: low; Position: the position
        std::int64_t m_high = 0;  // Range: high
    };
    CEvent& Add(Kind kind)
    {
        m_events.emplace_back();
        m_events.back().m_kind = kind;
        return m_events.back();
    }

    std::vector<CEvent> m_events;
};

// One page on its way through the workers.
struct CPagesAhead::CSlot {
    enum State : int { Waiting, Running, Done };
    // Waiting to Running by the worker that runs it, Waiting to Done by a cancel, Running to Done
    // by its worker once the members below are final.
    std::atomic<int> m_state{Waiting};
    bool m_ranAhead = false;           // the engine ran it into m_temp
    bool m_made = false;               // and m_temp was there to read after the run
    bool m_readsOutputFolder = false;  // the run read in a folder the batch writes into
    std::string m_temp;  // the temporary file it is written into; empty once placed or removed
    std::unique_ptr<CTemporaryFileMark> m_mark;  // removes m_temp on a hard interrupt
    std::unique_ptr<CFileHold> m_backupHold;     // see CAheadPage::m_holdBackup
    std::unique_ptr<CUnnamedFile> m_unnamed;     // the result when it went into an unnamed file
    CRecorder m_recorder;
    PageResult m_result;

    bool IsDone() const { return m_state.load() == Done; }
    // The temporary file has been put in place or removed: nothing is left to remove on an
    // interrupt, and its place on the list of marked files is free for another page.
    void Forget()
    {
        m_temp.clear();
        m_mark.reset();
    }
};

std::string TemporaryResultPath(const std::string& destination, std::size_t position)
{
    // Random for the process, so that another run writing into the same folder picks other names.
    static const std::uint64_t processId = [] {
        std::random_device seed;
        return (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
    }();
    char name[64];
    std::snprintf(name, sizeof name, ".vellumix-%016llx-%zu.tmp",
                  static_cast<unsigned long long>(processId), position);
    return FolderOfHostPath(destination) + name;
}

CFolder* CPagesFolder::In(const std::string& path, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return nullptr;
    const std::string_view folder = std::string_view(path).substr(0, slash + 1);
    if (!m_opened) {
        m_opened = true;
        m_path = folder;
        CurrentFileSystem().OpenFolder(m_path, m_folder);
    }
    if (m_folder == nullptr || folder != m_path) return nullptr;
    name.assign(path, slash + 1);
    return m_folder.get();
}

void RunOnThreads(std::size_t count, int jobs, const std::function<void(std::size_t)>& work)
{
    // Indexes are handed out in runs, so that the threads seldom meet at the counter.
    constexpr std::size_t kRun = 32;
    std::atomic<std::size_t> next{0};
    const auto takeRuns = [&] {
        for (;;) {
            const std::size_t first = next.fetch_add(kRun);
            if (first >= count) return;
            for (std::size_t index = first; index < std::min(first + kRun, count); ++index) {
                work(index);
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted =
        std::min(static_cast<std::size_t>(std::max(jobs, 1)), (count + kRun - 1) / kRun);
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(takeRuns);
        } catch (const std::system_error&) {
            break;  // fewer helpers; the calling thread does the rest
        }
    }
    takeRuns();
    for (std::thread& helper : helpers) helper.join();
}

namespace {

// Enough pages ahead that the batch's thread finds its next page done even when the system holds
// up a worker for a while, and that a worker which has caught up with the window sleeps until
// half of it is free again rather than once per page.
// At most half as many as the hidden temporary files a hard interrupt can remove.
std::size_t WindowFor(int jobs)
{
    constexpr std::size_t kMostAhead = 2048;
    return std::min(32 * static_cast<std::size_t>(std::max(jobs, 1)) + 16, kMostAhead);
}

// Of the files the process may open, the share that the files kept open for the pages' turns
// (held backups, unnamed results) may take, and the most they may take at all. Beyond it a page
// holds no backup and writes a hidden temporary file, so that the engines' own files always
// find room.
constexpr std::size_t kKeptShare = 4;
constexpr std::size_t kMaxKept = 8192;

// Pages whose turn is over that a worker without a page left waits for before it lets go what
// they keep: one wake of it for that many turns.
constexpr std::size_t kReleaseRun = 32;

// Workers started with the batch; more start as the commits wait for pages.
constexpr std::size_t kFirstWorkers = 4;

// Open files that are not the workers': standard streams, the batch's own, the system's.
constexpr std::size_t kSpareOpenFiles = 64;

// Beyond this many folders written into, a page's reads are looked up in the written paths.
constexpr std::size_t kMaxOutputFolders = 8;

// The folder part of `path`, its '/' included (empty when it has none).
std::string_view FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view()
                                      : std::string_view(path).substr(0, slash + 1);
}

// The folders of the destinations and backups of `pages`, each once; empty when there are more
// than kMaxOutputFolders.
std::vector<std::string> OutputFolders(const std::vector<CAheadPage>& pages)
{
    std::vector<std::string> folders;
    for (const CAheadPage& page : pages) {
        for (const std::string* path : {page.m_destination, page.m_backup}) {
            const std::string_view folder = FolderPart(*path);
            if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
            if (folders.size() == kMaxOutputFolders) return {};
            folders.emplace_back(folder);
        }
    }
    return folders;
}

}  // namespace

CPagesAhead::CPagesAhead(std::vector<CAheadPage> pages, int jobs, Configure configure)
    : m_pages(std::move(pages)),
      m_jobs(jobs),
      m_window(WindowFor(jobs)),
      m_configure(std::move(configure)),
      m_slots(m_pages.size()),
      m_outputFolders(OutputFolders(m_pages)),
      m_keptLimit(std::min(OpenFileLimit() / kKeptShare, kMaxKept))
{
    for (std::size_t position = 0; position < m_pages.size(); ++position) {
        if (!m_pages[position].m_runAhead) {
            m_slots[position].m_state.store(CSlot::Done, std::memory_order_relaxed);
        }
    }
    m_taken.reserve(m_pages.size());
    m_limit.store(m_window, std::memory_order_relaxed);
}

CPagesAhead::~CPagesAhead() { Stop(); }

void CPagesAhead::Start()
{
    if (m_started) return;
    m_started = true;
    m_wantedWorkers = std::min(static_cast<std::size_t>(m_jobs), m_slots.size());
    // Each page of the window may keep a backup and its unnamed result open until its turn.
    ReserveOpenFiles(kSpareOpenFiles + std::min(2 * m_window, m_keptLimit) + 4 * m_wantedWorkers);
    // A few workers keep ahead of the commits of small pages; more start whenever the batch's
    // thread finds its page not done, up to the jobs asked for. Workers beyond those needed
    // would only meet each other and the commits in the system's locks.
    while (m_workers.size() < std::min(m_wantedWorkers, kFirstWorkers) && AddWorker()) {
    }
}

bool CPagesAhead::AddWorker()
{
    if (m_workers.size() >= m_wantedWorkers) return false;
    try {
        m_workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        m_wantedWorkers = m_workers.size();  // no more; without any, each page runs at its turn
        return false;
    }
    return true;
}

CPagesAhead::CSlot& CPagesAhead::WaitFor(std::size_t position)
{
    CSlot& slot = m_slots[position];
    if (!slot.IsDone()) AddWorker();
    if (m_workers.empty()) CancelUntaken(slot);
    WaitUntilDone(position);
    return slot;
}

bool CPagesAhead::WorthWaking() const
{
    const std::size_t next = m_next.load();
    const std::size_t limit = m_limit.load();
    if (m_stop.load() || next >= m_slots.size()) return true;
    if (next >= limit) return false;
    return limit - next >= m_window / 2 || limit >= m_slots.size();
}

void CPagesAhead::ReleaseTurns()
{
    // While a whole run of turns is still to come; the last few are let go by Stop.
    while (m_released.load() + kReleaseRun < m_slots.size()) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            ++m_releasers;  // seen by Take after it ends a turn, or the turn seen ended here
            m_releases.wait(lock, [&] { return m_stop.load() || WorthReleasing(); });
            --m_releasers;
        }
        if (m_stop.load()) return;
        ReleaseHolds();
    }
}

bool CPagesAhead::WorthReleasing() const
{
    const std::size_t released = m_released.load();  // first: it never passes m_turnsOver
    return m_turnsOver.load() - released >= kReleaseRun;
}

std::size_t CPagesAhead::NextPosition()
{
    for (;;) {
        std::size_t next = m_next.load();
        while (!m_stop.load() && next < m_slots.size() && next < m_limit.load()) {
            if (m_next.compare_exchange_weak(next, next + 1)) return next;
        }
        if (m_stop.load()) return SIZE_MAX;
        if (next >= m_slots.size()) {
            // No page left to run: one worker stays to let go what the last pages keep; the
            // others end.
            if (!m_releaserChosen.exchange(true)) ReleaseTurns();
            return SIZE_MAX;
        }
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_idleWorkers;  // seen by Take after it moves the window, or the window seen moved here
        m_workToDo.wait(lock, [&] { return WorthWaking(); });
        // The batch's thread wakes one worker and each woken worker the next, so that waking them
        // all does not hold up the commits.
        if (--m_idleWorkers > 0) m_workToDo.notify_one();
    }
}

void CPagesAhead::Work()
{
    // One engine for all the pages of this worker: each run starts afresh.
    CPreprocessor engine;
    m_configure(engine);
    engine.SetMessageSink(nullptr);  // with a progress sink the engine shows no message anyway
    for (;;) {
        const std::size_t position = NextPosition();
        if (position == SIZE_MAX) {
            ReleaseHolds();  // the turns Stop has found over
            return;
        }
        CSlot& slot = m_slots[position];
        int waiting = CSlot::Waiting;
        if (!slot.m_state.compare_exchange_strong(waiting, CSlot::Running)) continue;  // cancelled
        RunAhead(position, engine);
        slot.m_ranAhead = true;
        slot.m_state.store(CSlot::Done);
        ReleaseHolds();
        if (m_waitedFor.load() == position) {
            // The batch's thread checks the state after saying what it waits for, under the lock.
            {
                std::lock_guard<std::mutex> lock(m_lock);
            }
            m_pageDone.notify_one();
        }
    }
}

void CPagesAhead::RunAhead(std::size_t position, CPreprocessor& engine)
{
    CSlot& slot = m_slots[position];
    const CAheadPage& page = m_pages[position];
    if (!page.m_runAhead) return;
    if (page.m_holdBackup && TakeKept()) {
        slot.m_backupHold = CurrentFileSystem().Hold(*page.m_backup);
        if (slot.m_backupHold == nullptr) GiveKept();
    }
    std::unique_ptr<CFileHandle> unnamed = MakeUnnamed(position);
    if (unnamed != nullptr) {
        // No name in the folder to create or to remove: the folder is not touched before the
        // page's turn.
        engine.WriteIntoOpened(&unnamed);
        slot.m_result = engine.ProcessFile(*page.m_source, *page.m_destination, &slot.m_recorder);
        engine.WriteIntoOpened(nullptr);
        slot.m_made = unnamed == nullptr;  // the run took the handle
        if (!slot.m_made) DropKept(slot.m_unnamed);
        slot.m_readsOutputFolder = ReadsInOutputFolder(slot.m_result);
        return;
    }
    slot.m_temp = TemporaryResultPath(*page.m_destination, position);
    slot.m_mark = std::make_unique<CTemporaryFileMark>(slot.m_temp);
    engine.WriteInto(slot.m_temp);
    slot.m_result = engine.ProcessFile(*page.m_source, *page.m_destination, &slot.m_recorder);
    // Looked at here rather than at the page's turn: only this run touches the file.
    slot.m_made = IsReadableFile(slot.m_temp);
    slot.m_readsOutputFolder = ReadsInOutputFolder(slot.m_result);
}

std::unique_ptr<CFileHandle> CPagesAhead::MakeUnnamed(std::size_t position)
{
    if (!m_pages[position].m_unnamed || !TakeKept()) return nullptr;
    CSlot& slot = m_slots[position];
    std::unique_ptr<CFileHandle> handle;
    const std::string folder = FolderOfHostPath(*m_pages[position].m_destination);
    if (CurrentFileSystem().CreateUnnamed(folder, handle, slot.m_unnamed) != 0) GiveKept();
    return handle;
}

template <class Kept>
void CPagesAhead::DropKept(std::unique_ptr<Kept>& kept)
{
    if (kept == nullptr) return;
    kept.reset();
    GiveKept();
}

bool CPagesAhead::TakeKept()
{
    if (m_keptOpen.fetch_add(1) < m_keptLimit) return true;
    GiveKept();
    return false;
}

void CPagesAhead::GiveKept() { m_keptOpen.fetch_sub(1); }

bool CPagesAhead::ReadsInOutputFolder(const PageResult& result) const
{
    if (m_outputFolders.empty()) return true;
    for (const auto* list : {&result.m_filesRead, &result.m_filesNotRead}) {
        for (const std::string& path : *list) {
            const std::string_view folder = FolderPart(path);
            for (const std::string& output : m_outputFolders) {
                if (folder == output) return true;
            }
        }
    }
    return false;
}

void CPagesAhead::ReleaseHolds()
{
    for (;;) {
        std::size_t next = m_released.load();
        if (next >= m_turnsOver.load()) return;
        if (!m_released.compare_exchange_weak(next, next + 1)) continue;
        // Freed here rather than on the batch's thread, which no longer needs any of it.
        CSlot& slot = m_slots[next];
        DropKept(slot.m_backupHold);
        DropKept(slot.m_unnamed);
        slot.m_recorder = CRecorder();
        slot.m_result = PageResult();
    }
}

bool CPagesAhead::ReadsBatchOutput(const PageResult& result) const
{
    for (const auto* list : {&result.m_filesRead, &result.m_filesNotRead}) {
        for (const std::string& path : *list) {
            if (m_written.count(path) != 0) return true;
        }
    }
    return false;
}

bool CPagesAhead::Take(std::size_t position)
{
    Start();
    m_turnsOver.store(position);  // the turns before this one are over: their holds may go
    m_turnsGiven = position + 1;
    if (m_releasers.load() > 0 && WorthReleasing()) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
        }
        m_releases.notify_one();
    }
    CSlot& slot = WaitFor(position);
    m_taken.push_back(position);
    m_limit.store(position + 1 + m_window);
    if (m_idleWorkers.load() > 0 && WorthWaking()) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
        }
        m_workToDo.notify_one();
    }
    if (!slot.m_ranAhead) return false;
    if (!slot.m_made) {
        slot.Forget();  // the engine stopped before making it
        // The page's folder did not exist when it ran ahead (a subfolder made at its turn).
        if (!slot.m_result.m_ok && slot.m_result.m_error.m_step == FailedStep::CreateOutput) {
            return false;
        }
    }
    // A page that read nothing in a folder the batch writes into read none of its output.
    if (!slot.m_readsOutputFolder) return true;
    for (; m_takenWritten < m_taken.size(); ++m_takenWritten) {
        const CAheadPage& taken = m_pages[m_taken[m_takenWritten]];
        m_written.insert(*taken.m_destination);
        m_written.insert(*taken.m_backup);
    }
    return !ReadsBatchOutput(slot.m_result);
}

const std::string& CPagesAhead::TemporaryFile(std::size_t position) const
{
    return m_slots[position].m_temp;
}

PageResult& CPagesAhead::Result(std::size_t position) { return m_slots[position].m_result; }

void CPagesAhead::GiveBack(std::size_t position, PageResult result)
{
    m_slots[position].m_result = std::move(result);
}

void CPagesAhead::Replay(std::size_t position, CProgressSink& progress, bool rangesOnly) const
{
    m_slots[position].m_recorder.Replay(progress, rangesOnly);
}

void CPagesAhead::Placed(std::size_t position) { m_slots[position].Forget(); }

bool CPagesAhead::PlaceResult(std::size_t position, const std::string& destination,
                              CPagesFolder* folder)
{
    CSlot& slot = m_slots[position];
    if (slot.m_unnamed != nullptr) {
        // Named, it is freed with the rest of the slot once the turn is over.
        CFolder* held = folder == nullptr ? nullptr : folder->In(destination, m_nameInFolder);
        const int error = held != nullptr ? held->Name(*slot.m_unnamed, m_nameInFolder)
                                          : slot.m_unnamed->Name(destination);
        if (error != 0) SetLastFileError(error);
        return error == 0;
    }
    if (!slot.m_temp.empty() && !RenameFileNoReplace(slot.m_temp, destination)) return false;
    slot.Forget();
    return true;
}

void CPagesAhead::Discard(std::size_t position)
{
    m_turnsGiven = std::max(m_turnsGiven, position + 1);
    CSlot& slot = m_slots[position];
    CancelUntaken(slot);
    WaitUntilDone(position);  // a run under way ends first
    DropKept(slot.m_unnamed);
    if (slot.m_temp.empty()) return;
    DeleteFile(slot.m_temp);
    slot.Forget();
}

void CPagesAhead::CancelUntaken(CSlot& slot)
{
    int waiting = CSlot::Waiting;
    if (slot.m_state.compare_exchange_strong(waiting, CSlot::Done)) slot.m_temp.clear();
}

void CPagesAhead::WaitUntilDone(std::size_t position)
{
    CSlot& slot = m_slots[position];
    if (slot.IsDone()) return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_waitedFor.store(position);  // a worker finishing it after this wakes us
    m_pageDone.wait(lock, [&] { return slot.IsDone(); });
    m_waitedFor.store(SIZE_MAX);
}

void CPagesAhead::Stop()
{
    // Every page given its turn is done and no longer used: the workers let go what those pages
    // keep, several at once, before they end.
    if (m_turnsGiven > m_turnsOver.load()) m_turnsOver.store(m_turnsGiven);
    m_stop.store(true);
    {
        std::lock_guard<std::mutex> lock(m_lock);
    }
    m_workToDo.notify_all();
    m_releases.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    for (CSlot& slot : m_slots) {
        DropKept(slot.m_backupHold);
        DropKept(slot.m_unnamed);
        if (slot.m_temp.empty()) continue;
        DeleteFile(slot.m_temp);
        slot.Forget();
    }
}
