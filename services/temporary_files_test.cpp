// The list of temporary files removed by a hard interrupt: only the files marked at that moment.
#include "services/temporary_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "services/temp_folder_test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(TemporaryFiles, OnlyTheFilesMarkedNowAreRemoved)
{
    TempFolder dir;
    const std::vector<std::string> names = {"kept", "marked", "unmarked"};
    for (const std::string& name : names) std::ofstream(dir.Path(name)) << name;
    auto unmarked = std::make_unique<CTemporaryFileMark>(dir.Path("unmarked"));
    const CTemporaryFileMark marked(dir.Path("marked"));
    unmarked.reset();
    RemoveMarkedTemporaryFiles();
    EXPECT_TRUE(fs::exists(dir.Path("kept")));
    EXPECT_FALSE(fs::exists(dir.Path("marked")));
    EXPECT_TRUE(fs::exists(dir.Path("unmarked")));
}

}  // namespace
