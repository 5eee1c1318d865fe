// Batch driver: walks the files of the source mask, composes each destination and backup path,
// moves an earlier result aside and runs a fresh engine over the file. Reports only through the
// progress and message sinks it is given.
#include "app/batch.h"

#include <string>
#include <vector>

#include "engine/preprocessor.h"
#include "engine/progress.h"
#include "services/file_io.h"
#include "services/paths.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The folder part of `path`, its trailing '/' included; empty when it has none.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// True when `first` and `second` name one file: the same absolute path, or one existing file
// reached through two names (links, "." segments the text alone does not settle).
bool IsSamePlace(const std::string& first, const std::string& second)
{
    std::string firstFull;
    std::string secondFull;
    if (FullPath(first, firstFull) && FullPath(second, secondFull) && firstFull == secondFull) {
        return true;
    }
    return IsSameFile(first, second);
}

// Logs `logLine`, shows `message` and returns Failed: the common end of a refused step.
BatchOutcome Fail(CProgressSink& progress, CMessageSink& messages, const std::string& logLine,
                  const std::string& message)
{
    progress.LogAppend(logLine);
    messages.ShowError(message);
    return BatchOutcome::Failed;
}

BatchOutcome PathTooLong(CProgressSink& progress, CMessageSink& messages, const std::string& base,
                         const std::string& part)
{
    return Fail(progress, messages, "Path is too long: \"" + base + "\" with \"" + part + "\"\r\n",
                "Path is too long");
}

// The three paths of one file of the batch.
struct CFilePaths {
    std::string m_source;
    std::string m_destination;
    std::string m_backup;
};

// Composes the paths for `name`; Failed (already reported) when one would not fit kMaxPath.
BatchOutcome ComposeFilePaths(CProgressSink& progress, CMessageSink& messages,
                              const CBatchSettings& settings, const std::string& name,
                              CFilePaths& paths)
{
    paths.m_source = settings.m_mask;
    if (!ComposePath(paths.m_source, name, true, true)) {
        return PathTooLong(progress, messages, settings.m_mask, name);
    }
    paths.m_destination = paths.m_source;
    if (!ComposePath(paths.m_destination, settings.m_destFolder, false, false)) {
        return PathTooLong(progress, messages, paths.m_source, settings.m_destFolder);
    }
    paths.m_backup = paths.m_destination;
    if (!ComposePath(paths.m_backup, "x.bak", false, true)) {
        return PathTooLong(progress, messages, paths.m_destination, "x.bak");
    }
    return BatchOutcome::Done;
}

// Refuses a destination, or a backup, that would be the source itself: writing it would destroy
// the page before it is read, renaming it would take the page away.
BatchOutcome CheckNotSource(CProgressSink& progress, CMessageSink& messages,
                            const CFilePaths& paths)
{
    if (IsSamePlace(paths.m_destination, paths.m_source)) {
        return Fail(progress, messages,
                    "Destination file is the source file itself: " + paths.m_destination + "\r\n",
                    "The destination file is the source file itself; choose another destination "
                    "folder");
    }
    if (IsSamePlace(paths.m_backup, paths.m_source)) {
        return Fail(progress, messages,
                    "Backup file is the source file itself: " + paths.m_backup + "\r\n",
                    "The backup file is the source file itself; choose another destination folder");
    }
    return BatchOutcome::Done;
}

BatchOutcome MakeFolder(CProgressSink& progress, CMessageSink& messages,
                        const std::string& destination)
{
    const std::string folder = FolderOf(destination);
    if (folder.empty() || CreateFolders(folder)) return BatchOutcome::Done;
    const std::string reason = LastFileError();
    return Fail(progress, messages, "Can't create destination folder \"" + folder + "\"\r\n",
                "Can't create destination folder \"" + folder + "\": " + reason);
}

// Moves an existing destination to its backup, deleting an older backup first.
BatchOutcome MoveAside(CProgressSink& progress, CMessageSink& messages, const CFilePaths& paths)
{
    if (!IsReadableFile(paths.m_destination)) return BatchOutcome::Done;
    progress.LogAppend("Destination file exist\r\nRenaming to: " + paths.m_backup + " ");
    // A page named *.bak is its own backup: deleting the "older backup" would delete the very
    // result that is to be kept, and the rename would then fail anyway.
    if (IsSamePlace(paths.m_backup, paths.m_destination)) {
        return Fail(progress, messages, "failed\r\n", "Error");
    }
    DeleteFile(paths.m_backup);
    if (!RenameFile(paths.m_destination, paths.m_backup)) {
        return Fail(progress, messages, "failed\r\n", "Error");
    }
    progress.LogAppend("OK\r\n");
    return BatchOutcome::Done;
}

// Runs one file through a fresh engine: Done, or Failed once the user has seen the error.
BatchOutcome ProcessOne(CProgressSink& progress, CMessageSink& messages,
                        const CBatchSettings& settings, const CFilePaths& paths)
{
    CPreprocessor engine;
    engine.m_killCR = settings.m_killCR;
    engine.m_killComments = settings.m_killComments;
    engine.m_killSpaces = settings.m_killSpaces;
    engine.SetMessageSink(&messages);
    engine.ProcessFile(paths.m_source, paths.m_destination, &progress);
    if (engine.m_failed) {
        progress.SetStatusText("Press Cancel button or Esc");
        progress.WaitForCancel();
        return BatchOutcome::Failed;
    }
    progress.LogAppend("Preprocessing successfull\r\n");
    return BatchOutcome::Done;
}

}  // namespace

BatchOutcome RunBatch(CProgressSink& progress, CMessageSink& messages, CBatchSettings& settings)
{
    progress.LogAppend("Preprocessing\r\n");
    std::vector<std::string> names;
    if (!ListMatchingFiles(settings.m_mask, names) || names.empty()) {
        progress.LogAppend("Can't find files \"" + settings.m_mask + "\"\r\n");
        messages.ShowError("There aren't any needed files in this directory");
        return BatchOutcome::NoFiles;
    }
    // An empty folder gains no '/': it stays the sources' own folder, which the check against
    // overwriting a source then refuses.
    if (!settings.m_destFolder.empty() && !IsSeparator(settings.m_destFolder.back())) {
        settings.m_destFolder += '/';
    }
    bool folderReady = !settings.m_makeFolder;
    for (const std::string& name : names) {
        if (progress.IsCancelRequested()) return BatchOutcome::Cancelled;
        CFilePaths paths;
        BatchOutcome step = ComposeFilePaths(progress, messages, settings, name, paths);
        if (step != BatchOutcome::Done) return step;
        progress.LogAppend("Source file: " + paths.m_source +
                           "\r\nDestination file: " + paths.m_destination + "\r\n");
        step = CheckNotSource(progress, messages, paths);
        if (step != BatchOutcome::Done) return step;
        if (!folderReady) {
            step = MakeFolder(progress, messages, paths.m_destination);
            if (step != BatchOutcome::Done) return step;
            folderReady = true;
        }
        step = MoveAside(progress, messages, paths);
        if (step != BatchOutcome::Done) return step;
        step = ProcessOne(progress, messages, settings, paths);
        if (step != BatchOutcome::Done) return step;
    }
    return BatchOutcome::Done;
}
