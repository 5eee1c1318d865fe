// File inclusion: resolution against the including file, code pages, depth and errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"
#include "services/file_io.h"
#include "services/memory_file_system.h"

namespace {

using enginetest::EngineTest;
using enginetest::PageCase;

// Runs small pages through the engine and compares the output, the error text and the list of
// files read. Table rows give a name, the page text, the expected output and, for a failing page,
// its error on one line with '|' between the parts and $DIR for the test folder. Helper files are
// written before the pages that name them. Tests that need two runs or the list of files drive a
// CPreprocessor themselves, and one swaps the file layer for a folder held in memory.
class IncludeTest : public EngineTest {};

// The one-argument overload is tested, so standard code page names play no part. Case is ignored
// but the whole name must match: "do" is too short and "koi8" too long, and both give Win1251.
TEST(EncodingFromNameTest, NamesPerCode)
{
    const struct {
        const char* m_name;
        TextEncoding m_expected;
    } cases[] = {
        // clang-format off
        {"dos", TextEncoding::Dos866},   {"Dos", TextEncoding::Dos866},
        {"KOI", TextEncoding::Koi8},     {"mac", TextEncoding::MacCyrillic},
        {"iSo", TextEncoding::Iso88595}, {"", TextEncoding::Win1251},
        {"utf8", TextEncoding::Win1251}, {"koi8", TextEncoding::Win1251},
        {"win", TextEncoding::Win1251},  {"do", TextEncoding::Win1251},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodingFromName(c.m_name), c.m_expected) << c.m_name;
    }
}

TEST_F(IncludeTest, IncludedFilesAreReadThroughTheMainLoop)
{
    WriteFile("head.htm", "<#define m a>[<a>]</#define>H");
    WriteFile("sub/a.htm", "A<#include src=b.htm>");
    WriteFile("sub/b.htm", "B");
    // Shows up in the output if the include in sub/a.htm is resolved from the page's folder
    // instead of from sub/.
    WriteFile("b.htm", "wrong");
    // Leaves its condition open at the end of the file; the page has to close it.
    WriteFile("open.htm", "<#ifdef tag=no>");
    // Ends inside a tag, so the tag's remaining characters must come from the page once this input
    // is popped.
    WriteFile("half.htm", "<#calc exp=");
    WriteFile("empty.htm", "");
    WriteFile("menu.txt", "\xc1\xe1\xa3\xb3x");
    // The macro case relies on PushSourceFile walking past macro texts to the nearest source file,
    // which is the page. In the cases that copy, both encodings come out equal: utf8 falls back to
    // Win1251, the default destination, and koi to koi is reset to Win1251 on both sides, so 0xc1
    // stays 0xc1.
    ExpectPages({
        {"macro_from_include", "<#include src=head.htm><m 1>", "H[1]"},
        {"relative_to_including_file", "[<#include src=sub/a.htm>]", "[AB]"},
        {"backslash_separator", "[<#include src=sub\\a.htm>]", "[AB]"},
        {"block_closed_in_page", "<#include src=open.htm>x<#endif>y", "y"},
        {"tag_continues_in_page", "<#include src=half.htm>2*3>", "6"},
        {"empty_file", "a<#include src=empty.htm>b", "ab"},
        {"from_macro_body_resolves_at_page",
         "<#define i><#include src=sub/b.htm></#define><#define o>(<i>)</#define><o>", "(B)"},
        {"koi_to_1251", "<#include src=menu.txt srcenc=KOI>", "\xe0\xc0\xb8\xa8x"},
        {"koi_to_dos", "<#include src=menu.txt srcenc=koi dstenc=Dos>", "\xa0\x80\xf1\xf0x"},
        {"unknown_encoding_copies", "<#include src=menu.txt srcenc=utf8>", "\xc1\xe1\xa3\xb3x"},
        {"same_encoding_copies", "<#include menu.txt koi koi>", "\xc1\xe1\xa3\xb3x"},
        {"src_from_macro", "<#define f>sub/b.htm</#define><#include src=\"<f>\">", "B"},
    });
}

// A page that includes the same pieces again and again, in turn, under several names and from
// several folders: each include reads what its name means from where it is written.
TEST_F(IncludeTest, RepeatedIncludesReadWhatEachNameMeansThere)
{
    WriteFile("sub/a.htm", "A<#include src=b.htm>");
    WriteFile("sub/b.htm", "B");
    // Differs from sub/b.htm only in case of its text, so the output tells which of the two was
    // read.
    WriteFile("b.htm", "b");
    WriteFile("menu.txt", "\xc1\xe1x");
    WriteFile("deep.htm", "<#include src=sub/a.htm><#include src=b.htm>");
    // Changing the code pages between includes of menu.txt checks that a shared snapshot keeps its
    // raw bytes: 0xc1 becomes 0xe0, then is 0xc1 again, then 0xa0. In the last case each tag is 20
    // characters long, so the error after the third stands at column 61.
    ExpectPages({
        {"same_name_two_folders",
         "<#include src=b.htm><#include src=sub/a.htm><#include src=b.htm><#include src=sub/a.htm>",
         "bABbAB"},
        {"aliases_of_one_file",
         "<#include src=b.htm>,<#include src=./b.htm>,<#include src=sub/../b.htm>,"
         "<#include src=sub\\..\\b.htm>,<#include src=b.htm>",
         "b,b,b,b,b"},
        {"nested_then_outer", "<#include src=deep.htm><#include src=deep.htm>", "ABbABb"},
        {"code_pages_in_turn",
         "<#include src=menu.txt srcenc=koi>,<#include src=menu.txt>,"
         "<#include src=menu.txt srcenc=koi dstenc=dos>,<#include src=menu.txt>",
         "\xe0\xc0x,\xc1\xe1x,\xa0\x80x,\xc1\xe1x"},
        {"missing_after_repeats", "<#include src=b.htm><#include src=b.htm><#include src=c.htm>",
         "bb",
         "Error detected.|Macros: $DIR/c.htm|File: $DIR/page.htm|Line: 1; Column: 61|"
         "Can't open include file \"$DIR/c.htm\""},
    });
}

// The page's list of files read names each file once, in the order first read, whatever names
// and repeats led to it.
TEST_F(IncludeTest, FilesReadListEachFileOnceInOrder)
{
    // From sub/ the two names mean sub/b.htm and b.htm, so this file yields "ABb"; the second has
    // its ".." folded away and is listed under the same path as the page's own b.htm.
    WriteFile("sub/a.htm", "A<#include src=b.htm><#include src=../b.htm>");
    WriteFile("sub/b.htm", "B");
    WriteFile("b.htm", "b");
    WriteFile("page.htm",
              "<#include src=sub/a.htm><#include src=b.htm><#include src=./sub/b.htm>"
              "<#include src=sub/a.htm><#include src=b.htm>");
    CPreprocessor engine;
    const PageResult result = engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
    ASSERT_TRUE(result.m_ok);
    // The five includes give ABb, b, B, ABb and b: a repeat adds output but no new entry to the
    // list.
    EXPECT_EQ(ReadFile("out.htm"), "ABbbBABbb");
    // Names are resolved by their text: "./" stays in the path, so that file is listed twice.
    EXPECT_EQ(result.m_filesRead,
              (std::vector<std::string>{Path("page.htm"), Path("sub/a.htm"), Path("sub/b.htm"),
                                        Path("b.htm"), Path("./sub/b.htm")}));
    // The next page of the same engine starts its list afresh.
    const PageResult again = engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
    EXPECT_EQ(again.m_filesRead, result.m_filesRead);
}

// The same for a page that reads many files: repeats before and after the list grows long, the
// page itself among them.
TEST_F(IncludeTest, FilesReadListOfManyFiles)
{
    std::string page;
    std::vector<std::string> expected{Path("page.htm")};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".htm";
        WriteFile(name, "");
        // The second include is a repeat each time, as i / 2 is never above i: for i = 5 the tags
        // name f5 and f2. The expected list therefore grows by one name a round, to 41 with the
        // page.
        page += "<#include src=" + name + "><#include src=f" + std::to_string(i / 2) + ".htm>";
        expected.push_back(Path(name));
    }
    // The page includes itself at its end. The first pass defines "again", so the second pass
    // skips the whole body; without this guard the includes would nest until the depth limit.
    WriteFile("page.htm", "<#ifndef tag=again><#define again></#define>" + page +
                              "<#include src=page.htm><#endif>");
    CPreprocessor engine;
    const PageResult result = engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
    ASSERT_TRUE(result.m_ok);
    EXPECT_EQ(result.m_filesRead, expected);
}

// One engine running two pages: an include changed between them is read anew by the second.
TEST_F(IncludeTest, IncludeChangedBetweenPagesIsReadAgain)
{
    WriteFile("part.inc", "one");
    // Included twice, so that stale text would show whether it came from the first lookup on a
    // page or from the repeat.
    WriteFile("page.htm", "<#include src=part.inc>,<#include src=part.inc>");
    // The same engine must run both pages: a new one would start without include sites or
    // snapshots of its own to go stale.
    CPreprocessor engine;
    ASSERT_TRUE(engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr).m_ok);
    EXPECT_EQ(ReadFile("out.htm"), "one,one");
    WriteFile("part.inc", "second");
    ASSERT_TRUE(engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr).m_ok);
    EXPECT_EQ(ReadFile("out.htm"), "second,second");
}

// Under another file layer than the system's the cache stands aside: every include is opened and
// read on its own, the input files reused from one to the next starting clean each time.
TEST(IncludeUncachedTest, RepeatedIncludesAreReadOneByOne)
{
    CMemoryFileSystem memory("/site");
    memory.AddFolder("/site/out");
    // Ten bytes longer than kBlockSize, so that the short p.inc read after it would show anything
    // left over in a reused input file.
    const std::string big(kBlockSize + 10, 'q');
    memory.AddFile("/site/p.inc", "\xc1x");
    memory.AddFile("/site/big.inc", big);
    memory.AddFile("/site/page.htm",
                   "<#include src=p.inc>,<#include src=p.inc srcenc=koi>,<#include src=big.inc>,"
                   "<#include src=p.inc>,<#include src=big.inc>,<#include src=p.inc srcenc=koi>");
    // Must be in place before the engine opens a file, and outlives the engine because it is
    // declared first.
    CFileSystemScope scope(memory);
    CPreprocessor engine;
    const PageResult result = engine.ProcessFile("page.htm", "out/page.htm", nullptr);
    ASSERT_TRUE(result.m_ok);
    std::string output;
    ASSERT_TRUE(memory.FindFile("/site/out/page.htm", output));
    // Plain and converted reads of p.inc alternate around the big file: 0xc1 has to come back
    // unchanged after a koi read has made it 0xe0, so no converter may stay with the reused input.
    EXPECT_EQ(output, "\xc1x,\xe0x," + big + ",\xc1x," + big + ",\xe0x");
    EXPECT_EQ(result.m_filesRead,
              (std::vector<std::string>{"/site/page.htm", "/site/p.inc", "/site/big.inc"}));
}

// A "Macros:" line appears where the file's node was pushed before the error was reported, as it
// is not yet marked as a source file. A path that is too long or an input too deep fails before
// that, so the line is absent.
TEST_F(IncludeTest, Errors)
{
    // Each level writes one x before it includes the next. The page takes one of the 256 inputs,
    // which leaves 255 levels and 255 x's; the next push is refused.
    WriteFile("self.htm", "x<#include src=self.htm>");
    ExpectPages({
        {"missing_file", "ab<#include src=missing.htm>", "ab",
         "Error detected.|Macros: $DIR/missing.htm|File: $DIR/page.htm|Line: 1; Column: 29|"
         "Can't open include file \"$DIR/missing.htm\""},
        {"folder_as_file", "<#include src=sub>", "",
         "Error detected.|Macros: $DIR/sub|File: $DIR/page.htm|Line: 1; Column: 19|"
         "Can't open include file \"$DIR/sub\""},
        {"includes_itself", "<#include src=self.htm>", std::string(255, 'x'),
         "Error detected.|File: $DIR/self.htm|Line: 1; Column: 25|"
         "Too deep nesting of macros and included files: more than 256 inputs open"},
        {"path_too_long", "<#include src=" + std::string(5000, 'n') + ">", "",
         "Error detected.|File: $DIR/page.htm|Line: 1; Column: 5016|Path of include file \"" +
             std::string(5000, 'n') + "\" is too long"},
    });
}

TEST_F(IncludeTest, PageThatCannotBeOpened)
{
    // With no source file on the stack yet there is no position to report, hence the "?" and the
    // zeros.
    const enginetest::RunResult result = RunFile("nothere.htm");
    EXPECT_TRUE(result.m_failed);
    EXPECT_EQ(enginetest::OneLine(result.m_error),
              "Error detected.|Macros: $DIR/nothere.htm|File: ?|Line: 0; Column: 0|"
              "Can't open include file \"$DIR/nothere.htm\"");
    // A page that fails to open must not leave an output file behind.
    EXPECT_FALSE(Exists("out.htm"));
}

TEST_F(IncludeTest, DestinationThatCannotBeCreated)
{
    WriteFile("page.htm", "abc");
    CPreprocessor engine;
    engine.ProcessFile(Path("page.htm"), Path("nofolder/out.htm"), nullptr);
    EXPECT_EQ(enginetest::OneLine(Relative(engine.ErrorText())),
              "Error detected.|File: $DIR/page.htm|Line: 1; Column: 1|"
              "Can't open output file \"$DIR/nofolder/out.htm\"");
}

TEST_F(IncludeTest, DestinationPathTooLong)
{
    WriteFile("page.htm", "abc");
    CPreprocessor engine;
    // The message repeats the name as given, without a folder, because no full path could be made
    // of it.
    const std::string name = std::string(5000, 'd');
    engine.ProcessFile(Path("page.htm"), name, nullptr);
    EXPECT_EQ(enginetest::OneLine(Relative(engine.ErrorText())),
              "Error detected.|File: $DIR/page.htm|Line: 1; Column: 1|Path of output file \"" +
                  name + "\" is too long");
}

}  // namespace

TEST_F(IncludeTest, TheFileBeingWrittenIsRefusedUnderAnyName)
{
    // A symbolic link and a hard link to the destination: reading either would feed the output
    // back into itself without end.
    WriteFile("out.htm", "old result");
    std::filesystem::create_symlink(Path("out.htm"), Path("soft.htm"));
    // A hard link needs an existing target, so out.htm is written beforehand. It has no path in
    // common with the output, so only comparing the files themselves, as IsSameFile does, can find
    // it.
    std::filesystem::create_hard_link(Path("out.htm"), Path("hard.htm"));
    for (const char* name : {"soft.htm", "hard.htm"}) {
        const enginetest::RunResult result = Run(std::string("a<#include src=") + name + ">b");
        EXPECT_TRUE(result.m_failed) << name;
        // What came before the tag is written, and the failure stops the page before "b".
        EXPECT_EQ(result.m_output, "a") << name;
        EXPECT_NE(result.m_error.find("Can't include the file being written \"$DIR/" +
                                      std::string(name) + "\""),
                  std::string::npos)
            << name << ": " << result.m_error;
    }
}
