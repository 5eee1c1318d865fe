// Platform file services over POSIX: buffered reading and writing, full paths, folder listing and
// the small file operations of the batch driver. The one place that talks to the system about
// files.

#include "services/file_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(kMaxPath == PATH_MAX, "kMaxPath must follow the host's path limit");

namespace {

thread_local int t_lastError = 0;  // errno of the last failed call on this thread, 0 for none

// Remembers `error` as the last failure of this thread; always false, for `return Fail(...)`.
bool Fail(int error)
{
    t_lastError = error;
    return false;
}

// Runs a system call until it is not interrupted. A result of -1 is a failure: errno is kept for
// LastFileError and -1 returned. Every other result is handed back as it is.
template <typename Call>
auto CallSystem(Call call) -> decltype(call())
{
    for (;;) {
        auto result = call();
        if (result != -1) return result;
        if (errno != EINTR) {
            t_lastError = errno;
            return result;
        }
    }
}

// close() must not be repeated after EINTR on Linux: the descriptor is gone either way.
bool CloseDescriptor(int fd)
{
    if (::close(fd) == 0 || errno == EINTR) return true;
    return Fail(errno);
}

bool StatPath(const std::string& path, struct stat& info)
{
    return CallSystem([&] { return ::stat(path.c_str(), &info); }) == 0;
}

std::string WithSlashes(const std::string& name)
{
    std::string result = name;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// '*' matches any run of bytes, '?' exactly one, every other byte itself. Greedy with one
// remembered star: linear in practice, never exponential.
bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starAt = std::string::npos;  // index of the last '*' met in pattern
    std::size_t resumeAt = 0;                // where in name that star's run ends for now
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// True when the entry is a folder, following symbolic links. An entry that cannot be examined
// (a dangling link, say) is not a folder.
bool IsFolderEntry(int folderFd, const struct dirent& entry)
{
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type == DT_REG) return false;
    struct stat info;
    if (CallSystem([&] { return ::fstatat(folderFd, entry.d_name, &info, 0); }) != 0) return false;
    return S_ISDIR(info.st_mode);
}

// GNU and XSI strerror_r differ in their result; both forms are handled.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

}  // namespace

// ---- CInputFile ----

CInputFile::~CInputFile() { Close(); }

bool CInputFile::Open(const std::string& path)
{
    Close();
    int fd = CallSystem([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return false;
    struct stat info;
    if (CallSystem([&] { return ::fstat(fd, &info); }) != 0) {
        int error = t_lastError;
        CloseDescriptor(fd);
        return Fail(error);
    }
    if (S_ISDIR(info.st_mode)) {
        CloseDescriptor(fd);
        return Fail(EISDIR);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // only a hint; its failure changes nothing
    m_fd = fd;
    m_size = S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
    m_buffer.resize(kBlockSize);
    m_next = 0;
    m_filled = 0;
    return true;
}

bool CInputFile::Refill()
{
    m_next = 0;
    m_filled = 0;
    ssize_t got = CallSystem([&] { return ::read(m_fd, m_buffer.data(), m_buffer.size()); });
    if (got < 0) return false;
    m_filled = static_cast<std::size_t>(got);
    return true;
}

ReadResult CInputFile::ReadByteFromSystem(unsigned char& byte)
{
    if (m_next >= m_filled) {
        if (m_fd < 0) {
            Fail(EBADF);
            return ReadResult::Failed;
        }
        if (!Refill()) return ReadResult::Failed;
        if (m_filled == 0) return ReadResult::End;
    }
    byte = m_buffer[m_next++];
    return ReadResult::Byte;
}

std::ptrdiff_t CInputFile::Read(void* buffer, std::size_t count)
{
    if (m_fd < 0) {
        Fail(EBADF);
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (m_next >= m_filled) {
            if (!Refill()) return -1;
            if (m_filled == 0) break;
        }
        std::size_t take = std::min(count - done, m_filled - m_next);
        std::memcpy(out + done, m_buffer.data() + m_next, take);
        m_next += take;
        done += take;
    }
    return static_cast<std::ptrdiff_t>(done);
}

bool CInputFile::Rewind()
{
    if (m_fd < 0) return Fail(EBADF);
    if (CallSystem([&] { return ::lseek(m_fd, 0, SEEK_SET); }) < 0) return false;
    m_next = 0;
    m_filled = 0;
    return true;
}

void CInputFile::Close()
{
    if (m_fd >= 0) CloseDescriptor(m_fd);
    m_fd = -1;
    m_size = 0;
    m_next = 0;
    m_filled = 0;
}

// ---- COutputFile ----

namespace {

// Writes all of `data`, going on after short writes. False at the first refusal.
bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t put = CallSystem([&] { return ::write(fd, data, size); });
        if (put < 0) return false;
        if (put == 0) return Fail(EIO);  // no progress and no reason: do not spin
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

COutputFile::~COutputFile() { Close(); }

bool COutputFile::Create(const std::string& path)
{
    Close();
    int fd = CallSystem(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
    if (fd < 0) return false;
    struct stat info;
    if (CallSystem([&] { return ::fstat(fd, &info); }) == 0 && S_ISDIR(info.st_mode)) {
        CloseDescriptor(fd);
        return Fail(EISDIR);
    }
    m_fd = fd;
    m_broken = false;
    m_buffer.resize(kBlockSize);
    m_queued = 0;
    m_room = kBlockSize;
    return true;
}

bool COutputFile::WriteByteToSystem(unsigned char byte)
{
    if (m_fd < 0) return Fail(EBADF);
    if (m_broken) return false;
    if (m_queued >= kBlockSize && !Flush()) return false;
    m_buffer[m_queued++] = byte;
    return true;
}

bool COutputFile::Flush()
{
    if (m_fd < 0) return Fail(EBADF);
    if (m_broken) return false;
    bool written = WriteAll(m_fd, m_buffer.data(), m_queued);
    m_queued = 0;
    if (!written) {
        m_broken = true;
        m_room = 0;
    }
    return written;
}

bool COutputFile::Close()
{
    if (m_fd < 0) return true;
    bool ok = Flush();
    if (!CloseDescriptor(m_fd)) ok = false;
    m_fd = -1;
    m_broken = false;
    m_queued = 0;
    m_room = 0;
    return ok;
}

// ---- Paths and folders ----

bool FullPath(const std::string& name, std::string& result)
{
    std::string text = WithSlashes(name);
    std::string absolute;
    if (text.empty() || text[0] != '/') {
        char folder[PATH_MAX];
        if (::getcwd(folder, sizeof folder) == nullptr) return Fail(errno);
        absolute = folder;
        absolute += '/';
    }
    absolute += text;

    // Resolve "." and ".." and repeated '/' by the text: each kept segment is pushed on `out`.
    std::string out;
    std::size_t i = 0;
    while (i < absolute.size()) {
        while (i < absolute.size() && absolute[i] == '/') ++i;
        std::size_t end = absolute.find('/', i);
        if (end == std::string::npos) end = absolute.size();
        std::string_view segment(absolute.data() + i, end - i);
        if (segment == "..") {
            std::size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (!segment.empty() && segment != ".") {
            out += '/';
            out += segment;
        }
        i = end;
    }
    if (out.empty())
        out = "/";
    else if (!text.empty() && text.back() == '/')
        out += '/';

    if (out.size() >= kMaxPath) return Fail(ENAMETOOLONG);
    result = out;
    return true;
}

bool ListMatchingFiles(const std::string& mask, std::vector<std::string>& names)
{
    names.clear();
    std::string text = WithSlashes(mask);
    std::size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? "." : text.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);

    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return Fail(errno);
    int folderFd = ::dirfd(dir);
    bool ok = true;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0 && errno != EINTR) ok = Fail(errno);
            break;
        }
        std::string entryName = entry->d_name;
        if (entryName[0] == '.' && (pattern.empty() || pattern[0] != '.')) continue;
        if (!MatchesPattern(entryName, pattern)) continue;
        if (IsFolderEntry(folderFd, *entry)) continue;
        names.push_back(std::move(entryName));
    }
    ::closedir(dir);
    if (!ok) {
        names.clear();
        return false;
    }
    std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
    return true;
}

bool IsReadableFile(const std::string& path)
{
    if (CallSystem([&] { return ::access(path.c_str(), R_OK); }) != 0) return false;
    struct stat info;
    if (!StatPath(path, info)) return false;
    if (S_ISDIR(info.st_mode)) return Fail(EISDIR);
    return true;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool DeleteFile(const std::string& path)
{
    return CallSystem([&] { return ::unlink(path.c_str()); }) == 0;
}

bool RenameFile(const std::string& oldPath, const std::string& newPath)
{
    return CallSystem([&] { return ::rename(oldPath.c_str(), newPath.c_str()); }) == 0;
}

bool IsSameFile(const std::string& first, const std::string& second)
{
    struct stat a;
    struct stat b;
    if (!StatPath(first, a) || !StatPath(second, b)) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool CreateFolders(const std::string& path)
{
    std::string text = WithSlashes(path);
    if (text.empty()) return Fail(ENOENT);
    // Each prefix ending before a '/' and the whole path, shortest first.
    for (std::size_t end = 1; end <= text.size(); ++end) {
        if (end < text.size() && text[end] != '/') continue;
        if (text[end - 1] == '/') continue;  // "a//b", or a trailing '/'
        std::string prefix = text.substr(0, end);
        if (CallSystem([&] { return ::mkdir(prefix.c_str(), 0777); }) == 0) continue;
        int error = t_lastError;
        if (!IsFolder(prefix)) return Fail(error == EEXIST ? ENOTDIR : error);
    }
    return true;
}

std::string LastFileError()
{
    if (t_lastError == 0) return std::string();
    char buffer[256];
    return ErrorText(::strerror_r(t_lastError, buffer, sizeof buffer), buffer);
}
