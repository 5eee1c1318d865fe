// The pages of a batch, in one folder or in a whole tree.

#include "app/page_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "services/file_io.h"
#include "services/file_system.h"
#include "services/paths.h"

namespace {

// True when the folder entry `path` is to be walked into.
bool IsWalkedFolder(const std::string& path, const std::string& name, const std::string& skip)
{
    // The test on the name comes first, so a hidden folder costs no file system call.
    if (name.empty() || name[0] == '.') return false;
    FileInfo info;
    if (CurrentFileSystem().Stat(path, info, false) != 0 || info.m_kind != FileKind::Folder) {
        return false;  // a link, or gone
    }
    std::string full;
    // The text comparison settles the usual case; IsSameFile catches the destination reached under
    // another spelling. When FullPath fails the folder is walked, not skipped.
    if (!skip.empty() && FullPath(path, full) && (full == skip || IsSameFile(full, skip))) {
        return false;
    }
    return true;
}

// Depth first: a folder's own matches are added before its subfolders are entered. `relative` is
// empty or ends in '/', so names join without further checks.
void WalkFolder(const std::string& base, const std::string& relative, const std::string& pattern,
                const std::string& skip, CPageList& pages)
{
    std::vector<FolderEntry> entries;
    const std::string folder = base + relative;
    // Both parts are empty on the first call for a mask without a folder.
    if (CurrentFileSystem().ListFolder(folder.empty() ? "." : folder, entries) != 0) return;
    // Fixes the order of m_folders, which is not sorted later.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.m_name < b.m_name; });
    for (const FolderEntry& entry : entries) {
        if (!entry.m_isFolder) continue;
        const std::string sub = relative + entry.m_name + "/";
        if (!IsWalkedFolder(base + relative + entry.m_name, entry.m_name, skip)) continue;
        std::vector<std::string> names;
        if (!ListMatchingFiles(base + sub + pattern, names)) continue;
        pages.m_folders.push_back(base + sub);
        for (const std::string& name : names) pages.m_names.push_back(sub + name);
        WalkFolder(base, sub, pattern, skip, pages);
    }
}

}  // namespace

bool ListPages(const std::string& mask, bool recursive, const std::string& skipFolder,
               CPageList& pages)
{
    pages = CPageList();
    if (!ListMatchingFiles(mask, pages.m_names)) return false;
    const std::string text = ToHostSeparators(mask);
    const std::size_t slash = text.rfind('/');
    const std::string base = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);
    pages.m_folders.push_back(base.empty() ? std::string("./") : base);
    if (!recursive) return true;
    WalkFolder(base, std::string(), pattern, skipFolder, pages);
    // The walk appended names folder by folder; this merges them with those of the mask's own
    // folder.
    SortNames(pages.m_names);
    return true;
}
