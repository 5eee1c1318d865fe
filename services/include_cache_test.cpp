// The include cache: unchanged files come from memory, changed ones are read again, and files it
// should not keep are left to the ordinary way.

#include "services/include_cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "services/memory_file_system.h"

namespace {

class IncludeCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("vellumix-cache-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Text(const std::shared_ptr<const CCachedFile>& file)
    {
        return file == nullptr ? "<none>" : std::string(file->m_bytes.begin(), file->m_bytes.end());
    }

    std::filesystem::path m_dir;
};

TEST_F(IncludeCacheTest, UnchangedFileComesFromMemoryChangedOneIsReadAgain)
{
    CIncludeCache cache;
    const std::string path = Write("part.inc", "first");
    const auto once = cache.Find(path);
    EXPECT_EQ(Text(once), "first");
    EXPECT_EQ(cache.Find(path), once);  // the same contents, not read again

    Write("part.inc", "second, longer");
    EXPECT_EQ(Text(cache.Find(path)), "second, longer");

    // Same size, other bytes: the modification time tells.
    Write("part.inc", "SECOND, LONGER");
    const auto later = std::filesystem::last_write_time(path) + std::chrono::seconds(5);
    std::filesystem::last_write_time(path, later);
    EXPECT_EQ(Text(cache.Find(path)), "SECOND, LONGER");

    // Another file put in its place under the same name.
    const std::string other = Write("other.inc", "replaced");
    std::filesystem::rename(other, path);
    EXPECT_EQ(Text(cache.Find(path)), "replaced");

    // Taken away: the ordinary open reports it.
    std::filesystem::remove(path);
    EXPECT_EQ(cache.Find(path), nullptr);
}

TEST_F(IncludeCacheTest, LeavesOutWhatItShouldNotKeep)
{
    CIncludeCache cache;
    EXPECT_EQ(cache.Find(m_dir.string()), nullptr);  // a folder
    EXPECT_EQ(cache.Find("/dev/null"), nullptr);     // no regular file
    const std::string big = Write("big.inc", std::string(kMaxCachedFile + 1, 'b'));
    EXPECT_EQ(cache.Find(big), nullptr);
    const std::string path = Write("part.inc", "x");
    const std::string locked = Write("locked.inc", "secret");
    ::chmod(locked.c_str(), 0);
    if (::access(locked.c_str(), R_OK) != 0) {
        EXPECT_EQ(cache.Find(locked), nullptr);  // unless run by root
    }
    {
        // Tests and fuzzers that put another file layer in force see every call they expect.
        CMemoryFileSystem memory;
        CFileSystemScope scope(memory);
        EXPECT_EQ(cache.Find(path), nullptr);
    }
    EXPECT_EQ(Text(cache.Find(path)), "x");
}

}  // namespace
