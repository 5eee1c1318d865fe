// File services: buffered input and output files, full paths, folder listing, existence, rename
// and delete, all through the file layer in force (services/file_system.h).
#ifndef VELLUMIX_SERVICES_FILE_IO_H
#define VELLUMIX_SERVICES_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/file_system.h"
#include "services/text_converter.h"

// Longest path the host accepts, terminating NUL included (PATH_MAX on Linux).
constexpr std::size_t kMaxPath = 4096;

enum class ReadResult { Byte, End, Failed };

// Size of the blocks handed to and fetched from the system.
constexpr std::size_t kBlockSize = 64 * 1024;

struct CCachedFile;

// A file read from its start to its end. Bytes are fetched from the system in large blocks, so
// ReadByte costs a system call only once per block; a file opened from the include cache is read
// from memory and asks the system nothing.
class CInputFile {
public:
    CInputFile() = default;
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    // Opens `path` for reading. False when it cannot be opened or is not a regular file (a
    // folder, a FIFO, a device); a FIFO without a writer is refused at once, not waited for.
    bool Open(const std::string& path);
    // Reads standard input (through a descriptor of its own, so Close leaves the process's alone).
    bool OpenStandardInput();
    // Opens the contents `cached` (not null) holds, as they were when they were read.
    void OpenCached(std::shared_ptr<const CCachedFile> cached);
    bool IsOpen() const { return m_handle != nullptr || m_cached != nullptr; }
    // Kind, size, device and inode of the open file; null when none is open.
    const FileInfo* Info() const;
    // Size in bytes as it was at Open; 0 for files whose size the system does not know (pipes).
    std::int64_t Size() const { return m_size; }
    // The next byte of the file; End at the end of the file, Failed when the system refused.
    ReadResult ReadByte(unsigned char& byte)
    {
        if (m_next < m_filled) {
            byte = m_data[m_next++];
            return ReadResult::Byte;
        }
        return ReadByteFromSystem(byte);
    }
    // The bytes fetched and not yet handed out, in file order: `count` of them from the result
    // on (none when the next ReadByte has to ask the system). Valid until the next call on this
    // file; SkipBuffered hands them out.
    const unsigned char* Buffered(std::size_t& count) const
    {
        count = m_filled - m_next;
        return m_data + m_next;
    }
    // Hands out the first `count` bytes that Buffered showed, as `count` ReadByte calls would.
    void SkipBuffered(std::size_t count) { m_next += count; }
    // Bytes handed out since Open (or Rewind).
    std::int64_t Position() const
    {
        return m_fetched - static_cast<std::int64_t>(m_filled - m_next);
    }
    // From now on the bytes handed out are the file's text converted from `src` to `dst`, a pair
    // NeedsTextConverter accepts: block by block as they are fetched (all at once for cached
    // contents). Call right after opening. Size() stays the size of the file itself.
    void ConvertText(TextEncoding src, TextEncoding dst);
    // The conversion's report (invalid UTF-8 and its places); null when the text is not converted.
    const CTextConverter* Converter() const { return m_converter.get(); }
    // Up to `count` bytes into `buffer`; the number read (0 at the end), or -1 on failure.
    std::ptrdiff_t Read(void* buffer, std::size_t count);
    // Back to the first byte. False on failure.
    bool Rewind();
    void Close();

private:
    bool Adopt(std::unique_ptr<CFileHandle> handle);  // the freshly opened file; true
    ReadResult ReadByteFromSystem(unsigned char& byte);
    bool Refill();

    std::unique_ptr<CFileHandle> m_handle;        // the open file, or null
    std::shared_ptr<const CCachedFile> m_cached;  // or the cached contents read, or null
    std::int64_t m_size = 0;
    std::vector<unsigned char> m_buffer;    // bytes fetched and not yet handed out
    const unsigned char* m_data = nullptr;  // m_buffer's bytes, or the cached ones
    std::size_t m_next = 0;                 // index of the next byte to hand out in m_buffer
    std::size_t m_filled = 0;               // how much of m_buffer holds file bytes
    std::int64_t m_fetched = 0;             // bytes fetched from the system since Open or Rewind
    std::unique_ptr<CTextConverter> m_converter;  // converts what is fetched, or null
    std::vector<unsigned char> m_raw;             // converting: the block as the system gave it
};

// A file written from its start. Bytes are queued and handed to the system in large blocks; a
// failure of the system shows at the WriteByte that fills the queue, at Flush or at Close.
class COutputFile {
public:
    COutputFile() = default;
    ~COutputFile();  // closes; call Close() first to learn whether the last bytes reached the file
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Creates `path`, or empties it when it exists (OpenMode::Write); with OpenMode::CreateNew,
    // fails when anything has that name already. False on failure.
    bool Create(const std::string& path, OpenMode mode = OpenMode::Write);
    // Writes to standard output (through a descriptor of its own, as OpenStandardInput).
    bool CreateStandardOutput();
    // Writes into `handle`, a file the caller has just created; true.
    bool Adopt(std::unique_ptr<CFileHandle> handle);
    bool IsOpen() const { return m_handle != nullptr; }
    // Kind, size at creation, device and inode of the open file; null when none is open.
    const FileInfo* Info() const { return m_handle ? &m_handle->Info() : nullptr; }
    // Queues one byte. False when the queue was full and could not be written: the bytes queued
    // before are lost from that point on, everything written earlier stays in the file.
    bool WriteByte(unsigned char byte)
    {
        if (m_queued < m_room) {
            m_buffer[m_queued++] = byte;
            return true;
        }
        return WriteByteToSystem(byte);
    }
    // The free end of the queue, for filling in place: `room` bytes from the result on, none
    // while the file is closed or broken. Queued(count) then takes the first `count` of them.
    unsigned char* QueueSpace(std::size_t& room)
    {
        room = m_room - m_queued;
        return m_buffer.data() + m_queued;
    }
    void Queued(std::size_t count) { m_queued += count; }
    // Writes the queue to the file. False on failure (a full disk, a closed pipe, ...).
    bool Flush();
    // Flushes, then asks the system to put the file on the disk. False on failure.
    bool Sync();
    // Flushes and closes. False when the flush or the close failed; true for a closed file.
    bool Close();
    // Bytes accepted since Create: those handed to the system and those still queued.
    std::int64_t BytesWritten() const { return m_flushed + static_cast<std::int64_t>(m_queued); }

private:
    bool WriteByteToSystem(unsigned char byte);

    std::unique_ptr<CFileHandle> m_handle;  // the open file, or null
    bool m_broken = false;                  // a write failed: later bytes are refused
    std::vector<unsigned char> m_buffer;    // kBlockSize bytes once created
    std::size_t m_queued = 0;               // bytes at the start of m_buffer waiting to be written
    std::int64_t m_flushed = 0;             // bytes handed to the system since Create
    std::size_t m_room = 0;                 // kBlockSize while open and not broken, else 0
};

// The absolute form of `name`: '\' is read as '/', a relative name is taken from the current
// folder, and "." and ".." segments and repeated '/' are resolved by the text alone (the files
// need not exist). False when the result would not fit kMaxPath or the current folder is unknown.
bool FullPath(const std::string& name, std::string& result);

// While one lives, FullPath takes the current folder as it was when it was made instead of asking
// the system for every name: for a run that changes no folder. Made and ended on one thread;
// FullPath may read it from any thread meanwhile. Nothing is kept when the folder is unknown then.
class CCurrentFolderKept {
public:
    CCurrentFolderKept();
    ~CCurrentFolderKept();
    CCurrentFolderKept(const CCurrentFolderKept&) = delete;
    CCurrentFolderKept& operator=(const CCurrentFolderKept&) = delete;

private:
    std::string m_folder;
    const std::string* m_previous = nullptr;  // the one in force before, put back at the end
    bool m_kept = false;
};

// The full path of `listed` in `folder`: `folder` is a name as written (resolved as by FullPath;
// empty for the current folder), `listed` one name or several joined by '/' as folder listings
// gave them, kept as they are (a '\' in them is part of the name). False when it would not fit.
bool FullPathWithName(const std::string& folder, const std::string& listed, std::string& result);

// `absolute` (beginning with '/') with its "." and ".." segments and repeated '/' resolved by
// the text alone; a ".." at the root stays there. A trailing '/' is dropped; "/" stays "/".
std::string ResolveSegments(const std::string& absolute);

// Names of the entries of the folder part of `mask` (up to the last '/', or the current folder)
// whose names match the pattern part with '*' (any run) and '?' (one byte), case-sensitively.
// Folders are left out; names beginning with '.' match only a pattern beginning with '.'. The
// names come sorted by their bytes. False when the folder cannot be read.
bool ListMatchingFiles(const std::string& mask, std::vector<std::string>& names);
// Sorts `names`, all different, by their bytes; a list already in that order or its reverse
// takes one pass.
void SortNames(std::vector<std::string>& names);
// True when the bare file name `name` is one ListMatchingFiles gives for `pattern`.
bool MatchesMaskPattern(const std::string& name, const std::string& pattern);

bool IsReadableFile(const std::string& path);  // exists and may be read

enum class Presence : int {
    Absent = 0,   // nothing has that name, or a folder has it
    Present = 1,  // a file (of any kind but a folder) has it, readable or not
    Unknown = 2,  // the system could not tell: LastFileError says why
};
// Whether a file stands at `path` (links followed).
Presence FindPresence(const std::string& path);
bool IsFolder(const std::string& path);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& oldPath, const std::string& newPath);
// As RenameFile, for two bare names in `folder`.
bool RenameInFolder(CFolder& folder, const std::string& oldName, const std::string& newName);
// As RenameFile, but fails (EEXIST) when anything has the new name, a link included.
bool RenameFileNoReplace(const std::string& oldPath, const std::string& newPath);
// True when both paths name one existing file (the same device and inode).
bool IsSameFile(const std::string& first, const std::string& second);
// Creates `path` and its missing parents. True when the folder exists afterwards.
bool CreateFolders(const std::string& path);
// The text of the last failure of the calls above on this thread, as the system words it.
std::string LastFileError();
// The reason code behind LastFileError (see services/file_system.h); 0 when none.
int LastFileErrorCode();
// Records `error` as the last failure of this thread, for file services built on these.
void SetLastFileError(int error);

#endif  // VELLUMIX_SERVICES_FILE_IO_H
