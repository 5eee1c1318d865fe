// Engine run and error reporting: header forms, where the text goes, what a run releases.

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"
#include "services/file_io.h"

namespace {

using enginetest::EngineTest;
using enginetest::Filters;
using enginetest::kAllFilters;
using enginetest::OneLine;
using enginetest::RunResult;

class PreprocessorTest : public EngineTest {};

// A fresh engine, given no settings, runs a page with every filter on.
TEST_F(PreprocessorTest, FreshEngineRunsWithEveryFilter)
{
    WriteFile("page.htm", "a   b<!-- c -->x\r\ny");
    CPreprocessor engine;
    engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
    EXPECT_FALSE(engine.HasFailed());
    EXPECT_EQ(engine.ErrorText(), "");
    EXPECT_EQ(ReadFile("out.htm"), "a bx\ny");
}

TEST_F(PreprocessorTest, HeaderForms)
{
    CPreprocessor none;
    none.Reset();
    none.ReportError("no input %i %s", 7, "x");
    EXPECT_EQ(OneLine(none.ErrorText()), "Error detected.|no input 7 x");

    CPreprocessor file;
    Feed(file, "abc");
    file.ReadChar();
    file.ReportError("in file");
    EXPECT_EQ(OneLine(Relative(file.ErrorText())),
              "Error detected.|File: $DIR/feed.htm|Line: 1; Column: 2|in file");

    CPreprocessor text;
    Feed(text, "abc", "text.htm");
    text.ReadChar();
    text.ReadChar();
    text.PushText("value", NodeKind::ParamText, "item");
    text.PushText("body", NodeKind::MacroText, "inner");
    text.ReportError("in text");
    EXPECT_EQ(OneLine(Relative(text.ErrorText())),
              "Error detected.|Macros: inner|File: $DIR/text.htm|Line: 1; Column: 3|in text");

    CPreprocessor orphan;
    orphan.Reset();
    orphan.PushText("x", NodeKind::ParamText, "item");
    orphan.ReportError("no file");
    EXPECT_EQ(OneLine(orphan.ErrorText()),
              "Error detected.|Macros: item|File: ?|Line: 0; Column: 0|no file");
}

TEST_F(PreprocessorTest, ErrorInNestedMacroNamesInnerMacro)
{
    const enginetest::RunResult result =
        Run("<#define in><#else></#define><#define out>[<in>]</#define>\n <out>");
    EXPECT_EQ(OneLine(result.m_error),
              "Error detected.|Macros: in|File: $DIR/page.htm|Line: 2; Column: 7|Unexpected #else");
    EXPECT_EQ(result.m_output, "\n [");
}

TEST_F(PreprocessorTest, ErrorGoesToProgressLog)
{
    WriteFile("page.htm", "<#endif>");
    CPreprocessor engine;
    enginetest::CRecordingMessages messages;
    engine.SetMessageSink(&messages);
    enginetest::CRecordingProgress progress;
    engine.ProcessFile(Path("page.htm"), Path("out.htm"), &progress);
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_EQ(
        Relative(progress.m_errors),
        "Error detected.\r\nFile: $DIR/page.htm\r\nLine: 1; Column: 9\r\nUnexpected #endif\r\n");
    EXPECT_TRUE(messages.m_shown.empty());
    EXPECT_TRUE(progress.m_log.empty());
}

TEST_F(PreprocessorTest, ErrorGoesToMessageSinkWithoutProgress)
{
    WriteFile("page.htm", "<#endif>");
    CPreprocessor engine;
    enginetest::CRecordingMessages messages;
    engine.SetMessageSink(&messages);
    engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
    ASSERT_EQ(messages.m_shown.size(), 1u);
    EXPECT_EQ(Relative(messages.m_shown[0]),
              "Error detected.\r\nFile: $DIR/page.htm\r\nLine: 1; Column: 9\r\nUnexpected #endif");
}

TEST_F(PreprocessorTest, ErrorWithoutAnySinkIsKept)
{
    WriteFile("page.htm", "ok<#endif>");
    CPreprocessor engine;
    engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_NE(engine.ErrorText().find("Unexpected #endif"), std::string::npos);
    EXPECT_EQ(ReadFile("out.htm"), "ok");
}

TEST_F(PreprocessorTest, ErrorStopsTheRunAndKeepsItsInputsUntilTheEnd)
{
    CPreprocessor engine;
    Feed(engine, "abc");
    engine.PushText("x", NodeKind::MacroText);
    engine.ReportError("stop");
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_TRUE(engine.IsAtEnd());
    // Callers up the stack may still hold the table and the inputs: they stay until the run ends.
    EXPECT_NE(engine.Macros(), nullptr);
    EXPECT_EQ(engine.InputDepth(), 2);
    EXPECT_EQ(engine.ReadChar(), 0);
    EXPECT_EQ(engine.ErrorText().find("Out of file"), std::string::npos);
    engine.CloseAll();
    EXPECT_EQ(engine.Macros(), nullptr);
    EXPECT_EQ(engine.TopInput(), nullptr);
    EXPECT_EQ(engine.InputDepth(), 0);
}

TEST_F(PreprocessorTest, FailedRunReleasesEverythingAndReportsOnce)
{
    WriteFile("inc.htm", "<m>");
    WriteFile("page.htm", "a<#define m><#endif></#define><#include src=inc.htm>b");
    CPreprocessor engine;
    enginetest::CRecordingProgress progress;
    const PageResult result = engine.ProcessFile(Path("page.htm"), Path("out.htm"), &progress);
    EXPECT_FALSE(result.m_ok);
    EXPECT_EQ(engine.Macros(), nullptr);
    EXPECT_EQ(engine.TopInput(), nullptr);
    EXPECT_FALSE(engine.HasOutput());
    EXPECT_EQ(progress.m_errors, FormatClassic(result.m_error) + "\r\n");
    EXPECT_EQ(ReadFile("out.htm"), "a");
}

TEST_F(PreprocessorTest, RunLeavesNothingBehind)
{
    const enginetest::RunResult result = Run("<#define m>open body");
    EXPECT_FALSE(result.m_failed);
    CPreprocessor engine;
    WriteFile("page.htm", "<#define m>x</#define><#ifdef tag=m>a");
    engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
    EXPECT_EQ(engine.Macros(), nullptr);
    EXPECT_EQ(engine.TopInput(), nullptr);
    EXPECT_EQ(engine.HasOutput(), false);
    EXPECT_EQ(engine.IsCapturing(), false);
    EXPECT_EQ(ReadFile("out.htm"), "a");
}

TEST_F(PreprocessorTest, FailedOpenGivesTheStackAndTheSystemsReason)
{
    WriteFile("page.htm", "ab\n<#define m><#include src=gone.htm></#define>x<m>");
    CPreprocessor engine;
    const PageResult result = engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
    ASSERT_FALSE(result.m_ok);
    const Diagnostic& diag = result.m_error;
    EXPECT_EQ(diag.m_message, "Can't open include file \"" + Path("gone.htm") + "\"");
    EXPECT_EQ(diag.m_reason, "No such file or directory");
    ASSERT_EQ(diag.m_stack.size(), 3u);
    EXPECT_EQ(diag.m_stack[0].m_kind, InputKind::OpeningFile);
    EXPECT_EQ(diag.m_stack[0].m_name, Path("gone.htm"));
    EXPECT_EQ(diag.m_stack[1].m_kind, InputKind::Macro);
    EXPECT_EQ(diag.m_stack[1].m_name, "m");
    EXPECT_EQ(diag.m_stack[2].m_kind, InputKind::File);
    EXPECT_EQ(diag.m_stack[2].m_line, 2);
    EXPECT_EQ(diag.NearestFile(), &diag.m_stack[2]);
    EXPECT_EQ(Relative(FormatClassic(diag)),
              "Error detected.\r\nMacros: $DIR/gone.htm\r\nFile: $DIR/page.htm\r\nLine: 2; "
              "Column: 49\r\nCan't open include file \"$DIR/gone.htm\"");
    EXPECT_EQ(result.m_filesRead, std::vector<std::string>{Path("page.htm")});
}

TEST_F(PreprocessorTest, PageWithoutTagsIsCopied)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        if (i != '<') bytes += static_cast<char>(i);
    }
    EXPECT_EQ(Run(bytes).m_output, bytes);
}

// Plain text is copied straight from the file's buffer up to the next '<'; the cases put tags, line
// ends and runs of white space across the end of the first buffer block and into macro bodies.
TEST_F(PreprocessorTest, PlainTextAroundTagsAndBlockEnds)
{
    const std::size_t block = kBlockSize;
    const std::string fill(block - 6, 'a');
    ExpectPages({
        {"tag across the block end", fill + "<b class=x>c", fill + "<b class=x>c"},
        {"CR LF across the block end",
         std::string(block - 1, 'a') + "\r\nb",
         std::string(block - 1, 'a') + "\nb",
         "",
         {true, false, false}},
        {"white space across the block end",
         std::string(block - 2, 'a') + "  \t  b",
         std::string(block - 2, 'a') + " b",
         "",
         {false, false, true}},
        {"directive after the block end", fill + "xyz<#calc exp=2*3>!", fill + "xyz6!"},
        {"comment across the block end", fill + "<!-- note --> d", fill + " d", "", kAllFilters},
        {"macro body", "<#define m>x  y\r\n</#define>[<m>]", "[x y\n]", "", kAllFilters},
        {"macro body with a tag", "<#define m>x<i>y</#define><m><m>", "x<i>yx<i>y"},
        {"suppressed text", "<#ifdef tag=zz>hidden text<#else>shown</#if>", "shown"},
        {"error position after long text", std::string(70000, 'a') + "\r\nab<#endif>",
         std::string(70000, 'a') + "\nab",
         "Error detected.|File: $DIR/page.htm|Line: 2; Column: 11|Unexpected #endif", kAllFilters},
    });
}

// Ordinary tags are text to the filters: a long page of them between directives, shifted byte by
// byte across the reader's buffer end, comes out as the byte rules filter it, and an error after
// it names the line and column counted through all of them.
TEST_F(PreprocessorTest, OrdinaryTagsAreTextUpToTheNextDirective)
{
    struct Piece {
        const char* m_page;
        const char* m_output;  // before the filters
    };
    static const Piece kPieces[] = {
        {"<p>", "<p>"},
        {"</td>", "</td>"},
        {"<a href=\"x.htm\">", "<a href=\"x.htm\">"},
        {"<b\r\n>", "<b\r\n>"},
        {"< p>", "< p>"},
        {"<\"q\">", "<\"q\">"},
        {"<(b)>", "<(b)>"},
        {"<=>", "<=>"},
        {"<td class=num>", "<td class=num>"},
        {"<br/>", "<br/>"},
        {"<i<b>", "<i<b>"},
        {"<i<#calc exp=2>", "<i2"},
        {"<#calc exp=1>x", "1x"},
        {"word", "word"},
        {" ", " "},
        {"\r\n", "\r\n"},
        {"\t  ", "\t  "},
        {"\x01", "\x01"},
        {"-->", "-->"},
        {"\r\n  ", "\r\n  "},
    };
    std::mt19937 random(3);
    std::string body;
    std::string written;
    while (body.size() < kBlockSize + 3000) {
        const Piece& piece = kPieces[random() % std::size(kPieces)];
        body += piece.m_page;
        written += piece.m_output;
    }
    const Filters settings[] = {enginetest::kNoFilters, {true, false, true}};
    for (std::size_t shift = 0; shift < 24; ++shift) {
        const std::string lead = std::string(shift, 'a');
        const std::string text = lead + body + "\r\nab";
        std::size_t line = 1;
        for (const char c : text) line += c == '\n';
        const std::size_t column = text.size() - text.find_last_of("\r\n");
        const std::string error =
            "Error detected.|File: $DIR/page.htm|Line: " + std::to_string(line) +
            "; Column: " + std::to_string(column + 8) + "|Unexpected #endif";
        for (const Filters& filters : settings) {
            int pending = -1;
            const RunResult result = Run(text + "<#endif>", filters);
            ASSERT_EQ(result.m_output,
                      enginetest::FilterSlowly(lead + written + "\r\nab", filters.m_killCR,
                                               filters.m_killSpaces, pending))
                << "shift " << shift;
            ASSERT_EQ(OneLine(result.m_error), error) << "shift " << shift;
        }
    }
}

// The tags of a 64-byte block are taken as text together when each begins with a plain word
// that ends in the block and no macro has a name such a word could be: each shape below, after
// ordinary tags, at every place of a block, with and without a macro defined before it.
TEST_F(PreprocessorTest, TagsAtEveryPlaceOfABlock)
{
    struct Shape {
        const char* m_page;
        const char* m_output;
        const char* m_defined;  // the output once m1 is a macro
    };
    static const Shape kShapes[] = {
        {"<b>x", "<b>x", "<b>x"},
        {"<abcdefghijklmnopq>", "<abcdefghijklmnopq>", "<abcdefghijklmnopq>"},
        {"<#ifdef tag=zz>h</#if>", "", ""},
        {"<#ifndef tag=zz>s</#if>", "s", "s"},
        {"<#ifndef tag=zz>s<b>t</b></#if>", "s<b>t</b>", "s<b>t</b>"},
        {"</b></#", "</b></#", "</b></#"},
        {"<!-- c -->", "<!-- c -->", "<!-- c -->"},
        {"<!x>", "<!x>", "<!x>"},
        {"<m1>", "<m1>", "M"},
        {"<m1x><M1>", "<m1x><M1>", "<m1x>M"},
        {"<#calc exp=1>", "1", "1"},
        {"<b<i>", "<b<i>", "<b<i>"},
    };
    std::string tags;  // long enough that the shape's block is never the page's last one
    for (int i = 0; i < 6; ++i) tags += "<p><td><a href=x>";
    for (const bool defined : {false, true}) {
        const std::string define = defined ? "<#define m1>M</#define>" : "";
        for (const Shape& shape : kShapes) {
            for (std::size_t pad = 0; pad < 80; ++pad) {
                const std::string lead = std::string(pad, 'a') + tags;
                const std::string page = define + lead + shape.m_page + tags + "z";
                const std::string expected =
                    lead + (defined ? shape.m_defined : shape.m_output) + tags + "z";
                ASSERT_EQ(Run(page).m_output, expected)
                    << shape.m_page << " after " << pad << (defined ? ", m1 defined" : "");
            }
        }
    }
}

// Macro bodies and parameter values are copied up to their next directive at once, and a source
// read to its end gives way to the one below it in the same copy.
TEST_F(PreprocessorTest, TextSourcesCopiedUpToTheirDirectives)
{
    ExpectPages({
        {"tags around a parameter", "<#define m a><b><a></b></#define>[<m x>][<m y>]",
         "[<b>x</b>][<b>y</b>]", "", kAllFilters},
        {"empty body", "<#define e></#define>a<e>b", "ab", "", kAllFilters},
        {"parameter first and last", "<#define m a><a>-<a></#define><m 'q'>", "q-q", "",
         kAllFilters},
        {"macro in a body", "<#define x1><i>in</i></#define><#define o><p><x1></p></#define><o>",
         "<p><i>in</i></p>", "", kAllFilters},
        {"held-back space across sources", "<#define sp> x </#define>a<sp> <sp>b", "a x x b", "",
         kAllFilters},
        {"macro in a value", "<#define m a><td class=n><a></td></#define><m '<m 1>'>",
         "<td class=n><td class=n>1</td></td>", "", kAllFilters},
    });
}

TEST_F(PreprocessorTest, ExistingDestinationIsEmptied)
{
    WriteFile("out.htm", "old old old old");
    EXPECT_EQ(Run("new").m_output, "new");
}

TEST_F(PreprocessorTest, ResetRegistersOnTopOfTable)
{
    CPreprocessor engine;
    engine.DefineMacro("mine", {}, {});
    engine.UnreadChar('q');
    engine.Reset();
    EXPECT_EQ(engine.Macros()->m_name, "#undef");
    int count = 0;
    const CMacroNode* last = nullptr;
    for (const CMacroNode* node = engine.Macros(); node != nullptr; node = node->Next()) {
        ++count;
        last = node;
    }
    EXPECT_EQ(count, 18);
    EXPECT_EQ(last->m_name, "mine");
    engine.PushText("z", NodeKind::MacroText);
    EXPECT_EQ(engine.ReadChar(), 'q');  // the character given back before Reset
}

// What a run of a page gave, as text: its result and what it wrote.
std::string RunSummary(const PageResult& result, const std::string& written)
{
    std::string text = std::string(result.m_ok ? "ok" : "failed") + " read " +
                       std::to_string(result.m_bytesRead) + " wrote " +
                       std::to_string(result.m_bytesWritten) + "\n";
    if (!result.m_ok) text += FormatClassic(result.m_error) + "\n";
    for (const Diagnostic& warning : result.m_warnings) text += FormatClassic(warning) + "\n";
    for (const std::string& file : result.m_filesRead) text += "read " + file + "\n";
    for (const std::string& file : result.m_filesNotRead) text += "not read " + file + "\n";
    return text + "[" + written + "]";
}

// An engine that ran a page before, whatever state that page left it in, runs the next page as
// a fresh engine does.
TEST_F(PreprocessorTest, OneEngineRunsEachPageAsAFreshOneWould)
{
    const char* const pages[] = {
        "plain <b>text</b>",
        "<#define m>M</#define><m> <#include src=inc.htm>",
        "<m> <#ifdef tag=m>defined<#else>none<#endif>",
        "<#undef tag=#include><#include src=inc.htm>",
        "<#undef tag=#else><#ifdef tag=x>a<#else>b<#endif>",  // a built-in entry taken away
        "<#undef tag=#undef><#undef tag=#calc>",
        "<#define p>x</#define><p>",         // a warning: the name of an HTML element
        "text <#ifdef tag=x",                // ends inside a tag
        "text <b",                           // the same, in a plain tag
        "<#define d>open body",              // an open definition
        "<#ifdef tag=none>a<#else>b",        // an open block
        "<!-- open comment",                 // an open comment
        "<#include src=missing.htm> after",  // an error
        "<#calc exp=\"1/0\"> <#imgwid src=missing.gif>",
        "<#else x>",  // errors just after a tag's name
        "<#endif x>",
        "<#undef tag=nothing> after",
        "<#ifequ text1=a text2",
        "<m p1=\"open",
        "<#include nosuch=1>",  // an unknown parameter's name read, the '=' given back
        "<#ifequ text1=a bogus=b>",
    };
    WriteFile("inc.htm", "[inc]");
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        WriteFile("page" + std::to_string(i) + ".htm", pages[i]);
    }
    const auto page = [&](std::size_t i) { return Path("page" + std::to_string(i) + ".htm"); };
    std::vector<std::string> single(std::size(pages));
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        CPreprocessor fresh;
        const PageResult result = fresh.ProcessFile(page(i), Path("alone.htm"), nullptr);
        single[i] = RunSummary(result, ReadFile("alone.htm"));
    }
    // One engine through all the pages, forwards then backwards: what a page leaves (its table
    // kept or taken apart) reaches more than the next page only.
    CPreprocessor through;
    for (std::size_t step = 0; step < 2 * std::size(pages); ++step) {
        const std::size_t i = step < std::size(pages) ? step : 2 * std::size(pages) - 1 - step;
        const PageResult result = through.ProcessFile(page(i), Path("alone.htm"), nullptr);
        EXPECT_EQ(RunSummary(result, ReadFile("alone.htm")), single[i]) << "step " << step;
    }
    for (std::size_t second = 0; second < std::size(pages); ++second) {
        CPreprocessor fresh;
        const PageResult alone = fresh.ProcessFile(page(second), Path("alone.htm"), nullptr);
        const std::string expected = RunSummary(alone, ReadFile("alone.htm"));
        for (std::size_t first = 0; first < std::size(pages); ++first) {
            CPreprocessor engine;
            engine.ProcessFile(page(first), Path("first.htm"), nullptr);
            const PageResult after = engine.ProcessFile(page(second), Path("alone.htm"), nullptr);
            EXPECT_EQ(RunSummary(after, ReadFile("alone.htm")), expected)
                << "page " << second << " after page " << first;
        }
    }
}

}  // namespace
