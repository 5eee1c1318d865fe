// Batch driver: walks the files of the source mask, composes each destination and backup path,
// moves an earlier result aside and runs a fresh engine over the file. Reports only through the
// progress and message sinks it is given.
#include "app/batch.h"

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch_parallel.h"
#include "app/build_state.h"
#include "app/page_list.h"
#include "engine/preprocessor.h"
#include "engine/progress.h"
#include "services/build_files.h"
#include "services/file_io.h"
#include "services/image_probe.h"
#include "services/include_cache.h"
#include "services/paths.h"
#include "services/temporary_files.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The folder part of `path`, its trailing '/' included; empty when it has none.
std::string_view FolderPartOf(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1])) --end;
    return std::string_view(path).substr(0, end);
}

std::string FolderOf(const std::string& path) { return std::string(FolderPartOf(path)); }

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

// One look at the file a path names: links followed, and whether the name itself is a link.
struct CLook {
    int m_error = ENOENT;  // the reason the look failed; 0 when it did not
    FileInfo m_info;       // of the file the name leads to
    bool m_link = false;   // the name is a symbolic link
};

CLook LookAt(const std::string& path)
{
    CLook look;
    CFileSystem& layer = CurrentFileSystem();
    look.m_error = layer.Stat(path, look.m_info, false);
    if (look.m_error == 0 && look.m_info.m_kind == FileKind::Link) {
        look.m_link = true;
        look.m_error = layer.Stat(path, look.m_info, true);
    }
    return look;
}

// What IsSameFile says of the two paths looked at.
bool IsSameLook(const CLook& first, const CLook& second)
{
    return first.m_error == 0 && second.m_error == 0 && first.m_info.IsSameFile(second.m_info);
}

// A look that shows the name itself (no link) standing for a file, a folder or nothing.
bool IsPlainLook(const CLook& look)
{
    return !look.m_link && (look.m_error == 0 || look.m_error == ENOENT || look.m_error == ENOTDIR);
}

// A look that found a file (of any kind but a folder).
bool IsFileLook(const CLook& look)
{
    return look.m_error == 0 && look.m_info.m_kind != FileKind::Folder;
}

// The three paths of one file of the batch, as composed (for the log and the file services) and
// in full (for the engine and for comparing them). The page's name in them is as the folder
// listing gave it.
struct CFilePaths {
    std::string m_source;
    std::string m_destination;
    std::string m_backup;
    std::string m_sourceFull;
    std::string m_destinationFull;
    std::string m_backupFull;
    // The plan's looks at the three. At the page's turn they stand for looking again at the
    // destination and the backup when m_looksStand: nothing the batch does before that turn
    // can have changed what those two names hold.
    CLook m_sourceLook;
    CLook m_destinationLook;
    CLook m_backupLook;
    bool m_looksStand = false;
    bool m_backupBeside = true;  // the backup is in the destination's folder
};

// True when two paths of a page name one file: the same full path, or one existing file reached
// through two names (links, "." segments the text alone does not settle).
bool IsSamePagePath(const std::string& firstFull, const std::string& secondFull,
                    const std::string& first, const std::string& second)
{
    return firstFull == secondFull || IsSameFile(first, second);
}

// The plan's looks at a page's paths: each name once, the source only when another name leads to
// a file it could be.
void LookAtPaths(CFilePaths& paths)
{
    paths.m_destinationLook = LookAt(paths.m_destination);
    paths.m_backupLook = LookAt(paths.m_backup);
    if (paths.m_destinationLook.m_error == 0 || paths.m_backupLook.m_error == 0) {
        paths.m_sourceLook = LookAt(paths.m_source);
    }
}

// A step that stops the batch at its page: what goes to the log, what a window shows, and the
// one line that names the path and the reason.
struct CRefusal {
    bool m_refused = false;
    std::string m_logLine;
    std::string m_message;
    std::string m_detail;
};

CRefusal Refuse(const std::string& logLine, const std::string& message, const std::string& detail)
{
    return CRefusal{true, logLine, message, detail};
}

// `path` as a line for the user shows it: relative to the current folder when it lies below it.
std::string Shown(const std::string& path)
{
    std::string full;
    std::string folder;
    if (!FullPath(path, full) || !FullPath(".", folder)) return "'" + path + "'";
    return "'" + (full == folder ? std::string(".") : PathBelow(folder, full)) + "'";
}

// Why `mask` matched nothing; `listed` false when its folder could not be read.
std::string NoMatchDetail(const std::string& mask, bool listed)
{
    const std::string reason = LastFileError();  // before another call can change it
    const std::string folder = FolderOf(mask).empty() ? std::string(".") : FolderOf(mask);
    std::string detail = "no file matches '" + mask + "'; the folder " + Shown(folder);
    if (listed) return detail + " exists but holds no such file";
    if (!IsFolder(folder)) return detail + " does not exist";
    return detail + " can't be read: " + reason;
}

// One page as the plan sees it. A page whose paths could not be composed is refused before its
// paths are logged; any other refusal comes after them.
struct CPlannedPage {
    bool m_composed = false;
    CFilePaths m_paths;
    CRefusal m_refusal;
    bool m_makesFolder = false;  // the destination folder is made before this page runs
    bool m_inSubfolder = false;  // -r: a page below the mask's folder
};

// What the sequential checks decided, page by page in mask order. The plan ends with the first
// refused page: no page after it is run or shown.
struct CBatchPlan {
    std::vector<CPlannedPage> m_pages;
    int m_count = 0;  // pages the mask matched
};

CRefusal PathTooLong(const std::string& base, const std::string& part)
{
    return Refuse("Path is too long: \"" + base + "\" with \"" + part + "\"\r\n",
                  "Path is too long", "path too long: '" + base + "' with '" + part + "'");
}

// A folder the pages' paths are composed in: as written, and in full with its '/' (m_known false
// when that would not fit or the current folder is unknown).
struct CFolderNames {
    std::string m_written;
    std::string m_full;
    bool m_known = false;
};

CFolderNames NamesOfFolder(const std::string& written)
{
    CFolderNames folder;
    folder.m_written = written;
    folder.m_known = FullPath(written.empty() ? std::string(".") : written, folder.m_full);
    if (folder.m_known && folder.m_full.back() != '/') folder.m_full.push_back('/');
    return folder;
}

// `first` then `second` in `result`, made in one allocation.
void Join(std::string& result, std::string_view first, std::string_view second)
{
    result.clear();
    result.reserve(first.size() + second.size());
    result.append(first).append(second);
}

// What FullPathWithName gives for `folder` and `listed`.
bool JoinFull(const CFolderNames& folder, std::string_view listed, std::string& result)
{
    if (!folder.m_known || folder.m_full.size() + listed.size() >= kMaxPath) return false;
    Join(result, folder.m_full, listed);
    return true;
}

// The folders every page's paths are composed in: the same for all the pages of a batch.
struct CBatchFolders {
    CFolderNames m_source;
    bool m_destinationComposed = false;  // the destination folder fits
    CFolderNames m_destination;
    CFolderNames m_backup;
};

CBatchFolders BatchFolders(const CBatchSettings& settings)
{
    CBatchFolders folders;
    std::string sourceFolder = FolderOfWrittenPath(settings.m_mask);
    CollapseDotDot(sourceFolder);
    folders.m_source = NamesOfFolder(sourceFolder);
    // A page of a subfolder keeps its relative folder under the destination folder.
    std::string destFolder = sourceFolder;
    folders.m_destinationComposed = ComposePath(destFolder, settings.m_destFolder, true, true);
    if (folders.m_destinationComposed) folders.m_destination = NamesOfFolder(destFolder);
    // With a backup folder the backups go there, under the same relative names.
    folders.m_backup = settings.m_backupDir.empty() ? folders.m_destination
                                                    : NamesOfFolder(settings.m_backupDir + "/");
    return folders;
}

// Composes the paths for `name`, as the folder listing gave it ("sub/page.htm" for a page of a
// subfolder with -r). It names that file and no other, so it is taken as it stands: a '\' in it
// is no separator, and the source, destination and backup built from it stay in their folders.
// A refusal when a path would not fit kMaxPath.
CRefusal ComposeFilePaths(const CBatchSettings& settings, const CBatchFolders& folders,
                          const std::string& name, CFilePaths& paths)
{
    Join(paths.m_source, folders.m_source.m_written, name);
    if (paths.m_source.size() >= kMaxPath ||
        !JoinFull(folders.m_source, name, paths.m_sourceFull)) {
        return PathTooLong(settings.m_mask, name);
    }
    const std::string& destFolder = folders.m_destination.m_written;
    const bool inSubfolder = name.find('/') != std::string::npos;
    if (!folders.m_destinationComposed || destFolder.size() + name.size() >= kMaxPath ||
        !JoinFull(folders.m_destination, name, paths.m_destinationFull)) {
        return inSubfolder ? PathTooLong(settings.m_mask, settings.m_destFolder + name)
                           : PathTooLong(paths.m_source, settings.m_destFolder);
    }
    Join(paths.m_destination, destFolder, name);
    const std::size_t leaf = name.rfind('/') + 1;  // npos + 1 is 0: the whole name
    std::string backupName;
    Join(backupName, std::string_view(name).substr(0, leaf), BackupName(name.substr(leaf)));
    Join(paths.m_backup, folders.m_backup.m_written, backupName);
    if (paths.m_backup.size() >= kMaxPath ||
        !JoinFull(folders.m_backup, backupName, paths.m_backupFull)) {
        return PathTooLong(paths.m_destination, "x.bak");
    }
    paths.m_backupBeside = FolderPartOf(paths.m_backup) == FolderPartOf(paths.m_destination);
    return CRefusal();
}

// Refuses a destination, or a backup, that would be the source itself: writing it would destroy
// the page before it is read, renaming it would take the page away.
CRefusal CheckNotSource(const CFilePaths& paths)
{
    if (paths.m_destinationFull == paths.m_sourceFull ||
        IsSameLook(paths.m_destinationLook, paths.m_sourceLook)) {
        return Refuse(
            "Destination file is the source file itself: " + paths.m_destination + "\r\n",
            "The destination file is the source file itself; choose another destination folder",
            "the destination " + Shown(paths.m_destination) +
                " is the source file itself; choose another destination folder");
    }
    if (paths.m_backupFull == paths.m_sourceFull ||
        IsSameLook(paths.m_backupLook, paths.m_sourceLook)) {
        return Refuse("Backup file is the source file itself: " + paths.m_backup + "\r\n",
                      "The backup file is the source file itself; choose another destination "
                      "folder",
                      "the backup " + Shown(paths.m_backup) +
                          " is the source file itself; choose another destination folder");
    }
    return CRefusal();
}

CRefusal MakeFolder(const std::string& destination)
{
    const std::string folder = FolderOfHostPath(destination);  // its name may hold a '\'
    if (folder.empty() || CreateFolders(folder)) return CRefusal();
    const std::string reason = LastFileError();
    return Refuse("Can't create destination folder \"" + folder + "\"\r\n",
                  "Can't create destination folder \"" + folder + "\": " + reason,
                  "can't create the destination folder " + Shown(folder) + ": " + reason);
}

// A page of a subfolder gets its folder under the destination folder once that exists.
CRefusal MakeSubfolder(const CBatchSettings& settings, const std::string& destination)
{
    const std::string root = DestinationRoot(settings);
    if (root.empty() || !IsFolder(root) || IsFolder(FolderOfHostPath(destination)))
        return CRefusal();
    return MakeFolder(destination);
}

// The last name of `path` as any file system would take it: ASCII letters in lower case, so
// that two names which could lead to one entry fold alike. Empty when the name holds anything
// but letters, digits, '.', '-' and '_' (a file system may read more into those), or ends in '.'.
std::string FoldedLeaf(const std::string& path)
{
    std::string leaf = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole path
    if (leaf.empty() || leaf.back() == '.') return std::string();
    for (char& c : leaf) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                     c == '_')) {
            return std::string();
        }
    }
    return leaf;
}

// A folded last name (see FoldedLeaf) with its hash, made on the plan's threads.
struct CLeaf {
    std::string m_name;
    std::size_t m_hash = 0;
};

CLeaf LeafOf(const std::string& path)
{
    CLeaf leaf;
    leaf.m_name = FoldedLeaf(path);
    leaf.m_hash = std::hash<std::string_view>()(leaf.m_name);
    return leaf;
}

// The folded last names of a page's destination and backup.
struct CPageLeaves {
    CLeaf m_destination;
    CLeaf m_backup;
};

// How many pages each of the batch's names belongs to: open addressing over views of the
// names, with room for all of them from the start.
class CNameUsers {
public:
    explicit CNameUsers(std::size_t names)
    {
        std::size_t size = 16;
        while (size < names + names / 2) size *= 2;
        m_slots.resize(size);
    }
    void Add(const CLeaf& leaf)
    {
        Slot& slot = m_slots[Find(leaf)];
        slot.m_name = leaf.m_name;
        ++slot.m_users;
    }
    int Users(const CLeaf& leaf) const { return m_slots[Find(leaf)].m_users; }

private:
    struct Slot {
        std::string_view m_name;
        int m_users = 0;
    };
    // The slot of `leaf`, or the free one where it would go.
    std::size_t Find(const CLeaf& leaf) const
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = leaf.m_hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.m_users == 0 || slot.m_name == leaf.m_name) return at;
        }
    }

    std::vector<Slot> m_slots;
};

// The batch renames, deletes and creates files only under the names of its pages'
// destinations, backups and temporary files (and makes folders, which hold none of those when
// they are new). A page whose destination and backup names are no other page's, and are no
// links, holds at its turn what the plan saw: its looks stand for looking again. `leaves` are
// the pages' names, in the order of the plan's pages.
void MarkStandingLooks(CBatchPlan& plan, const std::vector<CPageLeaves>& leaves)
{
    CNameUsers users(2 * plan.m_pages.size());  // pages a name belongs to
    for (std::size_t index = 0; index < plan.m_pages.size(); ++index) {
        if (!plan.m_pages[index].m_composed) continue;
        const CPageLeaves& page = leaves[index];
        users.Add(page.m_destination);
        if (page.m_backup.m_name != page.m_destination.m_name) users.Add(page.m_backup);
    }
    for (std::size_t index = 0; index < plan.m_pages.size(); ++index) {
        CFilePaths& paths = plan.m_pages[index].m_paths;
        const CPageLeaves& page = leaves[index];
        paths.m_looksStand =
            plan.m_pages[index].m_composed && !page.m_destination.m_name.empty() &&
            !page.m_backup.m_name.empty() && users.Users(page.m_destination) == 1 &&
            users.Users(page.m_backup) == 1 && IsPlainLook(paths.m_destinationLook) &&
            IsPlainLook(paths.m_backupLook);
    }
}

// The sequential checks of every page up to the first refusal. When asked, the destination
// folder is made by the run, once the first page has passed its checks: a batch stopped before
// its first page leaves nothing on disk. What each page's checks find depends on nothing but
// the page and the files as they are before the run: they are made with all the batch's
// threads, then taken page by page.
CBatchPlan PlanBatch(const CBatchSettings& settings, const std::vector<std::string>& names)
{
    CBatchPlan plan;
    plan.m_count = static_cast<int>(names.size());
    plan.m_pages.resize(names.size());
    std::vector<CPageLeaves> leaves(names.size());
    const CBatchFolders folders = BatchFolders(settings);
    RunOnThreads(names.size(), settings.m_jobs, [&](std::size_t index) {
        CPlannedPage& page = plan.m_pages[index];
        page.m_refusal = ComposeFilePaths(settings, folders, names[index], page.m_paths);
        if (page.m_refusal.m_refused) return;
        page.m_composed = true;
        LookAtPaths(page.m_paths);
        page.m_refusal = CheckNotSource(page.m_paths);
        page.m_inSubfolder = names[index].find('/') != std::string::npos;
        leaves[index] = {LeafOf(page.m_paths.m_destination), LeafOf(page.m_paths.m_backup)};
    });
    bool folderPlanned = false;  // an earlier page makes the destination folder
    for (std::size_t index = 0; index < plan.m_pages.size(); ++index) {
        CPlannedPage& page = plan.m_pages[index];
        if (page.m_refusal.m_refused) {
            if (settings.m_keepGoing) continue;
            // The plan ends with it.
            plan.m_pages.erase(plan.m_pages.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                               plan.m_pages.end());
            break;
        }
        page.m_makesFolder = settings.m_makeFolder && !folderPlanned;
        folderPlanned = true;
    }
    MarkStandingLooks(plan, leaves);
    return plan;
}

// The result of a page stopped before or around its run: `message` and no input stack.
PageResult FailedPage(const std::string& message)
{
    PageResult result;
    result.m_ok = false;
    result.m_error.m_message = message;
    return result;
}

// Logs and shows a refusal; Failed.
BatchOutcome Fail(CProgressSink& progress, CMessageSink& messages, const CRefusal& refusal)
{
    progress.LogAppend(refusal.m_logLine);
    messages.ShowBatchError(refusal.m_message, refusal.m_detail);
    return BatchOutcome::Failed;
}

// True when the destination exists. A destination that cannot be seen must not be taken for
// none (it would be overwritten without a backup): false, with `refusal` set.
bool IsPresent(const CFilePaths& paths, CRefusal& refusal)
{
    if (paths.m_looksStand) return IsFileLook(paths.m_destinationLook);
    const Presence presence = FindPresence(paths.m_destination);
    if (presence == Presence::Unknown) {
        const std::string reason = LastFileError();
        refusal =
            Refuse("Can't check destination file \"" + paths.m_destination + "\"\r\n",
                   "Can't check destination file \"" + paths.m_destination + "\": " + reason,
                   "can't check the destination " + Shown(paths.m_destination) + ": " + reason);
    }
    return presence == Presence::Present;
}

// Renames the destination to the backup, in their folder when `folder` holds them.
bool RenameAside(CPagesFolder* folder, const CFilePaths& paths)
{
    std::string destination;
    std::string backup;
    CFolder* held = folder == nullptr ? nullptr : folder->In(paths.m_destination, destination);
    if (held == nullptr || folder->In(paths.m_backup, backup) != held) {
        return RenameFile(paths.m_destination, paths.m_backup);
    }
    return RenameInFolder(*held, destination, backup);
}

// Moves an existing destination to its backup, in place of an older one.
CRefusal MoveAside(CProgressSink& progress, const CFilePaths& paths, CPagesFolder* folder)
{
    CRefusal unknown;
    if (!IsPresent(paths, unknown)) return unknown;
    if (progress.IsLogShown()) {
        progress.LogAppend("Destination file exist\r\nRenaming to: " + paths.m_backup + " ");
    }
    // A page named *.bak is its own backup: renaming it would take away the very result that is
    // to be kept.
    if (paths.m_looksStand ? paths.m_backupFull == paths.m_destinationFull ||
                                 IsSameLook(paths.m_backupLook, paths.m_destinationLook)
                           : IsSamePagePath(paths.m_backupFull, paths.m_destinationFull,
                                            paths.m_backup, paths.m_destination)) {
        return Refuse("failed\r\n", "Error",
                      "can't rename " + Shown(paths.m_destination) + " to " +
                          Shown(paths.m_backup) + ": it is its own backup");
    }
    // The rename replaces an older backup in one step: deleting that first would lose it, with
    // nothing in its place, whenever the rename then failed.
    // A backup folder gets the page's subfolder when it needs one; a failure shows at the rename.
    if (!paths.m_backupBeside) CreateFolders(FolderOf(paths.m_backup));
    if (!RenameAside(folder, paths)) {
        return Refuse("failed\r\n", "Error",
                      "can't rename " + Shown(paths.m_destination) + " to " +
                          Shown(paths.m_backup) + ": " + LastFileError());
    }
    progress.LogAppend("OK\r\n");
    return CRefusal();
}

// Deletes an existing destination (no backup wanted), or with `inPlace` only says that the new
// result will replace it.
CRefusal ReplaceOld(CProgressSink& progress, const CFilePaths& paths, bool inPlace)
{
    CRefusal unknown;
    if (!IsPresent(paths, unknown)) return unknown;
    progress.LogAppend("Destination file exist\r\nReplacing it ");
    if (!inPlace && !DeleteFile(paths.m_destination)) {
        return Refuse("failed\r\n", "Error",
                      "can't delete " + Shown(paths.m_destination) + ": " + LastFileError());
    }
    progress.LogAppend("OK\r\n");
    return CRefusal();
}

// The filters, presets and message sink of `settings` for one page's engine.
void ConfigureEngine(CPreprocessor& engine, const CBatchSettings& settings, CMessageSink& messages)
{
    OutputFilters filters;
    filters.m_killCR = settings.m_killCR;
    filters.m_killComments = settings.m_killComments;
    filters.m_killSpaces = settings.m_killSpaces;
    filters.m_htmlAware = settings.m_htmlAware;
    engine.SetFilters(filters);
    engine.SetMessageSink(&messages);
    engine.SetFatalWarnings(settings.m_fatalWarnings);
    engine.SetPresets(&settings.m_presets);
    engine.SetAllImageTypes(settings.m_allImageTypes);
    engine.SetUtf8(settings.m_utf8);
}

// For an engine that must have a message sink but never shows a message.
class CNoMessages : public CMessageSink {
public:
    void ShowError(const std::string& /*text*/) override {}
};

// Runs one file through `engine` (set up for the batch; each run starts afresh) into `into`, a
// new file: the destination itself, or a temporary file beside it.
PageResult ProcessOne(CPreprocessor& engine, CProgressSink& progress, const CFilePaths& paths,
                      const std::string& into)
{
    // Created new: a name that exists after the move aside (a link, another run's file) is not
    // written through.
    engine.WriteInto(into);
    return engine.ProcessFile(paths.m_sourceFull, paths.m_destinationFull, &progress);
}

// Puts the finished temporary file `temp` in the place of the destination. Unless `replace`,
// the name must be free (the old result moved aside): a link or another run's file there is
// never replaced nor written through. Either way the name never shows a part of the result.
bool PlaceResult(const std::string& temp, const std::string& destination, bool replace)
{
    return replace ? RenameFile(temp, destination) : RenameFileNoReplace(temp, destination);
}

// The result of a page whose destination could not be created, as the engine gives it when that
// happens on its first step: the page's first position, nothing read, nothing written.
PageResult CreateFailure(const CFilePaths& paths, const std::string& reason)
{
    PageResult result;
    result.m_ok = false;
    Diagnostic& diag = result.m_error;
    diag.m_message = "Can't open output file \"" + paths.m_destinationFull + "\"";
    diag.m_reason = reason;
    diag.m_step = FailedStep::CreateOutput;
    InputFrame page;
    page.m_kind = InputKind::File;
    page.m_name = paths.m_sourceFull;
    page.m_line = 1;
    page.m_column = 1;
    diag.m_stack.push_back(page);
    result.m_filesRead.push_back(paths.m_sourceFull);
    return result;
}

// A page's result: the one its run at its turn made, or the one its run ahead left with the
// pages ahead, read where it lies rather than moved out and back.
class CPageResultAt {
public:
    CPageResultAt() = default;
    CPageResultAt(const CPageResultAt&) = delete;
    CPageResultAt& operator=(const CPageResultAt&) = delete;

    const PageResult& Get() const { return *m_at; }
    // The page's own result, which from now on is the one Get gives.
    PageResult& Own()
    {
        m_at = &m_own;
        return m_own;
    }
    // The result `kept` stands for the page; it must outlive the use of this value.
    void Use(const PageResult& kept) { m_at = &kept; }
    bool IsOwn() const { return m_at == &m_own; }

private:
    PageResult m_own;
    const PageResult* m_at = &m_own;
};

// Puts `temp` in place; a failure is reported as the creation of the destination failing.
void PlaceOrFail(CProgressSink& progress, const CFilePaths& paths, const std::string& temp,
                 bool replace, CPageResultAt& result)
{
    if (temp.empty() || PlaceResult(temp, paths.m_destinationFull, replace)) return;
    const std::string reason = LastFileError();
    DeleteFile(temp);
    progress.LogDiagnostic((result.Own() = CreateFailure(paths, reason)).m_error);
}

// What a run keeps besides its pages: the dependency rules, and whether up-to-date pages are
// skipped.
struct CRunContext {
    CBuildState* m_state = nullptr;         // not owned
    bool m_skipUpToDate = false;            // -u, and every round of a watch
    CPagesAhead* m_ahead = nullptr;         // the pages running ahead (-j 2 or more); not owned
    CPreprocessor* m_engine = nullptr;      // runs the pages at their turn; not owned
    CPagesFolder* m_asideFolder = nullptr;  // for moving results aside; not owned
    CPagesFolder* m_placeFolder = nullptr;  // for putting results in place; not owned
};

// The old result moved aside, or deleted when no backup is wanted (with `inPlace`, left for the
// new result to replace).
CRefusal ClearDestination(CProgressSink& progress, const CBatchSettings& settings,
                          const CRunContext& run, const CFilePaths& paths, bool inPlace)
{
    return settings.m_noBackup ? ReplaceOld(progress, paths, inPlace)
                               : MoveAside(progress, paths, run.m_asideFolder);
}

// The page as one page after the other runs it: the old result moved aside, then the new one
// written in its place (taken from the run ahead when there is one that can stand).
CRefusal RunInPlace(CProgressSink& progress, const CBatchSettings& settings, const CRunContext& run,
                    const CFilePaths& paths, std::size_t position, CPageResultAt& result)
{
    CPagesAhead* ahead = run.m_ahead;
    const bool usable = ahead != nullptr && ahead->Take(position);
    const CRefusal refusal = ClearDestination(progress, settings, run, paths, false);
    if (refusal.m_refused) return refusal;
    if (!usable) {
        if (ahead != nullptr) ahead->Discard(position);
        result.Own() = ProcessOne(*run.m_engine, progress, paths, paths.m_destinationFull);
        return CRefusal();
    }
    if (!ahead->PlaceResult(position, paths.m_destinationFull, run.m_placeFolder)) {
        const std::string reason = LastFileError();
        ahead->Discard(position);
        ahead->Replay(position, progress, true);
        progress.LogDiagnostic((result.Own() = CreateFailure(paths, reason)).m_error);
        return CRefusal();
    }
    ahead->Replay(position, progress, false);
    result.Use(ahead->Result(position));
    return CRefusal();
}

// The page with --atomic: its result written to a temporary file, and only when the page
// succeeds the old result moved aside and the new one put in its place. A failed page leaves the
// destination and its backup as they were.
CRefusal RunAtomically(CProgressSink& progress, const CBatchSettings& settings,
                       const CRunContext& run, const CFilePaths& paths, std::size_t position,
                       CPageResultAt& result)
{
    CPagesAhead* ahead = run.m_ahead;
    std::string temp;
    if (ahead != nullptr && ahead->Take(position)) {
        ahead->Replay(position, progress, false);
        result.Use(ahead->Result(position));
        temp = ahead->TemporaryFile(position);
        ahead->Placed(position);  // from here on this function answers for the file
    } else {
        if (ahead != nullptr) ahead->Discard(position);
        temp = TemporaryResultPath(paths.m_destinationFull, position);
        const CTemporaryFileMark mark(temp);
        result.Own() = ProcessOne(*run.m_engine, progress, paths, temp);
        if (!IsReadableFile(temp)) temp.clear();
    }
    if (!result.Get().m_ok) {
        if (!temp.empty()) DeleteFile(temp);
        progress.LogAppend("Destination file kept\r\n");
        return CRefusal();
    }
    const CRefusal refusal = ClearDestination(progress, settings, run, paths, true);
    if (refusal.m_refused) {
        DeleteFile(temp);
        return refusal;
    }
    PlaceOrFail(progress, paths, temp, settings.m_noBackup, result);
    return CRefusal();
}

// Skips a page whose result is up to date: its log lines say so and its rule is kept.
void SkipPage(CProgressSink& progress, const CRunContext& run, const PageInfo& info, int order)
{
    progress.LogAppend("Up to date\r\n");
    PageResult result;
    result.m_filesRead = run.m_state->KeepPreviousRule(order, info.m_destination);
    progress.PageFinished(info, result);
}

// Runs one planned page: its log lines, its refusal or its move aside and engine run (or the
// commit of its run ahead, at `position` of the run). `order` places its rule in the dependency
// file.
BatchOutcome RunPage(CProgressSink& progress, CMessageSink& messages,
                     const CBatchSettings& settings, const CRunContext& run, const PageInfo& info,
                     const CPlannedPage& page, int order, std::size_t position)
{
    progress.PageStarted(info);
    if (progress.IsLogShown()) {
        progress.LogAppend("Source file: " + info.m_source +
                           "\r\nDestination file: " + info.m_destination + "\r\n");
    }
    CRefusal refusal = page.m_refusal;
    if (!refusal.m_refused && run.m_skipUpToDate &&
        run.m_state->IsUpToDate(info.m_source, info.m_destination)) {
        if (run.m_ahead != nullptr) run.m_ahead->Discard(position);
        SkipPage(progress, run, info, order);
        return BatchOutcome::Done;
    }
    if (!refusal.m_refused && page.m_makesFolder) refusal = MakeFolder(page.m_paths.m_destination);
    if (!refusal.m_refused && page.m_inSubfolder) {
        refusal = MakeSubfolder(settings, page.m_paths.m_destination);
    }
    CPageResultAt result;
    if (!refusal.m_refused) {
        run.m_state->NoteWritten(page.m_paths.m_backup);
        run.m_state->NoteWritten(page.m_paths.m_destination);
        refusal = settings.m_atomic
                      ? RunAtomically(progress, settings, run, page.m_paths, position, result)
                      : RunInPlace(progress, settings, run, page.m_paths, position, result);
    }
    if (refusal.m_refused) {
        if (run.m_ahead != nullptr) run.m_ahead->Discard(position);
        const BatchOutcome outcome = Fail(progress, messages, refusal);
        progress.PageFinished(info, FailedPage(refusal.m_message));
        return outcome;
    }
    run.m_state->RecordPage(order, info.m_source, info.m_destination, result.Get());
    if (!result.Get().m_ok) {
        // The error text is already in the log.
        progress.PageFinished(info, result.Get());
        if (!settings.m_keepGoing) {
            progress.SetStatusText("Press Cancel button or Esc");
            progress.WaitForCancel();
        }
        return BatchOutcome::Failed;
    }
    if (progress.IsLogShown()) progress.LogAppend("Preprocessing successfull\r\n");
    progress.PageFinished(info, result.Get());
    // A result the run ahead left is freed with the rest of its slot; so is one made at the
    // page's turn, given back to it.
    if (run.m_ahead != nullptr && result.IsOwn()) {
        run.m_ahead->GiveBack(position, std::move(result.Own()));
    }
    return BatchOutcome::Done;
}

// Runs the planned pages `order` (indexes into the plan) in that order until the first failure
// (with m_keepGoing, to the end) or a request to stop.
BatchOutcome RunPlan(CProgressSink& progress, CMessageSink& messages,
                     const CBatchSettings& settings, const CRunContext& run, const CBatchPlan& plan,
                     const std::vector<std::size_t>& order)
{
    bool failed = false;
    PageInfo info;  // every field set for each page; its strings' room kept from page to page
    for (std::size_t position = 0; position < order.size(); ++position) {
        if (progress.IsCancelRequested()) return BatchOutcome::Cancelled;
        const CPlannedPage& page = plan.m_pages[order[position]];
        info.m_index = static_cast<int>(position);
        info.m_count =
            order.size() == plan.m_pages.size() ? plan.m_count : static_cast<int>(order.size());
        info.m_source = page.m_paths.m_source;
        info.m_destination = page.m_paths.m_destination;
        BatchOutcome outcome = BatchOutcome::Failed;
        if (!page.m_composed) {
            Fail(progress, messages, page.m_refusal);
            progress.PageFinished(info, FailedPage(page.m_refusal.m_message));
        } else {
            outcome = RunPage(progress, messages, settings, run, info, page,
                              static_cast<int>(order[position]), position);
        }
        if (outcome == BatchOutcome::Done) continue;
        if (outcome != BatchOutcome::Failed || !settings.m_keepGoing) return outcome;
        failed = true;
    }
    return failed ? BatchOutcome::Failed : BatchOutcome::Done;
}

// RunPlan, with up to settings.m_jobs pages running ahead of the one being committed.
BatchOutcome RunPlanned(CProgressSink& progress, CMessageSink& messages,
                        const CBatchSettings& settings, CRunContext run, const CBatchPlan& plan,
                        const std::vector<std::size_t>& order)
{
    // One engine for the pages run at their turn: each run starts afresh, and what it keeps
    // from page to page (spare nodes and buffers) costs no allocation again.
    CPreprocessor engine;
    ConfigureEngine(engine, settings, messages);
    engine.UseFullPathsAsGiven();
    run.m_engine = &engine;
    CPagesFolder asideFolder;
    CPagesFolder placeFolder;
    run.m_asideFolder = &asideFolder;
    run.m_placeFolder = &placeFolder;
    if (settings.m_jobs < 2 || order.size() < 2) {
        return RunPlan(progress, messages, settings, run, plan, order);
    }
    std::vector<CAheadPage> pages;
    pages.reserve(order.size());
    for (const std::size_t index : order) {
        const CPlannedPage& planned = plan.m_pages[index];
        CAheadPage& page = pages.emplace_back();
        page.m_source = &planned.m_paths.m_sourceFull;
        page.m_destination = &planned.m_paths.m_destinationFull;
        page.m_backup = &planned.m_paths.m_backupFull;
        // A page that looks up to date now is not run ahead; its turn decides.
        page.m_runAhead =
            planned.m_composed && !planned.m_refusal.m_refused &&
            !(run.m_skipUpToDate && run.m_state->IsUpToDate(*page.m_source, *page.m_destination));
        const CFilePaths& paths = planned.m_paths;
        page.m_holdBackup = page.m_runAhead && !settings.m_noBackup && paths.m_looksStand &&
                            IsFileLook(paths.m_destinationLook) && IsFileLook(paths.m_backupLook);
        // With --atomic the result may replace the destination: it needs a name of its own.
        page.m_unnamed = !settings.m_atomic;
    }
    // The engines of the pages ahead only read the settings; their messages are recorded.
    CPagesAhead ahead(std::move(pages), settings.m_jobs, [&settings](CPreprocessor& worker) {
        static CNoMessages none;  // holds nothing: safe from every thread
        ConfigureEngine(worker, settings, none);
        worker.UseFullPathsAsGiven();
    });
    run.m_ahead = &ahead;
    return RunPlan(progress, messages, settings, run, plan, order);
}

// False (shown) when the dependency file would be `path`, a page or a result: writing it would
// destroy the one or the other.
bool IsDepsFileFree(CMessageSink& messages, const CBatchSettings& settings, const std::string& path)
{
    if (settings.m_depsFile.empty() || path.empty() || !IsSamePlace(settings.m_depsFile, path)) {
        return true;
    }
    messages.ShowBatchError(
        "The dependency file is a page or a result: " + settings.m_depsFile,
        "dependency file " + Shown(settings.m_depsFile) + " is a page or a result");
    return false;
}

// Every page of the plan, in mask order.
std::vector<std::size_t> AllPages(const CBatchPlan& plan)
{
    std::vector<std::size_t> order(plan.m_pages.size());
    for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
    return order;
}

// The pages of a watch round that need a run; the rules of the others are kept without a word.
std::vector<std::size_t> PagesToRebuild(const CBatchPlan& plan, CBuildState& state)
{
    std::vector<std::size_t> order;
    for (std::size_t index = 0; index < plan.m_pages.size(); ++index) {
        const CPlannedPage& page = plan.m_pages[index];
        if (page.m_composed && !page.m_refusal.m_refused &&
            state.IsUpToDate(page.m_paths.m_source, page.m_paths.m_destination)) {
            state.KeepPreviousRule(static_cast<int>(index), page.m_paths.m_destination);
            continue;
        }
        order.push_back(index);
    }
    return order;
}

// Keeps `plan` until the process ends, which frees its memory in one go: freeing its strings one
// by one would only hold up that end. It stays reachable from here, so that no leak check counts
// it.
void LeaveToProcessEnd(CBatchPlan plan)
{
    static std::vector<CBatchPlan*>* const left = new std::vector<CBatchPlan*>();
    left->push_back(new CBatchPlan(std::move(plan)));
}

// Lists the pages; false (reported) when the mask matches nothing.
bool FindPages(CProgressSink& progress, CMessageSink& messages, CBatchSettings& settings,
               std::vector<std::string>& names)
{
    // An empty folder gains no '/': it stays the sources' own folder, which the check against
    // overwriting a source then refuses.
    if (!settings.m_destFolder.empty() && !IsSeparator(settings.m_destFolder.back())) {
        settings.m_destFolder += '/';
    }
    CPageList pages;
    const bool listed =
        ListPages(settings.m_mask, settings.m_recursive, DestinationRoot(settings), pages);
    if (!listed || pages.m_names.empty()) {
        const std::string detail = NoMatchDetail(settings.m_mask, listed);
        progress.LogAppend("Can't find files \"" + settings.m_mask + "\"\r\n");
        messages.ShowBatchError("There aren't any needed files in this directory", detail);
        return false;
    }
    names = std::move(pages.m_names);
    return true;
}

}  // namespace

void ForgetCachedFiles()
{
    ForgetImageSizes();
    SharedIncludeCache().Clear();
}

std::string DestinationRoot(const CBatchSettings& settings)
{
    std::string probe = settings.m_mask;
    std::string full;
    if (!ComposePath(probe, settings.m_destFolder, false, false)) return std::string();
    return FullPath(FolderOf(probe).empty() ? "." : FolderOf(probe), full) ? full : std::string();
}

BatchOutcome RunBatch(CProgressSink& progress, CMessageSink& messages, CBatchSettings& settings)
{
    CBuildState state(settings.m_optionWords, settings.m_update);
    if (settings.m_depsFile.empty()) state.StopRecording();  // no one reads the record
    return RunBatch(progress, messages, settings, state);
}

BatchOutcome RunBatch(CProgressSink& progress, CMessageSink& messages, CBatchSettings& settings,
                      CBuildState& state)
{
    const CCurrentFolderKept folder;  // no page changes the current folder
    if (settings.m_update) state.LoadPrevious(settings.m_depsFile);
    progress.LogAppend("Preprocessing\r\n");
    BatchOutcome outcome = BatchOutcome::NoFiles;
    std::vector<std::string> names;
    if (FindPages(progress, messages, settings, names)) {
        CRunContext run;
        run.m_state = &state;
        run.m_skipUpToDate = settings.m_update;
        CBatchPlan plan = PlanBatch(settings, names);
        for (const CPlannedPage& page : plan.m_pages) {
            if (!IsDepsFileFree(messages, settings, page.m_paths.m_source) ||
                !IsDepsFileFree(messages, settings, page.m_paths.m_destination)) {
                return BatchOutcome::Failed;
            }
        }
        outcome = RunPlanned(progress, messages, settings, run, plan, AllPages(plan));
        if (settings.m_processEnds) LeaveToProcessEnd(std::move(plan));
    }
    if (!WriteDepsFile(messages, settings, state) && outcome == BatchOutcome::Done) {
        outcome = BatchOutcome::Failed;
    }
    return outcome;
}

BatchOutcome RunBatchRound(CProgressSink& progress, CMessageSink& messages,
                           CBatchSettings& settings, CBuildState& state)
{
    const CCurrentFolderKept folder;  // no page changes the current folder
    ForgetCachedFiles();
    std::vector<std::string> names;
    CPageList pages;
    if (!ListPages(settings.m_mask, settings.m_recursive, DestinationRoot(settings), pages) ||
        pages.m_names.empty()) {
        progress.LogAppend("Preprocessing\r\n");
        FindPages(progress, messages, settings, names);
        return BatchOutcome::NoFiles;
    }
    const CBatchPlan plan = PlanBatch(settings, pages.m_names);
    const std::vector<std::size_t> order = PagesToRebuild(plan, state);
    if (order.empty()) return BatchOutcome::Done;
    progress.LogAppend("Preprocessing\r\n");
    CRunContext run;
    run.m_state = &state;
    run.m_skipUpToDate = false;  // PagesToRebuild has already decided
    return RunPlanned(progress, messages, settings, run, plan, order);
}

bool WriteDepsFile(CMessageSink& messages, const CBatchSettings& settings, const CBuildState& state)
{
    if (settings.m_depsFile.empty()) return true;
    std::string reason;
    if (ReplaceFileContents(settings.m_depsFile, state.Text(), reason)) return true;
    messages.ShowBatchError(
        "Can't write dependency file \"" + settings.m_depsFile + "\": " + reason,
        "can't write dependency file " + Shown(settings.m_depsFile) + ": " + reason);
    return false;
}

BatchOutcome RunSinglePage(CProgressSink& progress, CMessageSink& messages,
                           const CBatchSettings& settings)
{
    CBuildState state(settings.m_optionWords, settings.m_update);
    if (settings.m_update) state.LoadPrevious(settings.m_depsFile);
    return RunSinglePage(progress, messages, settings, state, settings.m_update);
}

BatchOutcome RunSinglePage(CProgressSink& progress, CMessageSink& messages,
                           const CBatchSettings& settings, CBuildState& state, bool skipUpToDate)
{
    const bool fromInput = settings.m_mask == "-";
    const bool toOutput = settings.m_outputFile == "-";
    if (!fromInput && !toOutput && IsSamePlace(settings.m_outputFile, settings.m_mask)) {
        messages.ShowBatchError(
            "The output file is the page itself: " + settings.m_outputFile,
            "output file " + Shown(settings.m_outputFile) + " is the page itself");
        return BatchOutcome::Failed;
    }
    if ((!fromInput && !IsDepsFileFree(messages, settings, settings.m_mask)) ||
        (!toOutput && !IsDepsFileFree(messages, settings, settings.m_outputFile))) {
        return BatchOutcome::Failed;
    }
    const bool files = !fromInput && !toOutput;  // a stream has no rule in the dependency file
    if (files && skipUpToDate && state.IsUpToDate(settings.m_mask, settings.m_outputFile)) {
        state.KeepPreviousRule(0, settings.m_outputFile);
        return WriteDepsFile(messages, settings, state) ? BatchOutcome::Done : BatchOutcome::Failed;
    }
    PageInfo info;
    info.m_count = 1;
    info.m_source = settings.m_mask;
    info.m_destination = settings.m_outputFile;
    progress.PageStarted(info);
    CPreprocessor engine;
    ConfigureEngine(engine, settings, messages);
    engine.UseStandardStreams(fromInput, toOutput);
    if (files) state.NoteWritten(settings.m_outputFile);
    const PageResult result = engine.ProcessFile(settings.m_mask, settings.m_outputFile, &progress);
    progress.PageFinished(info, result);  // the page's warnings and error reach the front end
    if (files) state.RecordPage(0, settings.m_mask, settings.m_outputFile, result);
    const bool written = WriteDepsFile(messages, settings, state);
    return result.m_ok && written ? BatchOutcome::Done : BatchOutcome::Failed;
}
