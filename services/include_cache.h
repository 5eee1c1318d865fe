// Include cache: the contents of the files that many pages of a batch include (a header, a menu),
// kept after they were first read and handed out again while the file is the same one, of the
// same size and unchanged since. Shared by every engine of the process; safe between threads.
#ifndef VELLUMIX_SERVICES_INCLUDE_CACHE_H
#define VELLUMIX_SERVICES_INCLUDE_CACHE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/file_system.h"

// A file's contents as they were read, with what the file was then.
struct CCachedFile {
    FileInfo m_info;
    std::vector<unsigned char> m_bytes;
};

// Files larger than this are read from the disk each time; nor does the cache grow past
// kMaxCacheBytes in all.
constexpr std::int64_t kMaxCachedFile = 1 << 20;
constexpr std::size_t kMaxCacheBytes = 64u << 20;

class CIncludeCache {
public:
    CIncludeCache() = default;
    CIncludeCache(const CIncludeCache&) = delete;
    CIncludeCache& operator=(const CIncludeCache&) = delete;

    // The contents of the regular file `path` as it stands now: from the cache when the file is
    // unchanged since it was read (device, inode, size, both change times), else read afresh and
    // kept. Null when the file is not one to cache (too large, not a regular file, times unknown,
    // another file layer than the POSIX one in force) or cannot be read: the caller then opens
    // it the ordinary way, which reports what is wrong.
    std::shared_ptr<const CCachedFile> Find(const std::string& path);
    void Clear();

private:
    std::shared_ptr<const CCachedFile> Read(const std::string& path, const FileInfo& now);

    std::mutex m_lock;  // guards the two members below
    std::unordered_map<std::string, std::shared_ptr<const CCachedFile>> m_files;
    std::size_t m_bytes = 0;  // contents kept, in all
};

// The one cache of the process.
CIncludeCache& SharedIncludeCache();

#endif  // VELLUMIX_SERVICES_INCLUDE_CACHE_H
