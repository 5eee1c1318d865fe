// The fault-injecting file layer: counts every call by kind and fails the chosen one; handles it
// opens count their reads, writes and closes the same way.

#include "services/fault_file_system.h"

namespace {

// ORDER FileCall
const char* const g_fileCallNames[kFileCallKinds] = {
    "open", "read", "write", "close", "rename", "unlink", "mkdir", "stat", "list",
};

// Wraps a handle of the layer below and asks the layer's Count before passing a call on, so reads
// and writes are numbered across all open files, not per handle. It owns the handle below but only
// refers to the layer, which must therefore outlive it.
class CFaultHandle : public CFileHandle {
public:
    CFaultHandle(std::unique_ptr<CFileHandle> below, CFaultFileSystem& layer)
        : m_below(std::move(below)), m_layer(layer)
    {
    }

    int Read(unsigned char* buffer, std::size_t count, std::size_t& got) override
    {
        // Set before counting, so an injected failure reports 0 bytes and not a stale number.
        got = 0;
        const int error = m_layer.Count(FileCall::Read);
        return error != 0 ? error : m_below->Read(buffer, count, got);
    }
    int Write(const unsigned char* data, std::size_t count, std::size_t& put) override
    {
        put = 0;
        const int error = m_layer.Count(FileCall::Write);
        return error != 0 ? error : m_below->Write(data, count, put);
    }
    // Not counted, so it can't be made to fail here.
    int Rewind() override { return m_below->Rewind(); }
    int Sync() override
    {
        // A sync counts as a write: after two writes and one sync, the write count is 3, and a `k`
        // of 3 fails the sync.
        const int error = m_layer.Count(FileCall::Write);
        return error != 0 ? error : m_below->Sync();
    }
    int Close() override
    {
        // A failed close still releases the file, as close() does.
        const int error = m_layer.Count(FileCall::Close);
        // The file below is closed in either case; if both report an error, the injected one is
        // returned.
        const int belowError = m_below->Close();
        return error != 0 ? error : belowError;
    }
    const FileInfo& Info() const override { return m_below->Info(); }

private:
    std::unique_ptr<CFileHandle> m_below;
    CFaultFileSystem& m_layer;
};

}  // namespace

// The value is used as an index without a check, so `call` must be one of the nine kinds.
const char* FileCallName(FileCall call) { return g_fileCallNames[static_cast<int>(call)]; }

// Clears the counts of all kinds, not just `call`, and the failed flag, so one layer can serve
// several runs. Only one failure is armed at a time: a new call replaces the previous one.
void CFaultFileSystem::FailCall(FileCall call, std::int64_t k, int error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_counts = {};
    m_failCall = call;
    m_failAt = k;
    m_error = error;
    m_failed = false;
}

std::int64_t CFaultFileSystem::CallCount(FileCall call) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_counts[static_cast<std::size_t>(call)];
}

bool CFaultFileSystem::HasFailed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failed;
}

// The lock covers the counting only and is released before the call below runs, so file calls from
// several threads are not serialized here.
int CFaultFileSystem::Count(FileCall call)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Counted before the comparison, so numbers start at 1 and a `k` of 0 never matches. With `k`
    // 2 the first call passes, the second fails and the third passes again.
    const std::int64_t n = ++m_counts[static_cast<std::size_t>(call)];
    if (call != m_failCall || n != m_failAt) return 0;
    m_failed = true;
    return m_error;
}

int CFaultFileSystem::Open(const std::string& path, OpenMode mode,
                           std::unique_ptr<CFileHandle>& handle)
{
    // Cleared first, so the caller holds no handle after either kind of failure.
    handle.reset();
    const int error = Count(FileCall::Open);
    if (error != 0) return error;
    std::unique_ptr<CFileHandle> below;
    const int belowError = m_below.Open(path, mode, below);
    // An open refused by the layer below has still been counted, but does not set the failed flag.
    if (belowError != 0) return belowError;
    handle = std::make_unique<CFaultHandle>(std::move(below), *this);
    return 0;
}

int CFaultFileSystem::Rename(const std::string& oldPath, const std::string& newPath)
{
    const int error = Count(FileCall::Rename);
    return error != 0 ? error : m_below.Rename(oldPath, newPath);
}

int CFaultFileSystem::Unlink(const std::string& path)
{
    const int error = Count(FileCall::Unlink);
    return error != 0 ? error : m_below.Unlink(path);
}

int CFaultFileSystem::MakeFolder(const std::string& path)
{
    const int error = Count(FileCall::MakeFolder);
    return error != 0 ? error : m_below.MakeFolder(path);
}

int CFaultFileSystem::Stat(const std::string& path, FileInfo& info, bool followLinks)
{
    const int error = Count(FileCall::Stat);
    return error != 0 ? error : m_below.Stat(path, info, followLinks);
}

int CFaultFileSystem::CheckReadable(const std::string& path)
{
    // Shares the count of Stat, so a chosen stat failure may land on either method.
    const int error = Count(FileCall::Stat);
    return error != 0 ? error : m_below.CheckReadable(path);
}

int CFaultFileSystem::ListFolder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    // Emptied first, so an injected error does not leave an earlier listing behind.
    entries.clear();
    const int error = Count(FileCall::List);
    return error != 0 ? error : m_below.ListFolder(folder, entries);
}

// Passed on uncounted; FileCall has no kind for it.
int CFaultFileSystem::CurrentFolder(std::string& path) { return m_below.CurrentFolder(path); }
