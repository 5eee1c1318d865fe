// File-system interface: the calls the program makes on files and folders (open, read, write,
// close, rename, unlink, mkdir, stat, list), with the POSIX layer behind it by default. Tests and
// fuzzers install another layer (in memory, or one that injects faults) for a scope.
#ifndef VELLUMIX_SERVICES_FILE_SYSTEM_H
#define VELLUMIX_SERVICES_FILE_SYSTEM_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Every call returns 0 for success, else a reason: a system error number (ENOENT, EIO, ...) or one
// of the codes below, which the system has no number for. FileErrorText words either.
constexpr int kErrNotRegularFile = -2;    // a FIFO, a device, a socket where a file is read
constexpr int kErrFileBeingWritten = -3;  // the file a run is writing, asked to be read
std::string FileErrorText(int error);

enum class FileKind : int {
    Regular = 0,
    Folder = 1,
    Link = 2,   // only from a Stat that does not follow links
    Other = 3,  // FIFO, device, socket
};

struct FileInfo {
    FileKind m_kind = FileKind::Regular;
    std::int64_t m_size = 0;     // bytes; 0 for other kinds
    std::uint64_t m_device = 0;  // with m_inode, names one file whatever path leads to it
    std::uint64_t m_inode = 0;
    std::int64_t m_modified = 0;  // last modification, in nanoseconds since 1970
    std::int64_t m_changed = 0;   // last change of the contents or the attributes, likewise
    bool IsSameFile(const FileInfo& other) const
    {
        return m_device == other.m_device && m_inode == other.m_inode;
    }
};

struct FolderEntry {
    std::string m_name;       // the bare name, as the folder holds it
    bool m_isFolder = false;  // following links; a dangling link is no folder
};

enum class OpenMode : int {
    Read = 0,       // an existing regular file; any other kind is refused without waiting for it
    Write = 1,      // created when missing, emptied when it exists (a link is followed)
    CreateNew = 2,  // created; EEXIST when the name exists, a link (even a dangling one) included
};

// An open file. Not copyable; the destructor releases it when Close was not called.
class CFileHandle {
public:
    CFileHandle() = default;
    virtual ~CFileHandle() = default;
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    // Up to `count` bytes into `buffer`; `got` is how many (0 at the end of the file).
    virtual int Read(unsigned char* buffer, std::size_t count, std::size_t& got) = 0;
    // Some of `data`, at least one byte unless it fails; `put` is how many.
    virtual int Write(const unsigned char* data, std::size_t count, std::size_t& put) = 0;
    virtual int Rewind() = 0;  // back to the first byte
    virtual int Sync() = 0;    // the bytes written so far reach the disk
    virtual int Close() = 0;   // once; the handle is gone afterwards, even on failure
    // Kind, size, device and inode as they were at the open.
    virtual const FileInfo& Info() const = 0;
};

// A file kept from being freed while the value lives, without being open for reading or
// writing: once no name is left to it, the value's end frees it.
class CFileHold {
public:
    CFileHold() = default;
    virtual ~CFileHold() = default;
    CFileHold(const CFileHold&) = delete;
    CFileHold& operator=(const CFileHold&) = delete;
};

// A file made without a name in a folder, open for nothing but being named later: until then no
// name in the folder leads to it, and the value's end frees it.
class CUnnamedFile {
public:
    CUnnamedFile() = default;
    virtual ~CUnnamedFile() = default;
    CUnnamedFile(const CUnnamedFile&) = delete;
    CUnnamedFile& operator=(const CUnnamedFile&) = delete;
    // Gives the file the name `path` in the folder it was made in; EEXIST when anything (a link
    // included) has that name. Once, after every handle writing it is closed.
    virtual int Name(const std::string& path) = 0;
};

// A folder kept open for calls on the names in it, so that they need not walk its path again.
// It stays the folder it was when opened, whatever later happens to its path.
class CFolder {
public:
    CFolder() = default;
    virtual ~CFolder() = default;
    CFolder(const CFolder&) = delete;
    CFolder& operator=(const CFolder&) = delete;
    // As CFileSystem::Rename, for two bare names in the folder.
    virtual int Rename(const std::string& oldName, const std::string& newName) = 0;
    // As CUnnamedFile::Name, for a bare name in the folder, which must be the one the file was
    // made in; `file` comes from the layer that opened the folder.
    virtual int Name(CUnnamedFile& file, const std::string& name) = 0;
};

// The file system the program works on. Paths are host paths ('/' separated); a relative path is
// taken from the current folder.
class CFileSystem {
public:
    virtual ~CFileSystem() = default;

    virtual int Open(const std::string& path, OpenMode mode,
                     std::unique_ptr<CFileHandle>& handle) = 0;
    virtual int Rename(const std::string& oldPath, const std::string& newPath) = 0;
    // Rename, but EEXIST when anything (a link included) has the new name; atomic where the
    // system offers it. This default looks first, then renames: layers for tests need no more.
    virtual int RenameNoReplace(const std::string& oldPath, const std::string& newPath)
    {
        FileInfo info;
        if (Stat(newPath, info, false) == 0) return EEXIST;
        return Rename(oldPath, newPath);
    }
    virtual int Unlink(const std::string& path) = 0;
    virtual int MakeFolder(const std::string& path) = 0;  // one level; EEXIST when it exists
    virtual int Stat(const std::string& path, FileInfo& info, bool followLinks = true) = 0;
    virtual int CheckReadable(const std::string& path) = 0;  // exists and may be read
    // The entries of `folder` ("." and ".." left out), in no particular order.
    virtual int ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) = 0;
    virtual int CurrentFolder(std::string& path) = 0;  // absolute, without a trailing '/'
    // Holds what `path` names (a link itself, not what it leads to), so that the rename which
    // takes that name away leaves the freeing to the hold's end. Null when nothing has the name
    // or the layer keeps no holds; either way the file and its name are as they were.
    virtual std::unique_ptr<CFileHold> Hold(const std::string& /*path*/) { return nullptr; }
    // Makes a file without a name in `folder`, as Open with OpenMode::CreateNew would make a
    // named one (the same mode and owner): `handle` writes it, `file` names it later. EOPNOTSUPP
    // where the layer or the folder's file system cannot (so do the layers for tests), and then
    // nothing is made.
    virtual int CreateUnnamed(const std::string& /*folder*/, std::unique_ptr<CFileHandle>& handle,
                              std::unique_ptr<CUnnamedFile>& file)
    {
        handle.reset();
        file.reset();
        return EOPNOTSUPP;
    }
    // Opens `path`, a folder, for calls on the names in it. EOPNOTSUPP where the layer cannot (so
    // do the layers for tests).
    virtual int OpenFolder(const std::string& /*path*/, std::unique_ptr<CFolder>& folder)
    {
        folder.reset();
        return EOPNOTSUPP;
    }
};

// How many files the process may have open at once, as the system says; 0 when it cannot tell.
std::size_t OpenFileLimit();
// Makes room in the process's table of open files for `count` of them (as far as OpenFileLimit
// allows) now: growing it while other threads run makes all of them wait for the system.
void ReserveOpenFiles(std::size_t count);

// Standard input (OpenMode::Read) or standard output (any other mode) as a handle of its own: a
// duplicate of the process's descriptor, so that closing the handle leaves the stream open. Always
// the POSIX layer's: the streams are the process's, whatever layer is in force.
int OpenStandardStream(OpenMode mode, std::unique_ptr<CFileHandle>& handle);

// The layer every file service of the program goes through: the POSIX one unless a
// CFileSystemScope is in force.
CFileSystem& CurrentFileSystem();
CFileSystem& PosixFileSystem();

// Puts `layer` in force until the scope ends, then the previous one again. For tests and fuzzers:
// install it before any thread of the run starts, remove it after all have ended. `layer` must
// outlive the scope.
class CFileSystemScope {
public:
    explicit CFileSystemScope(CFileSystem& layer);
    ~CFileSystemScope();
    CFileSystemScope(const CFileSystemScope&) = delete;
    CFileSystemScope& operator=(const CFileSystemScope&) = delete;

private:
    CFileSystem* m_previous;
};

#endif  // VELLUMIX_SERVICES_FILE_SYSTEM_H
