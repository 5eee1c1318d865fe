// The POSIX file layer: the one place that calls the operating system about files. Every call
// retries EINTR and hands errno back as its result; reads never wait on a FIFO or a device.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/file_io.h"
#include "services/file_system.h"

static_assert(kMaxPath == PATH_MAX, "kMaxPath must follow the host's path limit");

namespace {

// Runs a system call until it is not interrupted; the result as it is (-1 with errno on failure).
template <typename Call>
auto CallSystem(Call call) -> decltype(call())
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// 0 when `result` is not -1, else errno: the common end of a call that returns -1 on failure.
int ErrorOf(long result) { return result == -1 ? errno : 0; }

FileInfo InfoFrom(const struct stat& st)
{
    FileInfo info;
    if (S_ISREG(st.st_mode)) {
        info.m_kind = FileKind::Regular;
        info.m_size = static_cast<std::int64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        info.m_kind = FileKind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
        info.m_kind = FileKind::Link;
    } else {
        info.m_kind = FileKind::Other;
    }
    info.m_device = static_cast<std::uint64_t>(st.st_dev);
    info.m_inode = static_cast<std::uint64_t>(st.st_ino);
    info.m_modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    info.m_changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 +
                     static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return info;
}

// close() must not be repeated after EINTR on Linux: the descriptor is gone either way.
int CloseDescriptor(int fd)
{
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

class CPosixHandle : public CFileHandle {
public:
    CPosixHandle(int fd, const FileInfo& info) : m_fd(fd), m_info(info) {}
    ~CPosixHandle() override
    {
        if (m_fd >= 0) CloseDescriptor(m_fd);
    }

    int Read(unsigned char* buffer, std::size_t count, std::size_t& got) override
    {
        got = 0;
        if (m_fd < 0) return EBADF;
        if (m_atEnd) return 0;
        const ssize_t result = CallSystem([&] { return ::read(m_fd, buffer, count); });
        if (result < 0) return errno;
        got = static_cast<std::size_t>(result);
        m_offset += static_cast<std::int64_t>(got);
        // A regular file that gave fewer bytes than asked for, and now all its size, is at its end:
        // the read that would return nothing is not made.
        m_atEnd = got > 0 && got < count && m_info.m_kind == FileKind::Regular &&
                  m_offset == m_info.m_size;
        return 0;
    }
    int Write(const unsigned char* data, std::size_t count, std::size_t& put) override
    {
        put = 0;
        if (m_fd < 0) return EBADF;
        const ssize_t result = CallSystem([&] { return ::write(m_fd, data, count); });
        if (result < 0) return errno;
        if (result == 0 && count > 0) return EIO;  // no progress and no reason: do not spin
        put = static_cast<std::size_t>(result);
        return 0;
    }
    int Rewind() override
    {
        if (m_fd < 0) return EBADF;
        m_offset = 0;
        m_atEnd = false;
        return ErrorOf(CallSystem([&] { return ::lseek(m_fd, 0, SEEK_SET); }));
    }
    int Sync() override
    {
        if (m_fd < 0) return EBADF;
        return ErrorOf(CallSystem([&] { return ::fsync(m_fd); }));
    }
    int Close() override
    {
        if (m_fd < 0) return EBADF;
        const int error = CloseDescriptor(m_fd);
        m_fd = -1;
        return error;
    }
    const FileInfo& Info() const override { return m_info; }

private:
    int m_fd;
    FileInfo m_info;
    std::int64_t m_offset = 0;  // bytes read since the open or the last rewind
    bool m_atEnd = false;       // the last read showed the end of a regular file
};

// A descriptor opened only to point at a file: no reading, no writing, no driver's open.
class CPosixHold : public CFileHold {
public:
    explicit CPosixHold(int fd) : m_fd(fd) {}
    ~CPosixHold() override { CloseDescriptor(m_fd); }

private:
    int m_fd;
};

// "/proc/self/fd/N" for `fd`: the name the process's files have there.
struct CDescriptorPath {
    explicit CDescriptorPath(int fd)
    {
        std::snprintf(m_text, sizeof m_text, "/proc/self/fd/%d", fd);
    }
    char m_text[32];
};

// Whether /proc/self/fd leads to the process's own files, as the first unnamed file showed.
enum class ProcFiles : int { Unknown, Shown, Missing };
std::atomic<ProcFiles> g_procFiles{ProcFiles::Unknown};
// Naming a file by its descriptor alone needs a privilege; once refused, the /proc name is used.
std::atomic<bool> g_nameByDescriptorRefused{false};

// A descriptor kept on an unnamed file, which names it with a hard link.
class CPosixUnnamed : public CUnnamedFile {
public:
    explicit CPosixUnnamed(int fd) : m_fd(fd) {}
    ~CPosixUnnamed() override { CloseDescriptor(m_fd); }

    int Name(const std::string& path) override { return NameAt(AT_FDCWD, path); }

    // Links the file as `path`, taken from the folder `folderFd` when it is relative.
    int NameAt(int folderFd, const std::string& path)
    {
        const bool tryDescriptor = !g_nameByDescriptorRefused.load(std::memory_order_relaxed);
        if (tryDescriptor) {
            const int error = ErrorOf(CallSystem(
                [&] { return ::linkat(m_fd, "", folderFd, path.c_str(), AT_EMPTY_PATH); }));
            // Without the privilege the call says ENOENT before it looks at `path`.
            if (error != ENOENT && error != EPERM) return error;
        }
        const CDescriptorPath name(m_fd);
        const int error = ErrorOf(CallSystem([&] {
            return ::linkat(AT_FDCWD, name.m_text, folderFd, path.c_str(), AT_SYMLINK_FOLLOW);
        }));
        if (tryDescriptor && error != ENOENT) g_nameByDescriptorRefused.store(true);
        return error;
    }

private:
    int m_fd;
};

// A folder held by a descriptor that only points at it.
class CPosixFolder : public CFolder {
public:
    explicit CPosixFolder(int fd) : m_fd(fd) {}
    ~CPosixFolder() override { CloseDescriptor(m_fd); }

    int Rename(const std::string& oldName, const std::string& newName) override
    {
        return ErrorOf(
            CallSystem([&] { return ::renameat(m_fd, oldName.c_str(), m_fd, newName.c_str()); }));
    }
    int Name(CUnnamedFile& file, const std::string& name) override
    {
        return static_cast<CPosixUnnamed&>(file).NameAt(m_fd, name);
    }

private:
    int m_fd;
};

// True when /proc/self/fd shows `fd` as the file `info` describes; looked at once a process.
bool ShowsProcFiles(int fd, const FileInfo& info)
{
    ProcFiles known = g_procFiles.load(std::memory_order_relaxed);
    if (known == ProcFiles::Unknown) {
        const CDescriptorPath name(fd);
        struct stat st;
        const bool shown = CallSystem([&] { return ::stat(name.m_text, &st); }) == 0 &&
                           static_cast<std::uint64_t>(st.st_dev) == info.m_device &&
                           static_cast<std::uint64_t>(st.st_ino) == info.m_inode;
        known = shown ? ProcFiles::Shown : ProcFiles::Missing;
        g_procFiles.store(known, std::memory_order_relaxed);
    }
    return known == ProcFiles::Shown;
}

// Fills `info` for the freshly opened `fd` and refuses a folder, and with `regularOnly` every
// other kind but a regular file; on failure `fd` is closed and -1.
int CheckOpened(int& fd, FileInfo& info, bool regularOnly)
{
    struct stat st;
    int error = ErrorOf(CallSystem([&] { return ::fstat(fd, &st); }));
    if (error == 0) {
        info = InfoFrom(st);
        if (info.m_kind == FileKind::Folder) error = EISDIR;
        if (regularOnly && info.m_kind == FileKind::Other) error = kErrNotRegularFile;
    }
    if (error != 0) {
        CloseDescriptor(fd);
        fd = -1;
    }
    return error;
}

// Opens for reading without waiting: O_NONBLOCK keeps a FIFO without a writer from blocking the
// open, and every kind but a regular file is then refused. The flag may stay: reading a regular
// file does not heed it.
int OpenForReading(const std::string& path, int& fd, FileInfo& info)
{
    fd = CallSystem([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) return errno;
    const int error = CheckOpened(fd, info, true);
    if (error != 0) return error;
    // Only a hint, and none for a file that one block holds; its failure changes nothing.
    if (info.m_size > static_cast<std::int64_t>(kBlockSize)) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return 0;
}

int OpenForWriting(const std::string& path, OpenMode mode, int& fd, FileInfo& info)
{
    const int flags = mode == OpenMode::CreateNew ? O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC
                                                  : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    fd = CallSystem([&] { return ::open(path.c_str(), flags, 0666); });
    if (fd < 0) return errno;
    return CheckOpened(fd, info, false);
}

// True when the entry is a folder, following symbolic links. An entry that cannot be examined
// (a dangling link, say) is not a folder.
bool IsFolderEntry(int folderFd, const struct dirent& entry)
{
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type == DT_REG) return false;
    struct stat st;
    if (CallSystem([&] { return ::fstatat(folderFd, entry.d_name, &st, 0); }) != 0) return false;
    return S_ISDIR(st.st_mode);
}

class CPosixFileSystem : public CFileSystem {
public:
    int Open(const std::string& path, OpenMode mode, std::unique_ptr<CFileHandle>& handle) override
    {
        handle.reset();
        int fd = -1;
        FileInfo info;
        const int error = mode == OpenMode::Read ? OpenForReading(path, fd, info)
                                                 : OpenForWriting(path, mode, fd, info);
        if (error != 0) return error;
        handle = std::make_unique<CPosixHandle>(fd, info);
        return 0;
    }
    int Rename(const std::string& oldPath, const std::string& newPath) override
    {
        return ErrorOf(CallSystem([&] { return ::rename(oldPath.c_str(), newPath.c_str()); }));
    }
    int RenameNoReplace(const std::string& oldPath, const std::string& newPath) override
    {
        const int error = ErrorOf(CallSystem([&] {
            return ::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(),
                               RENAME_NOREPLACE);
        }));
        if (error != EINVAL && error != ENOSYS) return error;
        // A file system without that rename: a hard link is as exclusive, then the old name goes.
        const int linked =
            ErrorOf(CallSystem([&] { return ::link(oldPath.c_str(), newPath.c_str()); }));
        if (linked != 0) return linked;
        return ErrorOf(CallSystem([&] { return ::unlink(oldPath.c_str()); }));
    }
    int Unlink(const std::string& path) override
    {
        return ErrorOf(CallSystem([&] { return ::unlink(path.c_str()); }));
    }
    int MakeFolder(const std::string& path) override
    {
        return ErrorOf(CallSystem([&] { return ::mkdir(path.c_str(), 0777); }));
    }
    int Stat(const std::string& path, FileInfo& info, bool followLinks) override
    {
        struct stat st;
        const int error = ErrorOf(CallSystem(
            [&] { return followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st); }));
        if (error == 0) info = InfoFrom(st);
        return error;
    }
    int CheckReadable(const std::string& path) override
    {
        return ErrorOf(CallSystem([&] { return ::access(path.c_str(), R_OK); }));
    }
    int ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) override
    {
        entries.clear();
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return errno;
        const int folderFd = ::dirfd(dir);
        int error = 0;
        for (;;) {
            errno = 0;
            const struct dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno != 0 && errno != EINTR) error = errno;
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            entries.push_back(FolderEntry{entry->d_name, IsFolderEntry(folderFd, *entry)});
        }
        ::closedir(dir);
        if (error != 0) entries.clear();
        return error;
    }
    std::unique_ptr<CFileHold> Hold(const std::string& path) override
    {
        const int fd =
            CallSystem([&] { return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        if (fd < 0) return nullptr;
        return std::make_unique<CPosixHold>(fd);
    }
    int CreateUnnamed(const std::string& folder, std::unique_ptr<CFileHandle>& handle,
                      std::unique_ptr<CUnnamedFile>& file) override
    {
        handle.reset();
        file.reset();
        if (g_procFiles.load(std::memory_order_relaxed) == ProcFiles::Missing) return EOPNOTSUPP;
        int fd = CallSystem(
            [&] { return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
        if (fd < 0) return errno;
        FileInfo info;
        int error = CheckOpened(fd, info, false);
        if (error != 0) return error;
        // The writing handle is closed as a named file's is, with what the close reports; this
        // second descriptor keeps the file for its naming.
        const int kept = CallSystem([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
        error = kept < 0 ? errno : ShowsProcFiles(kept, info) ? 0 : EOPNOTSUPP;
        if (error != 0) {
            if (kept >= 0) CloseDescriptor(kept);
            CloseDescriptor(fd);
            return error;
        }
        handle = std::make_unique<CPosixHandle>(fd, info);
        file = std::make_unique<CPosixUnnamed>(kept);
        return 0;
    }
    int OpenFolder(const std::string& path, std::unique_ptr<CFolder>& folder) override
    {
        folder.reset();
        const int fd =
            CallSystem([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (fd < 0) return errno;
        folder = std::make_unique<CPosixFolder>(fd);
        return 0;
    }
    int CurrentFolder(std::string& path) override
    {
        char folder[PATH_MAX];
        if (::getcwd(folder, sizeof folder) == nullptr) return errno;
        path = folder;
        return 0;
    }
};

std::atomic<CFileSystem*> g_fileSystem{nullptr};  // the layer in force; null for the POSIX one

// GNU and XSI strerror_r differ in their result; both forms are handled.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

}  // namespace

std::string FileErrorText(int error)
{
    switch (error) {
        case 0:
            return std::string();
        case kErrNotRegularFile:
            return "Not a regular file";
        case kErrFileBeingWritten:
            return "It is the file being written";
        default:
            break;
    }
    char buffer[256];
    return ErrorText(::strerror_r(error, buffer, sizeof buffer), buffer);
}

std::size_t OpenFileLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
}

void ReserveOpenFiles(std::size_t count)
{
    const std::size_t limit = OpenFileLimit();
    if (count == 0 || limit == 0) return;
    const std::size_t highest = std::min(count, limit) - 1;
    if (highest > static_cast<std::size_t>(INT_MAX)) return;
    // The table grows to hold the highest descriptor in use, and never shrinks.
    const int fd = CallSystem(
        [&] { return ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(highest)); });
    if (fd >= 0) CloseDescriptor(fd);
}

int OpenStandardStream(OpenMode mode, std::unique_ptr<CFileHandle>& handle)
{
    handle.reset();
    const int stream = mode == OpenMode::Read ? STDIN_FILENO : STDOUT_FILENO;
    int fd = CallSystem([&] { return ::fcntl(stream, F_DUPFD_CLOEXEC, 0); });
    if (fd < 0) return errno;
    FileInfo info;
    const int error = CheckOpened(fd, info, false);  // a pipe is what a standard stream often is
    if (error != 0) return error;
    handle = std::make_unique<CPosixHandle>(fd, info);
    return 0;
}

CFileSystem& PosixFileSystem()
{
    static CPosixFileSystem layer;
    return layer;
}

CFileSystem& CurrentFileSystem()
{
    CFileSystem* layer = g_fileSystem.load(std::memory_order_acquire);
    return layer != nullptr ? *layer : PosixFileSystem();
}

CFileSystemScope::CFileSystemScope(CFileSystem& layer)
    : m_previous(g_fileSystem.exchange(&layer, std::memory_order_acq_rel))
{
}

CFileSystemScope::~CFileSystemScope() { g_fileSystem.store(m_previous, std::memory_order_release); }
