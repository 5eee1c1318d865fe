// Warnings: each fires at the place that lets the author fix it, once, without changing the output;
// none fires on ordinary pages; with fatal warnings the first one ends the run.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"

namespace {

using enginetest::EngineTest;
using enginetest::kNoFilters;

// Runs a page through a fresh preprocessor and flattens the result into plain strings, so that a
// test can compare a whole run with literal text. RunPage is the way in: it writes the page into
// the fixture's folder, processes it and fills an Outcome, using Place for the short form of a
// diagnostic and Stack for its chain of inputs. Other files that a page includes must be written
// before RunPage is called.
class WarningsTest : public EngineTest {
protected:
    // What one run left behind. The entries of m_warnings and m_stacks stand in the same order, so
    // the second entry of one belongs to the second of the other. m_error stays empty unless
    // m_failed is set.
    struct Outcome {
        std::string m_output;
        std::string m_warnings;  // "path:line:col message" per warning, joined by " | "
        bool m_failed = false;
        std::string m_error;   // the same for the error, when the run failed
        std::string m_stacks;  // each warning's whole input stack, top first, joined by " | "
    };

    // "inc.htm:1:1 < macro m < page.htm:2:4", file names relative to the folder.
    std::string Stack(const Diagnostic& diag) const
    {
        // Frames are taken in the order of m_stack and joined with " < ". Only a File frame adds a
        // line and a column; the other kinds add a word for the kind and the name.
        std::string text;
        for (const InputFrame& frame : diag.m_stack) {
            if (!text.empty()) text += " < ";
            switch (frame.m_kind) {
                case InputKind::File:
                    // Keeps what follows the last slash. With no slash in the name, rfind gives
                    // npos, and npos + 1 wraps to 0, so the whole name is kept.
                    text += frame.m_name.substr(frame.m_name.rfind('/') + 1) + ":" +
                            std::to_string(frame.m_line) + ":" + std::to_string(frame.m_column);
                    break;
                case InputKind::Macro:
                    text += "macro " + frame.m_name;
                    break;
                case InputKind::Parameter:
                    text += "parameter " + frame.m_name;
                    break;
                case InputKind::OpeningFile:
                    text += "opening " + frame.m_name;
                    break;
            }
        }
        return text;
    }

    std::string Place(const Diagnostic& diag) const
    {
        // A warning raised inside a macro has a macro frame on top, which carries no place to
        // print. The nearest file below it does: for the stack "macro m < page.htm:3:5" the place
        // is page.htm:3:5. Without a file in the stack the message stands alone.
        const InputFrame* file = diag.NearestFile();
        if (file == nullptr) return diag.m_message;
        return Relative(file->m_name) + ":" + std::to_string(file->m_line) + ":" +
               std::to_string(file->m_column) + " " + diag.m_message;
    }

    // A new engine is made for each call, so macros defined by one page cannot reach the next one.
    // page.htm is overwritten by the next call, while files such as inc.txt stay for the whole
    // loop of a test.
    Outcome RunPage(const std::string& page, bool fatal = false)
    {
        WriteFile("page.htm", page);
        CPreprocessor engine;
        // With the three filters off, the expected outputs can spell out comments, blanks and line
        // breaks as the page has them.
        engine.SetFilters(OutputFilters{false, false, false});
        engine.SetFatalWarnings(fatal);
        // The sink only gives the engine somewhere to send its messages; nothing here reads it.
        // The warnings and the error are taken from the result instead.
        enginetest::CRecordingMessages messages;
        engine.SetMessageSink(&messages);
        const PageResult result = engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
        Outcome outcome;
        // Read whether or not the run succeeded: the fatal test checks how much had been written
        // when the run stopped.
        outcome.m_output = ReadFile("out.htm");
        outcome.m_failed = !result.m_ok;
        if (!result.m_ok) outcome.m_error = Place(result.m_error);
        for (const Diagnostic& warning : result.m_warnings) {
            // A non-fatal check, so a wrong severity is reported and the warning still goes into
            // the strings compared later.
            EXPECT_EQ(warning.m_severity, Severity::Warning);
            if (!outcome.m_warnings.empty()) outcome.m_warnings += " | ";
            outcome.m_warnings += Place(warning);
            if (!outcome.m_stacks.empty()) outcome.m_stacks += " | ";
            outcome.m_stacks += Stack(warning);
        }
        return outcome;
    }
};

// Lines and columns count from 1, and a tab is one column: in "a\n\t<#incldue src=x>" the tag is
// at 2:2. None of these warnings stops the run, so the output is checked along with the text.
TEST_F(WarningsTest, EachWarningAtItsPlace)
{
    // Warnings are listed in the order they are raised, not by position. In the "</#endfi>" case
    // the closer at 1:20 comes before the block at 1:1, because the open block is noticed only
    // when the page ends. A tag=none block is skipped and a tag=#calc block is active, which is
    // how the cases choose a branch. For a macro body the place is just after the use: <m> fills
    // columns 1 to 3, so the two uses report 2:4 and 2:7.
    const struct {
        const char* name;
        std::string page;
        std::string output;
        std::string warnings;
    } cases[] = {
        {"an unterminated define loses the rest", "a\n <#define box x>b<p>", "a\n ",
         "$DIR/page.htm:2:2 unterminated #define of 'box': the input ends before its </#define>, "
         "and everything after this tag is lost"},
        {"a #define tag the input ends in", "a <#define box x", "a ",
         "$DIR/page.htm:1:3 unterminated #define of 'box': the input ends before its </#define>, "
         "and everything after this tag is lost"},
        {"an unterminated block, at its opening tag", "x<#ifdef tag=none>y<#else>z", "xz",
         "$DIR/page.htm:1:2 unterminated conditional block: the page ends inside the block this "
         "tag opens, before its #endif"},
        {"each open block is named", "<#ifequ text1=a text2=a>\n<#ifnequ text1=a>z", "\nz",
         "$DIR/page.htm:1:1 unterminated conditional block: the page ends inside the block this "
         "tag opens, before its #endif | $DIR/page.htm:2:1 unterminated conditional block: the "
         "page ends inside the block this tag opens, before its #endif"},
        {"an unterminated comment, where it began", "ab <!-- c <!-- d --> e",
         "ab <!-- c <!-- d --> e",
         "$DIR/page.htm:1:4 unterminated comment: the page ends inside the comment that begins "
         "here"},
        {"an unknown directive is written as text", "a\n\t<#incldue src=x>",
         "a\n\t<#incldue src=x>",
         "$DIR/page.htm:2:2 unknown directive '#incldue': no directive or macro has this name, so "
         "the tag is written as text"},
        {"an unknown closer", "<#ifdef tag=#calc>a</#endfi>", "a</#endfi>",
         "$DIR/page.htm:1:20 unknown directive '/#endfi': no directive or macro has this name, so "
         "the tag is written as text | $DIR/page.htm:1:1 unterminated conditional block: the page "
         "ends inside the block this tag opens, before its #endif"},
        {"an unknown code page", "<#include src=inc.txt srcenc=koi8-r>", "i",
         "$DIR/page.htm:1:1 unknown code page 'koi8-r' for srcenc: Windows-1251 is used (the "
         "names known are dos, koi, mac and iso)"},
        {"a calc that cannot be evaluated", "= <#calc exp=\"2+\">", "= 0",
         "$DIR/page.htm:1:3 #calc: the expression '2+' cannot be evaluated (an operand is "
         "missing): 0 is written"},
        {"an empty calc", "<#calc>", "0",
         "$DIR/page.htm:1:1 #calc: the expression '' cannot be evaluated (the expression is "
         "empty): 0 is written"},
        {"a long expression is named by its beginning",
         "<#calc exp=\"" + std::string(70, '(') + "\">", "0",
         "$DIR/page.htm:1:1 #calc: the expression '" + std::string(60, '(') +
             "...' cannot be evaluated (an operand is missing): 0 is written"},
        {"an infinite calc", "<#calc exp=1/0>", "inf",
         "$DIR/page.htm:1:1 #calc: the result of '1/0' is infinite"},
        {"an image of no known kind", "<#imgwid src=inc.txt>", "0",
         "$DIR/page.htm:1:1 #imgwid: no size is known for 'inc.txt' (not a GIF, BMP or JPEG image, "
         "or one cut short): 0 is written"},
        {"text of an active block inside a skipped one",
         "<#ifdef tag=none>A\n<#ifdef tag=#calc>B<#endif><#endif>", "B",
         "$DIR/page.htm:2:1 this branch writes text although an enclosing conditional block is "
         "skipped: only the innermost block decides"},
        {"at the #else that switches it on",
         "<#ifdef tag=none><#ifdef tag=none> <#else>D<#endif><#endif>", "D",
         "$DIR/page.htm:1:36 this branch writes text although an enclosing conditional block is "
         "skipped: only the innermost block decides"},
        {"a macro named like an HTML element", "<#define Title>T</#define><title>", "T",
         "$DIR/page.htm:1:1 #define of 'Title', the name of an HTML element: every <Title> tag "
         "after it becomes this macro"},
        {"a tag carried out inside a comment", "<!-- <\"<#calc exp=6*7>\"> -->",
         "<!-- <\"42\"> -->",
         "$DIR/page.htm:1:8 '#calc' is carried out although it stands in a comment: it is nested "
         "in the first word of a tag there"},
        {"in a macro body: where the macro is used", "<#define m><#nope></#define>\n<m><m>",
         "\n<#nope><#nope>",
         "$DIR/page.htm:2:4 unknown directive '#nope': no directive or macro has this name, so "
         "the tag is written as text | $DIR/page.htm:2:7 unknown directive '#nope': no directive "
         "or macro has this name, so the tag is written as text"},
    };
    // Serves two cases: the include with an unknown code page writes its "i", and #imgwid finds
    // one byte that is no image and writes 0.
    WriteFile("inc.txt", "i");
    for (const auto& c : cases) {
        const Outcome outcome = RunPage(c.page);
        EXPECT_FALSE(outcome.m_failed) << c.name;
        EXPECT_EQ(outcome.m_output, c.output) << c.name;
        EXPECT_EQ(Relative(outcome.m_warnings), c.warnings) << c.name;
    }
}

// The element names are matched without regard to case, whole, from either end of the list.
TEST_F(WarningsTest, MacroNamedLikeAnElement)
{
    // The names that must not match sit close to ones that do: "h7" beside h6, "abb" as the
    // beginning of abbr, "wbrx" and "blockquotes" with a letter too many. "zz", "\xC0" and "_a"
    // start outside or at the edge of the range of names, so a lookup must cope with finding
    // nothing there.
    const struct {
        const char* name;
        bool element;
    } cases[] = {
        {"a", true},
        {"wbr", true},
        {"A", true},
        {"BlockQuote", true},
        {"FIGCAPTION", true},
        {"h6", true},
        {"tT", true},
        {"h7", false},
        {"abb", false},
        {"blockquotes", false},
        {"figcaption2", false},
        {"wbrx", false},
        {"zz", false},
        {"\xC0", false},
        {"_a", false},
    };
    for (const auto& c : cases) {
        // The macro is defined but not used, so the warning has to come from the definition
        // itself.
        const std::string page = std::string("<#define ") + c.name + ">x</#define>";
        const std::string warnings = Relative(RunPage(page).m_warnings);
        // Looks for this one phrase instead of comparing the whole text; the full wording is
        // checked in EachWarningAtItsPlace.
        EXPECT_EQ(warnings.find("the name of an HTML element") != std::string::npos, c.element)
            << c.name << ": " << warnings;
    }
}

// Pages that come close to a warning without earning one, so a check that becomes too eager shows
// up here.
TEST_F(WarningsTest, NoneOnOrdinaryPages)
{
    // In the third page an active block stands inside a skipped one but writes only blanks and
    // line breaks, which does not count as text. In the fourth the outer block is active, so the
    // inner #else may write Y. The unknown #nope is silent in a macro that is not used and inside
    // a comment. In the last page the nested #calc is not in the first word of its tag, and <b> is
    // no directive.
    const char* const pages[] = {
        "<p class=x>a</p><!-- c --><#calc exp=1+2 fmt=\"%.2f\">",
        "<#define m a b><a>-<b></#define><m 1 2><#undef tag=m>",
        "<#ifdef tag=none><#ifdef tag=#calc>\n  \n<#endif>B<#else>C<#endif>",
        "<#ifdef tag=#calc><#ifdef tag=none>X<#else>Y<#endif><#endif>",
        "<#include src=inc.txt srcenc=dos dstenc=Win>",
        "<#define pageheader><#nope></#define>",
        "<#define title2>x</#define>",
        "a <!-- <#nope> --> b",
        "<!-- <img alt=\"<#calc>\"> <\"<b>\"> -->",
    };
    WriteFile("inc.txt", "i");
    for (const char* page : pages) {
        EXPECT_EQ(RunPage(page).m_warnings, "") << page;
    }
}

// Where a block, a comment or a definition opened and where an #else stands, with the whole input
// stack as it was then, however the stack changed in between.
TEST_F(WarningsTest, PlacesAcrossInputs)
{
    // The self-including case leaves four blocks open, but they begin at only two places,
    // inc.htm:1:1 and inc.htm:1:84, so two warnings are expected. In the case with a comment and a
    // block, page.htm:1:26 appears twice because two different messages belong to that tag: it is
    // carried out inside a comment, and its block is not closed. In the last case the blanks
    // before <m> raise nothing; the warning comes at the #else in the macro that lets "b" through.
    const struct {
        const char* name;
        std::string page;
        std::string inc;  // inc.htm
        std::string output;
        std::string stacks;
    } cases[] = {
        {"opened in an included file, macros used after it",
         "<#define m><#ifdef tag=#calc>x<#endif></#define><#include src=inc.htm><#else>\n<m><m>",
         "<#ifdef tag=none>", "\nxx", "inc.htm:1:1 < page.htm:1:71"},
        {"opened in a macro used on two lines",
         "<#define open><#ifdef tag=#calc></#define>\n<open>\n <open>", "", "\n\n ",
         "macro open < page.htm:2:7 | macro open < page.htm:3:8"},
        {"a tag begun at the end of a file that includes itself",
         "<#include src=inc.htm>tag=none>C",
         "<#ifndef tag=once><#define once>.</#define><#include src=inc.htm>tag=none>A<#else>B"
         "<#ifdef ",
         "BB", "inc.htm:1:1 < page.htm:1:23 | inc.htm:1:84 < page.htm:1:23"},
        {"a tag begun at the end of an included file", "a<#include src=inc.htm>tag=none>C",
         "b<#ifdef ", "ab", "inc.htm:1:2"},
        {"a comment opened in an included file, a block opened in it after",
         "<#include src=inc.htm> <\"<#ifdef tag=#calc>\">", "<!-- a", "<!-- a <\"\">",
         "page.htm:1:26 | page.htm:1:26 | inc.htm:1:1 < page.htm:1:23"},
        {"a definition opened in an included file, a comment in it after",
         "<#include src=inc.htm><!-- c -->", "<#define d>x", "", "inc.htm:1:1 < page.htm:1:23"},
        {"the leak at the #else, in a macro",
         "<#define m><#ifdef tag=none>a<#else>b<#endif></#define><#ifdef tag=none>\n"
         "<#ifdef tag=none><#else>\n <m>",
         "", "\n b", "macro m < page.htm:3:5 | page.htm:1:56 | page.htm:2:1"},
    };
    for (const auto& c : cases) {
        // Rewritten for each case, even with empty text, so no case can pick up the include of the
        // one before.
        WriteFile("inc.htm", c.inc);
        const Outcome outcome = RunPage(c.page);
        EXPECT_FALSE(outcome.m_failed) << c.name;
        EXPECT_EQ(outcome.m_output, c.output) << c.name;
        // The stacks hold no message text, so a failure also prints the warnings to show which
        // ones were raised.
        EXPECT_EQ(outcome.m_stacks, c.stacks) << c.name << ": " << Relative(outcome.m_warnings);
    }
}

// The two includes reach the tag through different stacks, yet the file, line, column and message
// are the same, so one warning is enough. The tag itself is still written both times.
TEST_F(WarningsTest, OncePerPlace)
{
    WriteFile("inc.htm", "<#x>");
    const Outcome outcome = RunPage("<#include src=inc.htm><#include src=inc.htm>");
    EXPECT_EQ(outcome.m_output, "<#x><#x>");
    EXPECT_EQ(Relative(outcome.m_warnings),
              "$DIR/inc.htm:1:1 unknown directive '#x': no directive or macro has this name, so "
              "the tag is written as text");
}

// Covers a warning raised in the middle of a page and one raised only when the page has ended.
TEST_F(WarningsTest, FatalWarningEndsTheRun)
{
    const Outcome outcome = RunPage("a\n <#nope x>b", true);
    // The warning becomes the error of the run and is not listed as a warning too. The text before
    // the tag has been written; the tag and the "b" after it have not.
    EXPECT_TRUE(outcome.m_failed);
    EXPECT_EQ(outcome.m_output, "a\n ");
    EXPECT_EQ(outcome.m_warnings, "");
    // At the tag, where the warning would have been, though reading had gone past its name.
    EXPECT_EQ(outcome.m_error,
              "$DIR/page.htm:2:2 unknown directive '#nope': no directive or macro "
              "has this name, so the tag is written as text");

    // The open comment is discovered at the end of the page, when everything has already been
    // written. The output is therefore complete although the run fails, and the error still points
    // back to where the comment began.
    const Outcome atEnd = RunPage("a<!-- b", true);
    EXPECT_TRUE(atEnd.m_failed);
    EXPECT_EQ(atEnd.m_output, "a<!-- b");
    EXPECT_EQ(atEnd.m_error,
              "$DIR/page.htm:1:2 unterminated comment: the page ends inside the "
              "comment that begins here");
}

}  // namespace
