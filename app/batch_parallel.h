// Pages run ahead: worker threads run the pages of a batch into hidden temporary files in their
// destination folders, recording what the engine reports, while the batch goes through the pages
// in order on its own thread and commits each one (the temporary file put in place, the recorded
// messages told), so that files, log, errors and outcome are those of one page after the other.
#ifndef VELLUMIX_APP_BATCH_PARALLEL_H
#define VELLUMIX_APP_BATCH_PARALLEL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/diagnostic.h"
#include "engine/progress.h"

class CFileHandle;
class CFolder;
class CPreprocessor;

// A hidden name beside `destination` (a full path) for a result being written, unique to the
// process and to `position`.
std::string TemporaryResultPath(const std::string& destination, std::size_t position);

// Calls `work` for every index below `count`, on up to `jobs` threads at once (the calling one
// among them), and returns when every call is over. Each call may touch only what its index owns.
void RunOnThreads(std::size_t count, int jobs, const std::function<void(std::size_t)>& work);

// The folder most of a batch's pages are renamed and named in, kept open for those calls: the
// folder of the first path asked about, opened then as that path leads then. Paths elsewhere (in
// subfolders, a backup folder), and every path where the layer keeps no folders open, are left
// to their own calls.
class CPagesFolder {
public:
    // The folder when `path` (as a call would take it) names a file right in it, with the bare
    // name in `name`; null otherwise.
    CFolder* In(const std::string& path, std::string& name);

private:
    bool m_opened = false;
    std::string m_path;  // with its '/'
    std::unique_ptr<CFolder> m_folder;
};

// A page of the batch, in the order the batch goes through them. Full paths, taken as they are;
// not owned, they must outlive the CPagesAhead.
struct CAheadPage {
    const std::string* m_source = nullptr;
    const std::string* m_destination = nullptr;
    const std::string* m_backup = nullptr;
    bool m_runAhead = false;  // false: the page is refused or skipped, or run only at its turn
    // The page's turn will move its destination over an existing backup: the worker holds that
    // backup, so that freeing it is not part of the turn.
    bool m_holdBackup = false;
    // The result may go into a file without a name, given the destination's name by
    // PlaceResult; false: always into a hidden temporary file (TemporaryFile).
    bool m_unnamed = false;
};

class CPagesAhead {
public:
    // Sets up the engine of a worker (filters, presets, warnings), which then runs all its pages;
    // called on worker threads, so it may only read what it is given.
    using Configure = std::function<void(CPreprocessor& engine)>;

    // Up to `jobs` pages at once, at most a window of pages beyond the last commit. The workers
    // start at the first Take, when the first page's folder exists.
    CPagesAhead(std::vector<CAheadPage> pages, int jobs, Configure configure);
    ~CPagesAhead();  // Stop()
    CPagesAhead(const CPagesAhead&) = delete;
    CPagesAhead& operator=(const CPagesAhead&) = delete;

    // Page `position` at its turn, once its run ahead is over: true when that run can stand for
    // it; false when the page must be run now as one page after the other would run it (it did
    // not run ahead, could not create its temporary file for want of a folder, or read what an
    // earlier page of the batch writes, or its own result or backup). Pages go by in order.
    bool Take(std::size_t position);
    // After a Take that gave true: the temporary file holding the result (empty when the engine
    // stopped before making it), and the result, which stays there until the next Take.
    const std::string& TemporaryFile(std::size_t position) const;
    PageResult& Result(std::size_t position);
    // The result of page `position`, its turn over but for the next Take: kept to be freed by a
    // worker with the rest of the page's slot, rather than on the batch's thread.
    void GiveBack(std::size_t position, PageResult result);
    // Tells `progress` what the engine reported on the page's run ahead; only the progress
    // ranges when `rangesOnly`.
    void Replay(std::size_t position, CProgressSink& progress, bool rangesOnly) const;
    // The temporary file has been put in place: it is no longer removed.
    void Placed(std::size_t position);
    // After a Take that gave true: puts the page's result at `destination` (a full path), which
    // must be free (nothing, not even a link, has that name); true once it is there, or when the
    // run made none. False (LastFileError says why) leaves the result to be discarded.
    // A result without a name is named in `folder` when that holds the destination.
    bool PlaceResult(std::size_t position, const std::string& destination,
                     CPagesFolder* folder = nullptr);
    // Page `position` is skipped, refused or run now: what ran ahead is dropped.
    void Discard(std::size_t position);
    // Lets the pages being run end, starts no other, and removes every temporary file left.
    void Stop();

    class CRecorder;

private:
    struct CSlot;
    void Start();
    // Starts one more worker unless there are as many as wanted; true when it did.
    bool AddWorker();
    CSlot& WaitFor(std::size_t position);
    // A page no worker has taken yet will not run ahead.
    void CancelUntaken(CSlot& slot);
    // Returns once page `position` is done.
    void WaitUntilDone(std::size_t position);
    // The next page a worker may run, or SIZE_MAX once the batch has no more (or stops).
    std::size_t NextPosition();
    // Whether a worker waiting for room in the window should start again.
    bool WorthWaking() const;
    // Whether enough turns are over, their holds not let go, to wake the worker without a page.
    bool WorthReleasing() const;
    // For the one worker without a page left: lets go the holds of the pages whose turn is over,
    // a run of turns at a time, until only the last run is left or the batch stops.
    void ReleaseTurns();
    void Work();
    void RunAhead(std::size_t position, CPreprocessor& engine);
    bool ReadsBatchOutput(const PageResult& result) const;
    // Whether the run of `result` read a file in a folder the batch writes into.
    bool ReadsInOutputFolder(const PageResult& result) const;
    // Lets go the backups held for the pages whose turn is over, and what else their slots hold.
    void ReleaseHolds();
    // Makes the file without a name that the run of `position` writes into, when the page may
    // have one and the open files allow it; null otherwise.
    std::unique_ptr<CFileHandle> MakeUnnamed(std::size_t position);
    // Closes a file kept open for a page's turn (a held backup, an unnamed result), if any.
    template <class Kept>
    void DropKept(std::unique_ptr<Kept>& kept);
    // Takes room for one more file kept open until a page's turn; false when there is none.
    bool TakeKept();
    void GiveKept();

    std::vector<CAheadPage> m_pages;
    const int m_jobs;
    const std::size_t m_window;  // pages beyond the last commit that may be run ahead
    Configure m_configure;
    std::vector<CSlot> m_slots;  // one per page
    // The folders of the pages' destinations and backups; empty when there are too many to
    // tell a page from them faster than by m_written.
    std::vector<std::string> m_outputFolders;
    std::vector<std::size_t> m_taken;  // pages given their turn, in order
    std::size_t m_takenWritten = 0;    // how many of m_taken are in m_written
    std::size_t m_turnsGiven = 0;      // one past the last page taken or discarded at its turn
    std::unordered_set<std::string> m_written;  // full paths committed pages may have written
    std::string m_nameInFolder;                 // PlaceResult's bare name; its room kept
    // Files kept open for the pages' turns (held backups, unnamed results; one descriptor each
    // until the turn is over): the most at once, and how many are.
    const std::size_t m_keptLimit;
    std::atomic<std::size_t> m_keptOpen{0};
    std::vector<std::thread> m_workers;
    std::size_t m_wantedWorkers = 0;  // the most workers the batch may have
    bool m_started = false;
    std::mutex m_lock;                   // the condition variables' waits and wakes
    std::condition_variable m_workToDo;  // for the workers: the window moved or the run stops
    std::condition_variable m_pageDone;  // for the batch's thread: the page it waits for is done
    // For the worker without a page left: turns are over whose holds may go, or the run stops.
    std::condition_variable m_releases;
    // Each group on a cache line of its own, so that the batch's thread, which writes the first
    // at every turn, does not wait for the line the workers write at every page, nor they for it.
    alignas(64) std::atomic<std::size_t> m_limit{0};  // no worker takes a page at or beyond this
    std::atomic<std::size_t> m_turnsOver{0};          // pages whose turn is over
    alignas(64) std::atomic<std::size_t> m_next{0};   // the next page a worker takes
    std::atomic<std::size_t> m_released{0};           // pages whose backup hold is let go
    std::atomic<int> m_idleWorkers{0};                // workers waiting on m_workToDo
    std::atomic<int> m_releasers{0};                  // workers waiting on m_releases
    std::atomic<bool> m_releaserChosen{false};        // a worker runs ReleaseTurns
    alignas(64) std::atomic<std::size_t> m_waitedFor{SIZE_MAX};  // page the batch awaits
    std::atomic<bool> m_stop{false};
};

#endif  // VELLUMIX_APP_BATCH_PARALLEL_H
