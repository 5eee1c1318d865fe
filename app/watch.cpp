// Watch mode: the batch, then one quiet round after each burst of changes.

#include "app/watch.h"

#include <set>
#include <string>
#include <vector>

#include "app/build_state.h"
#include "app/page_list.h"
#include "engine/progress.h"
#include "services/file_io.h"
#include "services/file_watch.h"
#include "services/paths.h"

namespace {

// What a change must be to start a round.
class CChangeFilter {
public:
    CChangeFilter(const CBatchSettings& settings, const CBuildState& state)
        : m_state(state), m_recursive(settings.m_recursive)
    {
        const std::string mask = ToHostSeparators(settings.m_mask);
        m_pattern = mask.substr(FolderOfHostPath(mask).size());
        CPageList pages;
        ListPages(settings.m_mask, settings.m_recursive, DestinationRoot(settings), pages);
        for (const std::string& folder : pages.m_folders) {
            std::string full;
            if (FullPath(folder, full))
                m_pageFolders.insert(full.back() == '/' ? full : full + '/');
        }
        if (!settings.m_depsFile.empty()) FullPath(settings.m_depsFile, m_depsFile);
    }

    // Every folder to watch: those of the pages and those of the files they read.
    std::set<std::string> Folders() const
    {
        std::set<std::string> folders = m_pageFolders;
        for (const std::string& file : m_state.FilesSeen()) folders.insert(FolderOfHostPath(file));
        folders.erase(std::string());
        return folders;
    }

    // True when a change of `path` (absolute) may need a rebuild: a file a page read, a page of
    // the mask (a new one too), a new folder of a recursive batch, or anything at all while a
    // page is failing. What the run itself
    // wrote is never one.
    bool Matters(const std::string& path) const
    {
        if (m_state.IsWritten(path)) return false;
        if (!m_depsFile.empty() && path.compare(0, m_depsFile.size(), m_depsFile) == 0)
            return false;
        if (m_state.FilesSeen().count(path) != 0) return true;
        const std::string folder = FolderOfHostPath(path);
        if (m_pageFolders.count(folder) != 0) {
            const std::string name = path.substr(folder.size());
            if (MatchesMaskPattern(name, m_pattern)) return true;
            // A new folder of a recursive batch may hold pages.
            if (m_recursive && !name.empty() && name[0] != '.' && IsFolder(path)) return true;
        }
        return m_state.HasFailedPage();
    }

private:
    const CBuildState& m_state;
    bool m_recursive;
    std::string m_pattern;
    std::set<std::string> m_pageFolders;  // absolute, with a trailing '/'
    std::string m_depsFile;               // absolute; its temporary files share the prefix
};

bool ReportWatchFailure(CMessageSink& messages, const CFolderWatcher& watcher)
{
    messages.ShowBatchError("Can't watch for changes: " + watcher.ErrorText(),
                            "can't watch for changes: " + watcher.ErrorText());
    return false;
}

// Waits for a burst of changes that matter and notes them in `state`; false when asked to stop
// first (or when the queue failed, reported).
bool WaitForBurst(CFolderWatcher& watcher, const CChangeFilter& filter, CBuildState& state,
                  CMessageSink& messages, const volatile std::sig_atomic_t* stop)
{
    bool changed = false;
    for (;;) {
        if (*stop != 0) return false;
        std::vector<std::string> paths;
        // Short steps: a stop request is seen at once, and one quiet step ends a burst.
        if (!watcher.WaitForChanges(kSettleMilliseconds, paths)) {
            return ReportWatchFailure(messages, watcher);
        }
        bool more = false;
        for (const std::string& path : paths) {
            if (!filter.Matters(path)) continue;
            state.NoteChanged(path);
            more = true;
        }
        if (more) {
            changed = true;
        } else if (changed && paths.empty()) {
            return *stop == 0;  // a quiet step after the burst
        }
    }
}

}  // namespace

BatchOutcome RunWatch(CProgressSink& progress, CMessageSink& messages, CBatchSettings& settings,
                      const volatile std::sig_atomic_t* stop)
{
    CFolderWatcher watcher;
    if (!watcher.IsReady()) {
        ReportWatchFailure(messages, watcher);
        return BatchOutcome::Failed;
    }
    CBuildState state(settings.m_optionWords, true);
    const bool singlePage = !settings.m_outputFile.empty();
    if (singlePage) {
        if (settings.m_update) state.LoadPrevious(settings.m_depsFile);
        RunSinglePage(progress, messages, settings, state, settings.m_update);
    } else {
        RunBatch(progress, messages, settings, state);
    }
    for (;;) {
        if (*stop != 0) return BatchOutcome::Done;
        const CChangeFilter filter(settings, state);
        watcher.WatchFolders(filter.Folders());  // a folder gone since is simply not watched
        if (!WaitForBurst(watcher, filter, state, messages, stop)) {
            return *stop != 0 ? BatchOutcome::Done : BatchOutcome::Failed;
        }
        state.StartNextRound();
        if (singlePage) {
            ForgetCachedFiles();
            RunSinglePage(progress, messages, settings, state, true);
        } else {
            RunBatchRound(progress, messages, settings, state);
            WriteDepsFile(messages, settings, state);
        }
        state.EndRound();
    }
}
