// Unit tests of dependency files: escaping, the options line, the written text and reading back.
#include "app/deps_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pins the text form of dependency files from both ends: names are escaped, a record is formatted
// and compared byte for byte, and written text is parsed back into a second record that must hold
// the same names. The parser also gets hand-written text, so it is not tested against the writer's
// layout alone. Every case builds its own values, so the cases can run in any order.
TEST(DepsFile, EscapesNamesAsMakeAndNinjaReadThem)
{
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"lib/header.inc", "lib/header.inc"},
        {"my page.htm", "my\\ page.htm"},
        {"#1.htm", "\\#1.htm"},
        {"price$.htm", "price$$.htm"},
        {"a:b.htm", "a\\:b.htm"},
        {"back\\slash.htm", "back\\slash.htm"},      // alone it stands for itself
        {"end\\ space.htm", "end\\\\\\ space.htm"},  // doubled before an escaped space
        {"two\\\\#.htm", "two\\\\\\\\\\#.htm"},      // both doubled before '#'
        {"trailing\\", "trailing\\\\"},              // doubled at the end of the name
        {"all $ # : .htm", "all\\ $$\\ \\#\\ \\:\\ .htm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeDepsName(c.name), c.expected) << c.name;
    }
}

TEST(DepsFile, WritesOneRuleAPageAndAnEmptyRuleADependency)
{
    CDepsRecord record;
    record.m_hasOptions = true;
    // The last word ends in a line feed. It has to come out as the four characters \x0A, because a
    // raw line end would cut the comment line in two and leave the rest to be read as a rule.
    record.m_options = FormatOptionWords({"--keep-cr", "-D", "title=A \"B\"\\", "-I", "/x\n"});
    record.m_rules.push_back({"out/a.htm", "a.htm", {"lib/h inc", "out/logo.gif"}});
    record.m_rules.push_back({"out/b.htm", "b.htm", {}});
    EXPECT_EQ(FormatDepsFile(record),
              "# vellumix options: \"--keep-cr\" \"-D\" \"title=A \\\"B\\\"\\\\\" \"-I\" "
              "\"/x\\x0A\"\n"
              "out/a.htm: a.htm \\\n"
              "  lib/h\\ inc \\\n"
              "  out/logo.gif\n"
              "\n"
              "lib/h\\ inc:\n"
              "\n"
              "out/logo.gif:\n"
              "\n"
              "out/b.htm: b.htm\n"
              "\n");
}

TEST(DepsFile, LeavesOutRulesWithNamesItCannotHold)
{
    CDepsRecord record;
    record.m_rules.push_back({"out/a.htm", "a.htm", {"line\nend.inc"}});
    record.m_rules.push_back({"out/b.htm", "b\tc.htm", {}});
    record.m_rules.push_back({"out/c.htm", "c.htm", {}});
    // One bad dependency drops its whole rule, not just that name, and a bad page name does the
    // same. The good rule after them is still written.
    EXPECT_EQ(FormatDepsFile(record), "out/c.htm: c.htm\n\n");
}

TEST(DepsFile, ReadsBackWhatItWrites)
{
    CDepsRecord record;
    record.m_hasOptions = true;
    record.m_options = FormatOptionWords({"-D", "x=a b"});
    // The last dependency ends in a backslash and stands at the end of its line, where a single
    // backslash would join the next line to the rule.
    record.m_rules.push_back(
        {"out/my page.htm", "my page.htm", {"#lib/$h:1.inc", "back\\slash", "end\\ x", "t\\"}});
    record.m_rules.push_back({"/abs/out/b.htm", "/abs/b.htm", {}});
    CDepsRecord back;
    ASSERT_TRUE(ParseDepsFile(FormatDepsFile(record), back));
    EXPECT_TRUE(back.m_hasOptions);
    EXPECT_EQ(back.m_options, record.m_options);
    ASSERT_EQ(back.m_rules.size(), 2u);
    for (std::size_t i = 0; i < back.m_rules.size(); ++i) {
        EXPECT_EQ(back.m_rules[i].m_result, record.m_rules[i].m_result);
        EXPECT_EQ(back.m_rules[i].m_page, record.m_rules[i].m_page);
        EXPECT_EQ(back.m_rules[i].m_deps, record.m_rules[i].m_deps);
    }
    ASSERT_NE(back.FindRule("/abs/out/b.htm"), nullptr);
    // The lookup compares the whole result name, so the bare file name finds nothing.
    EXPECT_EQ(back.FindRule("b.htm"), nullptr);
}

TEST(DepsFile, ReadsGccStyleFilesAndRefusesOtherText)
{
    CDepsRecord record;
    ASSERT_TRUE(
        ParseDepsFile("# a comment\n\nout/a.htm: a.htm x.inc \\\n y.inc\nx.inc:\n", record));
    EXPECT_FALSE(record.m_hasOptions);
    // The closing "x.inc:" line has no page and must not be counted as a second rule.
    ASSERT_EQ(record.m_rules.size(), 1u);
    EXPECT_EQ(record.m_rules[0].m_deps, (std::vector<std::string>{"x.inc", "y.inc"}));
    EXPECT_FALSE(ParseDepsFile("no rule here\n", record));
    EXPECT_FALSE(ParseDepsFile(": a.htm\n", record));
}

TEST(DepsFile, NamesBelowTheCurrentFolderAreRelative)
{
    EXPECT_EQ(DepsPath("/home/me/site/a.htm", "/home/me"), "site/a.htm");
    // "/home/me" is a plain text prefix of "/home/meadow", so the match has to stop at a folder
    // boundary.
    EXPECT_EQ(DepsPath("/home/meadow/a.htm", "/home/me"), "/home/meadow/a.htm");
    EXPECT_EQ(DepsPath("/home/me", "/home/me"), "/home/me");
    EXPECT_EQ(DepsPath("/a.htm", "/"), "a.htm");
}

}  // namespace
