// The in-memory file layer: a map from absolute path to node, with handles that share a file's
// bytes so that a rename or an unlink leaves an open file readable, as on POSIX.

#include "services/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/file_io.h"

namespace {

// An open file in the layer: it shares the byte string with the file's node and keeps its own read
// and write position. It holds the layer's mutex by reference, so the layer must outlive its
// handles. The mutex guards the shared bytes; m_closed, and m_offset in Rewind, are touched
// without it, so one handle belongs to one thread at a time.
class CMemoryHandle : public CFileHandle {
public:
    CMemoryHandle(std::shared_ptr<std::string> bytes, const FileInfo& info, std::mutex& lock,
                  std::int64_t sizeLimit)
        : m_bytes(std::move(bytes)), m_info(info), m_lock(lock), m_sizeLimit(sizeLimit)
    {
    }

    int Read(unsigned char* buffer, std::size_t count, std::size_t& got) override
    {
        got = 0;
        if (m_closed) return EBADF;
        std::lock_guard<std::mutex> guard(m_lock);
        // The position can lie past the end when the file was emptied through another Open;
        // without this test the subtraction below would wrap around. At the end the result is
        // success with `got` 0.
        if (m_offset < m_bytes->size()) {
            got = std::min(count, m_bytes->size() - m_offset);
            std::memcpy(buffer, m_bytes->data() + m_offset, got);
            m_offset += got;
        }
        return 0;
    }
    int Write(const unsigned char* data, std::size_t count, std::size_t& put) override
    {
        put = 0;
        if (m_closed) return EBADF;
        std::lock_guard<std::mutex> guard(m_lock);
        const std::size_t end = m_offset + count;
        // Checked before anything changes, so a refused write leaves bytes and position as they
        // were. With a limit of 10 and the position at 8, two bytes fit (end 10) and three fail
        // (end 11).
        if (m_sizeLimit > 0 && end > static_cast<std::size_t>(m_sizeLimit)) return EFBIG;
        // Only grows the string: writing after Rewind replaces the leading bytes and keeps the
        // tail.
        if (m_bytes->size() < end) m_bytes->resize(end);
        std::memcpy(m_bytes->data() + m_offset, data, count);
        m_offset = end;
        put = count;
        return 0;
    }
    int Rewind() override
    {
        if (m_closed) return EBADF;
        m_offset = 0;
        return 0;
    }
    int Sync() override { return m_closed ? EBADF : 0; }
    int Close() override
    {
        if (m_closed) return EBADF;
        m_closed = true;
        return 0;
    }
    const FileInfo& Info() const override { return m_info; }

private:
    std::shared_ptr<std::string> m_bytes;
    // Taken at opening; later writes do not change the size it reports.
    FileInfo m_info;
    std::mutex& m_lock;
    // Copied at opening, so SetFileSizeLimit affects only files opened after it.
    std::int64_t m_sizeLimit;
    std::size_t m_offset = 0;
    bool m_closed = false;
};

// One device for all nodes, which leaves the inode to tell them apart.
constexpr std::uint64_t kDevice = 1;

FileInfo InfoOf(const CMemoryFileSystem::Node& node)
{
    FileInfo info;
    info.m_kind = node.m_kind;
    // Folders and special nodes have no byte string and count as size 0.
    info.m_size = node.m_bytes ? static_cast<std::int64_t>(node.m_bytes->size()) : 0;
    info.m_device = kDevice;
    info.m_inode = node.m_inode;
    return info;
}

// Expects an absolute path: "/a/b" gives "/a", while "/a" gives "/" rather than an empty string.
std::string ParentOf(const std::string& absolute)
{
    const std::size_t slash = absolute.rfind('/');
    return slash == 0 ? std::string("/") : absolute.substr(0, slash);
}

}  // namespace

CMemoryFileSystem::CMemoryFileSystem(const std::string& currentFolder) : m_currentFolder("/")
{
    // AddFolder creates "/" only when asked for "/" itself, so the root has to be put in here for
    // ParentError to find it.
    Insert("/", FileKind::Folder);
    m_currentFolder = Absolute(currentFolder);
    AddFolder(m_currentFolder);
}

// Needs no lock, since m_currentFolder stays fixed once the constructor is done.
std::string CMemoryFileSystem::Absolute(const std::string& path) const
{
    std::string text = path.empty() || path[0] != '/' ? m_currentFolder + "/" + path : path;
    return ResolveSegments(text);
}

// The error for creating something at `absolute`, judged by the immediate parent alone. The caller
// holds m_lock.
int CMemoryFileSystem::ParentError(const std::string& absolute) const
{
    if (absolute == "/") return EEXIST;
    const auto parent = m_nodes.find(ParentOf(absolute));
    if (parent == m_nodes.end()) return ENOENT;
    return parent->second.m_kind == FileKind::Folder ? 0 : ENOTDIR;
}

// Puts a new node at the path, with a fresh inode and, for a regular file, a fresh empty string.
// Handles open on a file replaced this way keep the old bytes. Outside the constructor the caller
// holds m_lock.
CMemoryFileSystem::Node& CMemoryFileSystem::Insert(const std::string& absolute, FileKind kind)
{
    Node& node = m_nodes[absolute];
    node.m_kind = kind;
    node.m_inode = m_nextInode++;
    node.m_bytes = kind == FileKind::Regular ? std::make_shared<std::string>() : nullptr;
    return node;
}

void CMemoryFileSystem::AddFolder(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string absolute = Absolute(path);
    for (std::size_t end = 1; end <= absolute.size(); ++end) {
        // Stops only at the end of each segment: "/work/a" yields the prefixes "/work" and
        // "/work/a", parents first. Prefixes that exist already keep their nodes.
        if (end < absolute.size() && absolute[end] != '/') continue;
        const std::string prefix = absolute.substr(0, end);
        if (m_nodes.find(prefix) == m_nodes.end()) Insert(prefix, FileKind::Folder);
    }
}

void CMemoryFileSystem::AddFile(const std::string& path, const std::string& bytes)
{
    const std::string absolute = Absolute(path);
    // Called before the lock is taken: AddFolder locks the same non-recursive mutex itself.
    AddFolder(ParentOf(absolute));
    std::lock_guard<std::mutex> guard(m_lock);
    *Insert(absolute, FileKind::Regular).m_bytes = bytes;
}

void CMemoryFileSystem::AddSpecial(const std::string& path)
{
    const std::string absolute = Absolute(path);
    AddFolder(ParentOf(absolute));
    std::lock_guard<std::mutex> guard(m_lock);
    Insert(absolute, FileKind::Other);
}

bool CMemoryFileSystem::FindFile(const std::string& path, std::string& bytes) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_nodes.find(Absolute(path));
    if (found == m_nodes.end() || found->second.m_kind != FileKind::Regular) return false;
    bytes = *found->second.m_bytes;
    return true;
}

std::map<std::string, std::string> CMemoryFileSystem::Files() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::map<std::string, std::string> files;
    for (const auto& [path, node] : m_nodes) {
        if (node.m_kind == FileKind::Regular) files[path] = *node.m_bytes;
    }
    return files;
}

int CMemoryFileSystem::Open(const std::string& path, OpenMode mode,
                            std::unique_ptr<CFileHandle>& handle)
{
    handle.reset();
    // Refused here because Absolute would resolve an empty path against the current folder.
    if (path.empty()) return ENOENT;
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string absolute = Absolute(path);
    auto found = m_nodes.find(absolute);
    if (mode == OpenMode::Read) {
        // A path below a regular file, such as "/work/a.txt/b", gives ENOTDIR; a missing folder on
        // the way gives ENOENT.
        if (found == m_nodes.end()) return ParentError(absolute) == ENOTDIR ? ENOTDIR : ENOENT;
        if (found->second.m_kind == FileKind::Folder) return EISDIR;
        if (found->second.m_kind != FileKind::Regular) return kErrNotRegularFile;
    } else if (found != m_nodes.end()) {
        if (mode == OpenMode::CreateNew) return EEXIST;
        if (found->second.m_kind == FileKind::Folder) return EISDIR;
        if (found->second.m_kind != FileKind::Regular) return EACCES;
        // Empties the shared string in place, so the inode stays and handles already open see the
        // file cut to nothing.
        found->second.m_bytes->clear();
    } else {
        const int error = ParentError(absolute);
        if (error != 0) return error;
        found = m_nodes.find(absolute);
        Insert(absolute, FileKind::Regular);
        found = m_nodes.find(absolute);
    }
    handle = std::make_unique<CMemoryHandle>(found->second.m_bytes, InfoOf(found->second), m_lock,
                                             m_sizeLimit);
    return 0;
}

int CMemoryFileSystem::Rename(const std::string& oldPath, const std::string& newPath)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string from = Absolute(oldPath);
    const std::string to = Absolute(newPath);
    const auto source = m_nodes.find(from);
    if (source == m_nodes.end()) return ENOENT;
    if (from == to) return 0;
    const int parentError = ParentError(to);
    if (parentError != 0) return parentError;
    const auto target = m_nodes.find(to);
    // Noted now because the move below erases the source node.
    const bool moveFolder = source->second.m_kind == FileKind::Folder;
    if (target != m_nodes.end()) {
        const bool targetFolder = target->second.m_kind == FileKind::Folder;
        if (targetFolder && !moveFolder) return EISDIR;
        if (!targetFolder && moveFolder) return ENOTDIR;
        if (targetFolder) {
            // Anything inside the target folder has a name starting with `to` and a slash, and
            // these names sort together, so looking at the first one after that prefix is enough.
            const auto next = m_nodes.upper_bound(to + "/");
            if (next != m_nodes.end() && next->first.compare(0, to.size() + 1, to + "/") == 0) {
                return ENOTEMPTY;
            }
        }
    }
    // A folder cannot move below itself: "/a" to "/a/b" fails, while "/a" to "/ab" passes because
    // the slash is part of the comparison.
    if (moveFolder && to.compare(0, from.size() + 1, from + "/") == 0) return EINVAL;
    // Move the node, and a folder's whole subtree under the new name.
    std::vector<std::pair<std::string, Node>> moved;
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        const bool inside = it->first == from ||
                            (moveFolder && it->first.compare(0, from.size() + 1, from + "/") == 0);
        if (inside) {
            // With "/a" renamed to "/b", "/a/x" becomes "/b" plus "/x", and "/a" itself becomes
            // "/b" plus nothing.
            moved.emplace_back(to + it->first.substr(from.size()), it->second);
            it = m_nodes.erase(it);
        } else {
            ++it;
        }
    }
    // Overwrites a target file's node; handles open on that file still hold its bytes. Moved nodes
    // keep their inode and bytes.
    for (auto& [name, node] : moved) m_nodes[name] = node;
    return 0;
}

int CMemoryFileSystem::Unlink(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_nodes.find(Absolute(path));
    if (found == m_nodes.end()) return ENOENT;
    if (found->second.m_kind == FileKind::Folder) return EISDIR;
    // Drops only the map's share of the bytes; an open handle keeps them alive until it is
    // destroyed.
    m_nodes.erase(found);
    return 0;
}

// Creates one level only, unlike AddFolder: a missing parent is ENOENT.
int CMemoryFileSystem::MakeFolder(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string absolute = Absolute(path);
    if (m_nodes.find(absolute) != m_nodes.end()) return EEXIST;
    const int error = ParentError(absolute);
    if (error != 0) return error;
    Insert(absolute, FileKind::Folder);
    return 0;
}

// The link flag is ignored, as this layer creates no links. On failure `info` is left untouched.
int CMemoryFileSystem::Stat(const std::string& path, FileInfo& info, bool)
{
    if (path.empty()) return ENOENT;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_nodes.find(Absolute(path));
    if (found == m_nodes.end()) return ENOENT;
    info = InfoOf(found->second);
    return 0;
}

// Nodes carry no permissions, so whatever exists, folders included, counts as readable.
int CMemoryFileSystem::CheckReadable(const std::string& path)
{
    if (path.empty()) return ENOENT;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nodes.find(Absolute(path)) == m_nodes.end() ? ENOENT : 0;
}

int CMemoryFileSystem::ListFolder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    entries.clear();
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string absolute = Absolute(folder);
    const auto found = m_nodes.find(absolute);
    if (found == m_nodes.end()) return ENOENT;
    if (found->second.m_kind != FileKind::Folder) return ENOTDIR;
    // The root already ends in a slash; adding another would match no path.
    const std::string prefix = absolute == "/" ? absolute : absolute + "/";
    for (auto it = m_nodes.upper_bound(prefix); it != m_nodes.end(); ++it) {
        // The map is sorted, so the first name without the prefix ends the folder's contents.
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        const std::string rest = it->first.substr(prefix.size());
        // Keeps direct children only: listing "/work", the node "/work/a/b" leaves "a/b" and is
        // passed over.
        if (rest.empty() || rest.find('/') != std::string::npos) continue;
        entries.push_back(FolderEntry{rest, it->second.m_kind == FileKind::Folder});
    }
    return 0;
}

int CMemoryFileSystem::CurrentFolder(std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    path = m_currentFolder;
    return 0;
}
