// Include cache: one look at the file's status per request; the contents are read through the
// file services only when the file is new to the cache or has changed.

#include "services/include_cache.h"

#include <utility>

#include "services/file_io.h"

namespace {

bool IsUnchanged(const FileInfo& kept, const FileInfo& now)
{
    return kept.IsSameFile(now) && kept.m_size == now.m_size && kept.m_modified == now.m_modified &&
           kept.m_changed == now.m_changed;
}

}  // namespace

std::shared_ptr<const CCachedFile> CIncludeCache::Find(const std::string& path)
{
    CFileSystem& layer = CurrentFileSystem();
    if (&layer != &PosixFileSystem()) return nullptr;
    FileInfo now;
    if (layer.Stat(path, now) != 0) return nullptr;
    if (now.m_kind != FileKind::Regular || now.m_size > kMaxCachedFile || now.m_modified == 0) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_files.find(path);
        if (found != m_files.end() && IsUnchanged(found->second->m_info, now)) return found->second;
    }
    std::shared_ptr<const CCachedFile> file = Read(path, now);
    if (file == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    auto& slot = m_files[path];
    if (slot != nullptr) m_bytes -= slot->m_bytes.size();
    if (m_bytes + file->m_bytes.size() > kMaxCacheBytes) {
        m_files.erase(path);
        return file;  // this page has it; the cache stays within its bounds
    }
    slot = file;
    m_bytes += file->m_bytes.size();
    return file;
}

std::shared_ptr<const CCachedFile> CIncludeCache::Read(const std::string& path, const FileInfo& now)
{
    CInputFile input;
    if (!input.Open(path)) return nullptr;
    const FileInfo* opened = input.Info();
    if (opened == nullptr || !IsUnchanged(*opened, now)) return nullptr;  // changed meanwhile
    auto file = std::make_shared<CCachedFile>();
    file->m_info = now;
    // One byte more than the size: a file that grew since is not taken.
    file->m_bytes.resize(static_cast<std::size_t>(now.m_size) + 1);
    const std::ptrdiff_t got = input.Read(file->m_bytes.data(), file->m_bytes.size());
    if (got != static_cast<std::ptrdiff_t>(now.m_size)) return nullptr;
    file->m_bytes.resize(static_cast<std::size_t>(got));
    return file;
}

void CIncludeCache::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_files.clear();
    m_bytes = 0;
}

CIncludeCache& SharedIncludeCache()
{
    static CIncludeCache cache;
    return cache;
}
