// What a batch knows about earlier results and collects for the next run: the dependency record
// of the previous run (for -u and --watch), the rules of this run's pages, and writing them to the
// dependency file at the end. No output of its own; the batch driver reports its failures.
#ifndef VELLUMIX_APP_BUILD_STATE_H
#define VELLUMIX_APP_BUILD_STATE_H

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/deps_file.h"
#include "engine/diagnostic.h"

class CBuildState {
public:
    CBuildState(const CBuildState&) = delete;
    CBuildState& operator=(const CBuildState&) = delete;
    // `optionWords`: the options of this run that shape its results, as FormatOptionWords takes
    // them. `keepOptions`: the file records them (for -u; ninja reads no comment lines).
    CBuildState(const std::vector<std::string>& optionWords, bool keepOptions);

    // Reads the previous run's record from `depsFile`; a missing or unreadable file is an empty
    // record (every page is then rebuilt). Only a record made with the same options is used.
    void LoadPrevious(const std::string& depsFile);
    // Makes this run's rules the previous ones, for the next round of a watch; the changes noted
    // since the last round stay until that round is over.
    void StartNextRound();
    void EndRound() { m_changed.clear(); }

    // True when the result at `destination` exists and is newer than the page at `source` and
    // every dependency the previous record gives for it, and no change to them was noted.
    bool IsUpToDate(const std::string& source, const std::string& destination) const;
    // The previous rule of `destination`'s page goes into this run's record unchanged; the files
    // it names (absolute) are returned for the page's result. `order` places the rule in the
    // file: pages in mask order, whatever order they finish in.
    std::vector<std::string> KeepPreviousRule(int order, const std::string& destination);
    // A page processed by this run: its rule from what it read (a failed page has none).
    void RecordPage(int order, const std::string& source, const std::string& destination,
                    const PageResult& result);

    // From now on RecordPage and NoteWritten keep nothing: for a run whose record nobody reads
    // (no dependency file, no next round).
    void StopRecording() { m_recording = false; }

    // Marks a page or dependency (any path form) as changed: the pages that read it are not up to
    // date whatever the times say.
    void NoteChanged(const std::string& path);
    // Every file this run's pages read, failed pages included, and the pages kept as up to
    // date with the files of their rules: absolute paths.
    const std::set<std::string>& FilesSeen() const { return m_seen; }
    // True when a page of this run failed.
    bool HasFailedPage() const { return m_failedPage; }
    // A file this run writes (a result, a backup), absolute or relative.
    void NoteWritten(const std::string& path);
    // True when `path` (absolute) is a file this run wrote.
    bool IsWritten(const std::string& path) const { return m_written.count(path) != 0; }

    // This run's record as the dependency file's text.
    std::string Text() const;

private:
    std::string NameOf(const std::string& path) const;  // as the file writes `path`
    std::string FullOf(const std::string& name) const;  // the absolute path of a name
    void AddRule(int order, CDepsRule rule);            // with m_lock held
    void IndexPrevious();
    const CDepsRule* PreviousRule(const std::string& destination) const;

    std::string m_currentFolder;  // absolute, for relative names
    std::string m_options;        // this run's options line
    bool m_keepOptions;
    std::unordered_map<std::string, std::size_t> m_previousOf;  // index in m_previous by result
    CDepsRecord m_previous;                                 // the rules the up-to-date check uses
    std::vector<std::pair<int, CDepsRule>> m_current;       // this run's rules and their order
    std::unordered_map<std::string, std::size_t> m_ruleOf;  // index in m_current by result
    std::set<std::string> m_changed;  // names noted as changed since the previous round
    std::set<std::string> m_seen;     // see FilesSeen
    std::set<std::string> m_written;  // see NoteWritten, absolute
    bool m_failedPage = false;
    bool m_recording = true;  // see StopRecording
    // Guards what the pages of a run add (m_current, m_ruleOf, m_seen, m_written, m_failedPage):
    // pages may finish on several threads. The rest changes only between runs.
    std::mutex m_lock;
};

#endif  // VELLUMIX_APP_BUILD_STATE_H
