// Unit tests of the batch's dependency state: rule order, failed pages, kept rules and the
// options a previous record must match.
#include "app/build_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/memory_file_system.h"

namespace {

// Runs CBuildState against an in-memory disk rooted at /site, so that both the relative names in
// the record and the absolute paths handed back are known exactly. Read stands in for a processed
// page: it wraps the files the page read and its success into the PageResult that RecordPage
// takes. The tests then look at the state from outside, through Text, FilesSeen and the files
// KeepPreviousRule returns.
PageResult Read(std::vector<std::string> files, bool ok = true)
{
    PageResult result;
    result.m_ok = ok;
    result.m_filesRead = std::move(files);
    return result;
}

TEST(BuildState, WritesRulesInPageOrderWhateverOrderPagesFinishIn)
{
    CMemoryFileSystem disk("/site");
    CFileSystemScope scope(disk);
    CBuildState state({"-D", "x=1"}, true);
    state.RecordPage(2, "c.htm", "out/c.htm", Read({"/site/c.htm"}));
    // h.inc is read twice but appears once among the dependencies, and a.htm is dropped from them
    // because it already stands as the rule's page.
    state.RecordPage(0, "a.htm", "out/a.htm", Read({"/site/a.htm", "/site/h.inc", "/site/h.inc"}));
    state.RecordPage(1, "b.htm", "out/b.htm", Read({"/site/b.htm", "/site/h.inc"}, false));
    EXPECT_EQ(state.Text(),
              "# vellumix options: \"-D\" \"x=1\"\n"
              "out/a.htm: a.htm \\\n  h.inc\n\nh.inc:\n\n"
              "out/c.htm: c.htm\n\n");
    EXPECT_TRUE(state.HasFailedPage());
    EXPECT_EQ(state.FilesSeen().count("/site/h.inc"), 1u);  // the failed page's files count too
}

TEST(BuildState, UsesAPreviousRecordOnlyWithTheSameOptions)
{
    const struct {
        const char* name;
        const char* file;
        bool kept;
    } cases[] = {
        {"same options", "# vellumix options: \"--keep-cr\"\nout/a.htm: a.htm x.inc\n", true},
        {"other options", "# vellumix options: \"--keep-spaces\"\nout/a.htm: a.htm x.inc\n", false},
        {"no options line", "out/a.htm: a.htm x.inc\n", false},
        {"not a dependency file", "hello\n", false},
    };
    for (const auto& c : cases) {
        CMemoryFileSystem disk("/site");
        CFileSystemScope scope(disk);
        disk.AddFile("/site/site.d", c.file);
        CBuildState state({"--keep-cr"}, true);
        state.LoadPrevious("site.d");
        // An accepted record yields the page and its one dependency, hence 2. A refused one yields
        // no files and adds no rule, so Text lacks the line as well.
        const std::vector<std::string> files = state.KeepPreviousRule(0, "out/a.htm");
        EXPECT_EQ(files.size(), c.kept ? 2u : 0u) << c.name;
        EXPECT_EQ(state.Text().find("out/a.htm: a.htm") != std::string::npos, c.kept) << c.name;
    }
}

TEST(BuildState, AWatchRoundStartsFromTheLastRoundsRules)
{
    CMemoryFileSystem disk("/site");
    CFileSystemScope scope(disk);
    CBuildState state({}, true);
    state.RecordPage(0, "a.htm", "out/a.htm", Read({"/site/a.htm", "/site/h.inc"}));
    state.NoteWritten("out/a.htm");
    state.StartNextRound();
    EXPECT_FALSE(state.IsWritten("/site/out/a.htm"));
    EXPECT_TRUE(state.FilesSeen().empty());
    // The rule comes from memory, as no dependency file was written, and its names return as
    // absolute paths.
    EXPECT_EQ(state.KeepPreviousRule(0, "out/a.htm"),
              (std::vector<std::string>{"/site/a.htm", "/site/h.inc"}));
}

}  // namespace
