// An in-memory file layer: folders and files held in a map, for fuzzers and tests that must not
// touch the disk. Behaves as POSIX does where the program relies on it (errors, renames over
// files, an unlinked file still readable through an open handle).
#ifndef VELLUMIX_SERVICES_MEMORY_FILE_SYSTEM_H
#define VELLUMIX_SERVICES_MEMORY_FILE_SYSTEM_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/file_system.h"

class CMemoryFileSystem : public CFileSystem {
public:
    // Starts with the folders "/" and `currentFolder` (and its parents); relative paths are taken
    // from `currentFolder`, which must be absolute.
    explicit CMemoryFileSystem(const std::string& currentFolder = "/work");

    // Test set-up; these count as no call of the interface. Missing parent folders are created.
    void AddFile(const std::string& path, const std::string& bytes);
    void AddFolder(const std::string& path);
    void AddSpecial(const std::string& path);  // a FIFO or device: a name that is no regular file
    // The bytes of the file at `path`; false when there is no regular file there.
    bool FindFile(const std::string& path, std::string& bytes) const;
    // Every regular file, by absolute path, with its bytes.
    std::map<std::string, std::string> Files() const;
    // Writes that would make a file larger than `bytes` fail with EFBIG; 0 (the default) for none.
    void SetFileSizeLimit(std::int64_t bytes) { m_sizeLimit = bytes; }

    int Open(const std::string& path, OpenMode mode, std::unique_ptr<CFileHandle>& handle) override;
    int Rename(const std::string& oldPath, const std::string& newPath) override;
    int Unlink(const std::string& path) override;
    int MakeFolder(const std::string& path) override;
    int Stat(const std::string& path, FileInfo& info, bool followLinks = true) override;
    int CheckReadable(const std::string& path) override;
    int ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) override;
    int CurrentFolder(std::string& path) override;

    struct Node {
        FileKind m_kind = FileKind::Regular;
        std::uint64_t m_inode = 0;
        std::shared_ptr<std::string> m_bytes;  // Regular: shared with the handles open on it
    };

private:
    std::string Absolute(const std::string& path) const;  // resolved by the text alone
    int ParentError(const std::string& absolute) const;   // 0 when the parent is a folder
    Node& Insert(const std::string& absolute, FileKind kind);

    mutable std::mutex m_lock;            // the layer may be used from several page runs at once
    std::map<std::string, Node> m_nodes;  // by absolute path; "/" is the root
    std::string m_currentFolder;
    std::uint64_t m_nextInode = 1;
    std::int64_t m_sizeLimit = 0;
};

#endif  // VELLUMIX_SERVICES_MEMORY_FILE_SYSTEM_H
