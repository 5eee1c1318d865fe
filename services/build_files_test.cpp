// Unit tests of the incremental-build file helpers: whole replacement, reading back, times.
#include "services/build_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "services/fault_file_system.h"
#include "services/memory_file_system.h"

namespace {

TEST(BuildFiles, ReplacementLeavesOnlyTheNewFile)
{
    CMemoryFileSystem disk;
    CFileSystemScope scope(disk);
    disk.AddFile("/work/site.d", "old");
    std::string reason;
    ASSERT_TRUE(ReplaceFileContents("site.d", "new text\n", reason)) << reason;
    // The whole disk is compared, not just one file, so a leftover temporary would fail the test
    // as surely as wrong text. The relative name given above must end up in /work.
    const std::map<std::string, std::string> expected = {{"/work/site.d", "new text\n"}};
    EXPECT_EQ(disk.Files(), expected);
    std::string text;
    ASSERT_TRUE(ReadSmallFile("/work/site.d", text, reason));
    EXPECT_EQ(text, "new text\n");
}

TEST(BuildFiles, FailedReplacementKeepsTheOldFileAndNoTemporary)
{
    const struct {
        const char* name;
        FileCall call;
    } cases[] = {
        {"the temporary cannot be created", FileCall::Open},
        {"writing fails", FileCall::Write},
        {"closing fails", FileCall::Close},
        {"the rename fails", FileCall::Rename},
    };
    // Each case gets a fresh disk and fails the first call of its kind. Unlink is never made to
    // fail, so the cleanup after a failed write, close or rename can go through.
    for (const auto& c : cases) {
        CMemoryFileSystem disk;
        disk.AddFile("/work/site.d", "old");
        CFaultFileSystem faults(disk);
        faults.FailCall(c.call, 1, ENOSPC);
        CFileSystemScope scope(faults);
        std::string reason;
        EXPECT_FALSE(ReplaceFileContents("site.d", "new", reason)) << c.name;
        // In the write case the close that follows succeeds, so this also checks that a later
        // success does not hide the first error. In the open case ENOSPC is not EEXIST, so no
        // second name is tried.
        EXPECT_EQ(reason, "No space left on device") << c.name;
        const std::map<std::string, std::string> expected = {{"/work/site.d", "old"}};
        EXPECT_EQ(disk.Files(), expected) << c.name;
    }
}

// An empty disk makes both lookups fail. Only the read gives a reason; the time lookup just
// returns false.
TEST(BuildFiles, MissingFilesHaveNoTimeAndNoText)
{
    CMemoryFileSystem disk;
    CFileSystemScope scope(disk);
    std::int64_t time = 0;
    EXPECT_FALSE(FindModifiedTime("none.inc", time));
    std::string text;
    std::string reason;
    EXPECT_FALSE(ReadSmallFile("none.d", text, reason));
    EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
