// Unit tests of folder watching: which changes are seen, and that unwatched folders stay quiet.
#include "services/file_watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "services/temp_folder_test_util.h"

namespace {

// A failed ASSERT leaves only this helper, not the calling test. Creating and closing the file
// raise separate events, so one call can report its path more than once.
void WriteText(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// The distinct paths reported within about a second.
std::set<std::string> ChangesSeen(CFolderWatcher& watcher)
{
    std::vector<std::string> paths;
    // Stops at the first round that brings a path, so the full second passes only when nothing is
    // seen.
    for (int round = 0; round < 10 && paths.empty(); ++round) {
        EXPECT_TRUE(watcher.WaitForChanges(100, paths)) << watcher.ErrorText();
    }
    // Takes in late events of the same change, which would otherwise show up in the next call's
    // result.
    watcher.WaitForChanges(50, paths);  // the rest of the burst
    return std::set<std::string>(paths.begin(), paths.end());
}

TEST(FolderWatcher, SeesWritesRenamesAndDeletesInWatchedFoldersOnly)
{
    TempFolder temp;
    std::filesystem::create_directory(temp.Path("site"));
    std::filesystem::create_directory(temp.Path("other"));
    // Written before the watch starts, so its creation is not reported and the path first appears
    // when the file is deleted.
    WriteText(temp.Path("site/old.htm"), "x");
    CFolderWatcher watcher;
    ASSERT_TRUE(watcher.IsReady()) << watcher.ErrorText();
    ASSERT_TRUE(watcher.WatchFolders({temp.Path("site")}));

    WriteText(temp.Path("site/a.inc"), "a");
    WriteText(temp.Path("other/b.inc"), "b");
    EXPECT_EQ(ChangesSeen(watcher), std::set<std::string>{temp.Path("site/a.inc")});

    WriteText(temp.Path("other/saved.tmp"), "new");
    // Saves the way an editor does, through a rename over the old file. The source folder is
    // unwatched, so only the target path is expected.
    std::filesystem::rename(temp.Path("other/saved.tmp"), temp.Path("site/a.inc"));
    EXPECT_EQ(ChangesSeen(watcher), std::set<std::string>{temp.Path("site/a.inc")});

    std::filesystem::remove(temp.Path("site/old.htm"));
    EXPECT_EQ(ChangesSeen(watcher), std::set<std::string>{temp.Path("site/old.htm")});
}

TEST(FolderWatcher, FollowsTheFolderSetItIsGiven)
{
    TempFolder temp;
    std::filesystem::create_directory(temp.Path("a"));
    std::filesystem::create_directory(temp.Path("b"));
    CFolderWatcher watcher;
    ASSERT_TRUE(watcher.WatchFolders({temp.Path("a"), temp.Path("b") + "/"}));
    // Drops a/ and keeps b/, although b was given with a trailing slash before and without one
    // now.
    ASSERT_TRUE(watcher.WatchFolders({temp.Path("b")}));
    // Written before b/y, so if a/ were still watched, its event would be queued first and the
    // comparison would fail.
    WriteText(temp.Path("a/x"), "x");
    WriteText(temp.Path("b/y"), "y");
    EXPECT_EQ(ChangesSeen(watcher), std::set<std::string>{temp.Path("b/y")});
    EXPECT_FALSE(watcher.WatchFolders({temp.Path("b"), temp.Path("missing")}));
    EXPECT_NE(watcher.ErrorText().find("missing"), std::string::npos);
}

}  // namespace
