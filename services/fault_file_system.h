// A file layer that passes every call to another one and makes a chosen call fail: the k-th call
// of one kind (open, read, write, close, rename, unlink, mkdir, stat, list) returns an error
// instead of reaching the layer below. For tests of what a run does when the system refuses.
#ifndef VELLUMIX_SERVICES_FAULT_FILE_SYSTEM_H
#define VELLUMIX_SERVICES_FAULT_FILE_SYSTEM_H

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/file_system.h"

// ORDER FileCall: g_fileCallNames in fault_file_system.cpp.
enum class FileCall : int {
    Open = 0,
    Read = 1,
    Write = 2,
    Close = 3,
    Rename = 4,
    Unlink = 5,
    MakeFolder = 6,
    Stat = 7,
    List = 8,
};
constexpr int kFileCallKinds = 9;
const char* FileCallName(FileCall call);  // "open", "read", ...

class CFaultFileSystem : public CFileSystem {
public:
    // Passes to `below`, which must outlive this layer and every handle it opens.
    explicit CFaultFileSystem(CFileSystem& below) : m_below(below) {}

    // From now on the `k`-th call (from 1) of kind `call` fails with `error`; the counts start
    // again from 0. `k` 0 makes no call fail.
    void FailCall(FileCall call, std::int64_t k, int error = EIO);
    // Calls of `call` made since the last FailCall (or since construction).
    std::int64_t CallCount(FileCall call) const;
    bool HasFailed() const;  // the chosen call has been made and failed

    int Open(const std::string& path, OpenMode mode, std::unique_ptr<CFileHandle>& handle) override;
    int Rename(const std::string& oldPath, const std::string& newPath) override;
    int Unlink(const std::string& path) override;
    int MakeFolder(const std::string& path) override;
    int Stat(const std::string& path, FileInfo& info, bool followLinks = true) override;
    int CheckReadable(const std::string& path) override;
    int ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) override;
    int CurrentFolder(std::string& path) override;

    // 0 when the call goes on to the layer below; the injected error for the chosen one.
    int Count(FileCall call);

private:
    CFileSystem& m_below;
    mutable std::mutex m_lock;
    std::array<std::int64_t, kFileCallKinds> m_counts = {};
    FileCall m_failCall = FileCall::Open;
    std::int64_t m_failAt = 0;  // 0: nothing fails
    int m_error = EIO;
    bool m_failed = false;
};

#endif  // VELLUMIX_SERVICES_FAULT_FILE_SYSTEM_H
