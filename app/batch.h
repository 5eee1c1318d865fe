// Batch driver: runs every file a wildcard mask matches through a fresh engine into the
// destination folder, moving an earlier result to ".bak", and logs each step.
#ifndef VELLUMIX_APP_BATCH_H
#define VELLUMIX_APP_BATCH_H

#include <string>
#include <vector>

#include "engine/preprocessor.h"

class CBuildState;
class CProgressSink;
class CMessageSink;

struct CBatchSettings {
    std::string m_mask;                // source files: a folder part and a pattern with * and ?
    std::string m_destFolder = "out";  // relative to the sources' folder unless absolute
    bool m_killCR = true;
    bool m_killComments = true;
    bool m_killSpaces = true;
    bool m_makeFolder = false;     // create a missing destination folder (with parents)
    bool m_keepGoing = false;      // after a page fails, go on with the next one
    bool m_fatalWarnings = false;  // a page's first warning fails it as an error would
    // Pages run at once. 1: one after another, each straight into its destination; more: pages
    // run ahead into temporary files and are committed in mask order, with the same results.
    int m_jobs = 1;
    // Each result is written to a temporary file beside its destination and put in place only
    // when its page succeeds; a failed page leaves the destination and its backup untouched.
    bool m_atomic = false;
    bool m_noBackup = false;  // the old result is replaced, no backup is made
    std::string m_backupDir;  // absolute: backups go here under their relative names; empty: beside
    CPagePresets m_presets;   // -D macros and -I folders (absolute), for every page
    std::string m_outputFile;  // -o: the one page's result ("-": standard output); empty: batch
    std::string m_depsFile;    // --deps: where the dependencies of the run go; empty: none
    bool m_update = false;     // -u: skip pages whose result is up to date (needs m_depsFile)
    bool m_recursive = false;  // -r: the mask's pattern also in every subfolder
    // The options that shape the results, as the dependency file records them for -u.
    std::vector<std::string> m_optionWords;
    bool m_allImageTypes = false;  // #imgwid/#imghei also measure PNG, WebP, AVIF and SVG
    bool m_utf8 = false;           // #include also knows UTF-8 and standard code page names
    bool m_htmlAware = false;      // the filters respect <pre>, <script>, conditional comments...
    // The process ends when RunBatch returns: the batch's plan is left for that end to free in
    // one go rather than freed piece by piece first.
    bool m_processEnds = false;
};

enum class BatchOutcome : int {
    Done = 0,       // every matching file was processed
    Failed = 1,     // an engine error, a failed rename or a refused destination stopped the batch
    Cancelled = 2,  // the user asked to stop between files
    NoFiles = 3,    // the mask matched nothing
};

// Runs the batch. `settings.m_destFolder` gains a trailing '/' when it lacks one. With
// `settings.m_depsFile`, the rules of the pages it processed replace that file at the end; with
// `settings.m_update`, a page whose result that file shows up to date is skipped. Both sinks must
// outlive the call; it returns when the batch is over (after an engine error, once
// `progress.WaitForCancel` has returned).
BatchOutcome RunBatch(CProgressSink& progress, CMessageSink& messages, CBatchSettings& settings);
// The same, with the rules collected into `state` (which a watch keeps for its rounds).
BatchOutcome RunBatch(CProgressSink& progress, CMessageSink& messages, CBatchSettings& settings,
                      CBuildState& state);

// The destination folder of the batch as an absolute path; empty when it cannot be told.
std::string DestinationRoot(const CBatchSettings& settings);

// One round of a watch: runs, in mask order and with the usual log, only the pages `state` does
// not find up to date (a page or a file it read changed, a new page, one that failed before);
// logs nothing when there are none. `state` holds the previous round's rules and collects this
// round's.
BatchOutcome RunBatchRound(CProgressSink& progress, CMessageSink& messages,
                           CBatchSettings& settings, CBuildState& state);

// Writes `state`'s rules to `settings.m_depsFile`, replacing it whole; true when there is none to
// write. A failure is shown through `messages`.
bool WriteDepsFile(CMessageSink& messages, const CBatchSettings& settings,
                   const CBuildState& state);

// Runs the one page `settings.m_mask` ("-": standard input) into `settings.m_outputFile` ("-":
// standard output): no log, no backup, no destination folder. Errors go to `progress` as in a
// batch; an output file that is the page itself is refused (Failed) before anything is written.
BatchOutcome RunSinglePage(CProgressSink& progress, CMessageSink& messages,
                           const CBatchSettings& settings);
// The same, with the page's rule collected into `state` (which a watch keeps for its rounds);
// with `skipUpToDate` a page `state` finds up to date is not run.
BatchOutcome RunSinglePage(CProgressSink& progress, CMessageSink& messages,
                           const CBatchSettings& settings, CBuildState& state, bool skipUpToDate);

// Forgets the image sizes and the included files kept in memory: before a watch's round, since
// an image or an include may have changed within the file times' resolution.
void ForgetCachedFiles();

#endif  // VELLUMIX_APP_BATCH_H
