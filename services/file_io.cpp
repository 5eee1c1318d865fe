// File services over the file layer in force: buffered reading and writing, full paths, folder
// listing and the small file operations of the batch driver. Asks the system nothing itself: every
// call goes through CurrentFileSystem().

#include "services/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "services/include_cache.h"

namespace {

thread_local int t_lastError = 0;  // reason of the last failed call on this thread, 0 for none

// Remembers `error` as the last failure of this thread; true when there was none, for
// `return Succeeded(layer.Call(...))`.
bool Succeeded(int error)
{
    if (error == 0) return true;
    t_lastError = error;
    return false;
}

// Remembers `error` as the last failure of this thread; always false, for `return Fail(...)`.
bool Fail(int error)
{
    t_lastError = error;
    return false;
}

// Blocks of kBlockSize bytes that the files of this thread no longer need, for the next ones it
// opens: a batch opens a few files per page, and a new block would be cleared byte by byte first.
constexpr std::size_t kSpareBlocks = 4;
thread_local bool t_spareBlocksGone = false;  // set once the thread's list has been destroyed
struct CSpareBlocks {
    std::vector<std::vector<unsigned char>> m_blocks;
    ~CSpareBlocks() { t_spareBlocksGone = true; }
};
thread_local CSpareBlocks t_spareBlocks;

// Makes `block` kBlockSize bytes long, taking a spare one when there is one; the bytes it holds
// are of no account.
void TakeBlock(std::vector<unsigned char>& block)
{
    if (block.size() == kBlockSize) return;
    if (!t_spareBlocksGone && !t_spareBlocks.m_blocks.empty()) {
        block = std::move(t_spareBlocks.m_blocks.back());
        t_spareBlocks.m_blocks.pop_back();
        return;
    }
    block.resize(kBlockSize);
}

// Keeps a block of kBlockSize bytes for TakeBlock, or frees it; `block` is left empty.
void GiveBackBlock(std::vector<unsigned char>& block)
{
    if (block.size() == kBlockSize && !t_spareBlocksGone &&
        t_spareBlocks.m_blocks.size() < kSpareBlocks) {
        t_spareBlocks.m_blocks.push_back(std::move(block));
    }
    block = std::vector<unsigned char>();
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

}  // namespace

// ---- CInputFile ----

CInputFile::~CInputFile()
{
    Close();
    GiveBackBlock(m_buffer);
    GiveBackBlock(m_raw);
}

bool CInputFile::Open(const std::string& path)
{
    Close();
    std::unique_ptr<CFileHandle> handle;
    if (!Succeeded(CurrentFileSystem().Open(path, OpenMode::Read, handle))) return false;
    return Adopt(std::move(handle));
}

bool CInputFile::OpenStandardInput()
{
    Close();
    std::unique_ptr<CFileHandle> handle;
    if (!Succeeded(OpenStandardStream(OpenMode::Read, handle))) return false;
    return Adopt(std::move(handle));
}

bool CInputFile::Adopt(std::unique_ptr<CFileHandle> handle)
{
    m_handle = std::move(handle);
    m_size = m_handle->Info().m_size;
    TakeBlock(m_buffer);
    m_data = m_buffer.data();
    m_next = 0;
    m_filled = 0;
    m_fetched = 0;
    return true;
}

void CInputFile::OpenCached(std::shared_ptr<const CCachedFile> cached)
{
    Close();
    m_cached = std::move(cached);
    m_size = m_cached->m_info.m_size;
    m_data = m_cached->m_bytes.data();
    m_next = 0;
    m_filled = m_cached->m_bytes.size();
    m_fetched = static_cast<std::int64_t>(m_filled);
}

const FileInfo* CInputFile::Info() const
{
    if (m_cached != nullptr) return &m_cached->m_info;
    return m_handle ? &m_handle->Info() : nullptr;
}

bool CInputFile::Refill()
{
    m_next = 0;
    m_filled = 0;
    std::size_t got = 0;
    if (m_converter == nullptr) {
        if (!Succeeded(m_handle->Read(m_buffer.data(), m_buffer.size(), got))) return false;
        m_filled = got;
        m_fetched += static_cast<std::int64_t>(got);
        return true;
    }
    // Converting: blocks are fetched until one gives text (a block may end inside a UTF-8
    // sequence, which the next one completes) or the file ends.
    m_buffer.clear();
    do {
        if (!Succeeded(m_handle->Read(m_raw.data(), m_raw.size(), got))) return false;
        m_converter->Convert(m_raw.data(), got, got == 0, m_buffer);
    } while (m_buffer.empty() && got != 0);
    m_data = m_buffer.data();
    m_filled = m_buffer.size();
    m_fetched += static_cast<std::int64_t>(m_filled);
    return true;
}

void CInputFile::ConvertText(TextEncoding src, TextEncoding dst)
{
    m_converter = std::make_unique<CTextConverter>(src, dst);
    if (m_cached != nullptr) {
        // The whole text is in memory already: converted at once into this file's own buffer.
        m_buffer.clear();
        m_converter->Convert(m_cached->m_bytes.data(), m_cached->m_bytes.size(), true, m_buffer);
        m_data = m_buffer.data();
        m_next = 0;
        m_filled = m_buffer.size();
        m_fetched = static_cast<std::int64_t>(m_filled);
        return;
    }
    TakeBlock(m_raw);
}

ReadResult CInputFile::ReadByteFromSystem(unsigned char& byte)
{
    if (m_next >= m_filled) {
        if (m_cached != nullptr) return ReadResult::End;
        if (m_handle == nullptr) {
            Fail(EBADF);
            return ReadResult::Failed;
        }
        if (!Refill()) return ReadResult::Failed;
        if (m_filled == 0) return ReadResult::End;
    }
    byte = m_data[m_next++];
    return ReadResult::Byte;
}

std::ptrdiff_t CInputFile::Read(void* buffer, std::size_t count)
{
    if (m_handle == nullptr && m_cached == nullptr) {
        Fail(EBADF);
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (m_next >= m_filled) {
            if (m_cached != nullptr) break;
            if (!Refill()) return -1;
            if (m_filled == 0) break;
        }
        std::size_t take = std::min(count - done, m_filled - m_next);
        std::memcpy(out + done, m_data + m_next, take);
        m_next += take;
        done += take;
    }
    return static_cast<std::ptrdiff_t>(done);
}

bool CInputFile::Rewind()
{
    if (m_cached != nullptr) {
        m_next = 0;
        return true;
    }
    if (m_handle == nullptr) return Fail(EBADF);
    if (!Succeeded(m_handle->Rewind())) return false;
    if (m_converter != nullptr) m_converter->Reset();
    m_next = 0;
    m_filled = 0;
    m_fetched = 0;
    return true;
}

void CInputFile::Close()
{
    // A failed close of a file only read loses nothing; the reason is still kept.
    if (m_handle != nullptr) Succeeded(m_handle->Close());
    m_handle.reset();
    m_cached.reset();
    m_converter.reset();
    m_data = m_buffer.data();
    m_size = 0;
    m_next = 0;
    m_filled = 0;
}

// ---- COutputFile ----

namespace {

// Writes all of `data`, going on after short writes. False at the first refusal.
bool WriteAll(CFileHandle& handle, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        std::size_t put = 0;
        if (!Succeeded(handle.Write(data, size, put))) return false;
        if (put == 0) return Fail(EIO);  // no progress and no reason: do not spin
        data += put;
        size -= put;
    }
    return true;
}

}  // namespace

COutputFile::~COutputFile()
{
    Close();
    GiveBackBlock(m_buffer);
}

bool COutputFile::Create(const std::string& path, OpenMode mode)
{
    Close();
    std::unique_ptr<CFileHandle> handle;
    if (mode == OpenMode::Read) return Fail(EINVAL);
    if (!Succeeded(CurrentFileSystem().Open(path, mode, handle))) return false;
    return Adopt(std::move(handle));
}

bool COutputFile::CreateStandardOutput()
{
    Close();
    std::unique_ptr<CFileHandle> handle;
    if (!Succeeded(OpenStandardStream(OpenMode::Write, handle))) return false;
    return Adopt(std::move(handle));
}

bool COutputFile::Adopt(std::unique_ptr<CFileHandle> handle)
{
    Close();
    m_handle = std::move(handle);
    m_broken = false;
    TakeBlock(m_buffer);
    m_queued = 0;
    m_flushed = 0;
    m_room = kBlockSize;
    return true;
}

bool COutputFile::WriteByteToSystem(unsigned char byte)
{
    if (m_handle == nullptr) return Fail(EBADF);
    if (m_broken) return false;
    if (m_queued >= kBlockSize && !Flush()) return false;
    m_buffer[m_queued++] = byte;
    return true;
}

bool COutputFile::Flush()
{
    if (m_handle == nullptr) return Fail(EBADF);
    if (m_broken) return false;
    bool written = WriteAll(*m_handle, m_buffer.data(), m_queued);
    if (written) m_flushed += static_cast<std::int64_t>(m_queued);
    m_queued = 0;
    if (!written) {
        m_broken = true;
        m_room = 0;
    }
    return written;
}

bool COutputFile::Sync()
{
    if (!Flush()) return false;
    return Succeeded(m_handle->Sync());
}

bool COutputFile::Close()
{
    if (m_handle == nullptr) return true;
    bool ok = Flush();
    if (!Succeeded(m_handle->Close())) ok = false;
    m_handle.reset();
    m_broken = false;
    m_queued = 0;
    m_room = 0;
    return ok;
}

// ---- Paths and folders ----

std::string ResolveSegments(const std::string& absolute)
{
    std::string out;  // each kept segment is appended with its '/'
    std::size_t i = 0;
    while (i < absolute.size()) {
        while (i < absolute.size() && absolute[i] == '/') ++i;
        std::size_t end = absolute.find('/', i);
        if (end == std::string::npos) end = absolute.size();
        const std::string_view segment(absolute.data() + i, end - i);
        if (segment == "..") {
            const std::size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (!segment.empty() && segment != ".") {
            out.push_back('/');
            out.append(segment);
        }
        i = end;
    }
    if (out.empty()) out.push_back('/');
    return out;
}

namespace {

std::atomic<const std::string*> g_keptFolder{nullptr};  // the current folder kept, if any

}  // namespace

CCurrentFolderKept::CCurrentFolderKept()
{
    m_kept = CurrentFileSystem().CurrentFolder(m_folder) == 0;
    if (m_kept) m_previous = g_keptFolder.exchange(&m_folder);
}

CCurrentFolderKept::~CCurrentFolderKept()
{
    if (m_kept) g_keptFolder.store(m_previous);
}

namespace {

// True when `absolute` is what ResolveSegments makes of it: it begins with '/' and has no empty,
// "." or ".." segment and no trailing '/', or it is the root alone.
bool IsResolved(std::string_view absolute)
{
    if (absolute.empty() || absolute[0] != '/') return false;
    if (absolute.size() == 1) return true;
    if (absolute.back() == '/') return false;
    for (std::size_t slash = 0; slash != std::string_view::npos;
         slash = absolute.find('/', slash + 1)) {
        // A segment starts after every '/'; the last byte is no '/', so there is one.
        const std::string_view rest = absolute.substr(slash + 1);
        if (rest[0] == '/') return false;
        if (rest[0] != '.') continue;
        if (rest.size() == 1 || rest[1] == '/') return false;
        if (rest[1] == '.' && (rest.size() == 2 || rest[2] == '/')) return false;
    }
    return true;
}

}  // namespace

bool FullPath(const std::string& name, std::string& result)
{
    // `name` with '\' read as '/', after the current folder when it is relative.
    std::string absolute;
    if (name.empty() || (name[0] != '/' && name[0] != '\\')) {
        if (const std::string* kept = g_keptFolder.load()) {
            absolute.reserve(kept->size() + 1 + name.size());
            absolute = *kept;
        } else if (!Succeeded(CurrentFileSystem().CurrentFolder(absolute))) {
            return false;
        }
        absolute.push_back('/');
    }
    const std::size_t textAt = absolute.size();
    absolute.append(name);
    std::replace(absolute.begin() + static_cast<std::ptrdiff_t>(textAt), absolute.end(), '\\', '/');

    // Most names hold nothing to resolve but a last "/" or "/." ("sub/", "."): they are taken
    // as they are, without it.
    std::string_view bare = absolute;
    if (bare.size() > 1 && bare.back() == '/') {
        bare.remove_suffix(1);
    } else if (bare.size() > 2 && bare.substr(bare.size() - 2) == "/.") {
        bare.remove_suffix(2);
    }
    std::string out;
    if (IsResolved(bare)) {
        absolute.resize(bare.size());
        out = std::move(absolute);
    } else {
        out = ResolveSegments(absolute);
    }
    const bool trailingSlash = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (out.size() > 1 && trailingSlash) out.push_back('/');

    if (out.size() >= kMaxPath) return Fail(ENAMETOOLONG);
    result = std::move(out);
    return true;
}

bool FullPathWithName(const std::string& folder, const std::string& listed, std::string& result)
{
    std::string full;
    if (!FullPath(folder.empty() ? std::string(".") : folder, full)) return false;
    if (full.back() != '/') full.push_back('/');
    if (full.size() + listed.size() >= kMaxPath) return Fail(ENAMETOOLONG);
    result = full + listed;
    return true;
}

void SortNames(std::vector<std::string>& names)
{
    // std::string compares bytes as unsigned. A folder lists its entries in the order it keeps
    // them, which many file systems make the order they were created in, or its reverse: such a
    // list needs no sort. The names of one folder are all different.
    if (std::is_sorted(names.begin(), names.end())) return;
    if (std::is_sorted(names.rbegin(), names.rend())) {
        std::reverse(names.begin(), names.end());
        return;
    }
    std::sort(names.begin(), names.end());
}

bool MatchesMaskPattern(const std::string& name, const std::string& pattern)
{
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
    return MatchesPattern(name, pattern);
}

bool ListMatchingFiles(const std::string& mask, std::vector<std::string>& names)
{
    names.clear();
    std::string text = WithSlashes(mask);
    std::size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? "." : text.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);

    std::vector<FolderEntry> entries;
    if (!Succeeded(CurrentFileSystem().ListFolder(folder, entries))) return false;
    for (FolderEntry& entry : entries) {
        const std::string& entryName = entry.m_name;
        if (entryName.empty() || entry.m_isFolder) continue;
        if (!MatchesMaskPattern(entryName, pattern)) continue;
        names.push_back(std::move(entry.m_name));
    }
    SortNames(names);
    return true;
}

bool IsReadableFile(const std::string& path)
{
    CFileSystem& layer = CurrentFileSystem();
    if (!Succeeded(layer.CheckReadable(path))) return false;
    FileInfo info;
    if (!Succeeded(layer.Stat(path, info))) return false;
    if (info.m_kind == FileKind::Folder) return Fail(EISDIR);
    return true;
}

Presence FindPresence(const std::string& path)
{
    FileInfo info;
    const int error = CurrentFileSystem().Stat(path, info);
    if (error == ENOENT || error == ENOTDIR) return Presence::Absent;
    if (!Succeeded(error)) return Presence::Unknown;
    return info.m_kind == FileKind::Folder ? Presence::Absent : Presence::Present;
}

bool IsFolder(const std::string& path)
{
    FileInfo info;
    return Succeeded(CurrentFileSystem().Stat(path, info)) && info.m_kind == FileKind::Folder;
}

bool DeleteFile(const std::string& path) { return Succeeded(CurrentFileSystem().Unlink(path)); }

bool RenameFile(const std::string& oldPath, const std::string& newPath)
{
    return Succeeded(CurrentFileSystem().Rename(oldPath, newPath));
}

bool RenameInFolder(CFolder& folder, const std::string& oldName, const std::string& newName)
{
    return Succeeded(folder.Rename(oldName, newName));
}

bool RenameFileNoReplace(const std::string& oldPath, const std::string& newPath)
{
    return Succeeded(CurrentFileSystem().RenameNoReplace(oldPath, newPath));
}

bool IsSameFile(const std::string& first, const std::string& second)
{
    CFileSystem& layer = CurrentFileSystem();
    FileInfo a;
    FileInfo b;
    if (!Succeeded(layer.Stat(first, a)) || !Succeeded(layer.Stat(second, b))) return false;
    return a.IsSameFile(b);
}

bool CreateFolders(const std::string& path)
{
    std::string text = WithSlashes(path);
    if (text.empty()) return Fail(ENOENT);
    CFileSystem& layer = CurrentFileSystem();
    // Each prefix ending before a '/' and the whole path, shortest first.
    for (std::size_t end = 1; end <= text.size(); ++end) {
        if (end < text.size() && text[end] != '/') continue;
        if (text[end - 1] == '/') continue;  // "a//b", or a trailing '/'
        std::string prefix = text.substr(0, end);
        const int error = layer.MakeFolder(prefix);
        if (error == 0) continue;
        // Already there, or in the way: what stands there decides; a failure to tell is its own.
        FileInfo info;
        const int statError = layer.Stat(prefix, info);
        if (statError != 0 && statError != ENOENT) return Fail(statError);
        if (statError != 0 || info.m_kind != FileKind::Folder) {
            return Fail(error == EEXIST ? ENOTDIR : error);
        }
    }
    return true;
}

std::string LastFileError() { return FileErrorText(t_lastError); }

int LastFileErrorCode() { return t_lastError; }

void SetLastFileError(int error) { t_lastError = error; }
