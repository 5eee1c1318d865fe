// Conditional blocks: conditions, the innermost-block rule, closers, depth and every error.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/diagnostic.h"
#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"

namespace {

using enginetest::EngineTest;
using enginetest::FilterSlowly;
using enginetest::OneLine;
using enginetest::PageCase;
using enginetest::RunResult;

class ConditionalsTest : public EngineTest {
protected:
    // Runs `piece` after a first line that ends `within` bytes before the end of the first read
    // block: the piece's output in `output`, and the whole outcome (output, error, each warning
    // with its stack) on one line. The line is written, which puts the end of the output queue's
    // first block near the piece too, or with `skipHead` dropped in a skipped block.
    std::string OutcomeAcrossBoundary(const std::string& piece, std::size_t within,
                                      enginetest::Filters filters, std::string& output,
                                      bool skipHead = false)
    {
        constexpr std::size_t kBlock = 64 * 1024;
        const std::string open = skipHead ? "<#ifdef tag=no>" : "";
        const std::string close = skipHead ? "<#endif>" : "";
        const std::string head(kBlock + within - piece.size() - 2 - open.size() - close.size(),
                               'x');
        WriteFile("page.htm", open + head + close + "\n" + piece);
        CPreprocessor engine;
        engine.SetFilters(OutputFilters{filters.m_killCR, filters.m_killComments,
                                        filters.m_killSpaces, filters.m_htmlAware});
        enginetest::CRecordingMessages messages;
        engine.SetMessageSink(&messages);
        const PageResult result = engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
        const std::string written = ReadFile("out.htm");
        const std::size_t shown = skipHead ? 0 : head.size();
        EXPECT_EQ(written.compare(0, shown, head, 0, shown), 0);
        // The line break after the head, unless the filters hold it back for good.
        const std::size_t from = written.compare(shown, 1, "\n") == 0 ? shown + 1 : shown;
        output = written.substr(std::min(from, written.size()));
        std::string outcome = output + "|" + OneLine(engine.ErrorText());
        for (const Diagnostic& warning : result.m_warnings) {
            outcome += "|" + warning.m_message;
            for (const InputFrame& frame : warning.m_stack) {
                outcome += " " + frame.m_name + ":" + std::to_string(frame.m_line) + ":" +
                           std::to_string(frame.m_column);
            }
        }
        return outcome;
    }
};

std::string PageError(int column, const std::string& message)
{
    return "Error detected.|File: $DIR/page.htm|Line: 1; Column: " + std::to_string(column) + "|" +
           message;
}

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

TEST_F(ConditionalsTest, Conditions)
{
    ExpectPages({
        {"ifequ_ignores_case", "<#ifequ text1=Abc text2=aBC>Y<#else>N<#endif>", "Y"},
        {"ifequ_cyrillic_case", "<#ifequ text1=\xc0\xa8 text2=\xe0\xb8>Y<#endif>", "Y"},
        {"ifequ_differs", "<#ifequ text1=a text2=b>Y<#else>N<#endif>", "N"},
        {"ifequ_whole_text", "<#ifequ text1=ab text2=a>Y<#else>N<#endif>", "N"},
        {"ifnequ_missing_text2", "<#ifnequ text1=a>Y<#endif>", "Y"},
        {"ifnequ_equal", "<#ifnequ a A>Y<#else>N<#endif>", "N"},
        {"ifdef_builtin", "<#ifdef tag=#include>Y<#endif>", "Y"},
        {"ifdef_macro_case", "<#define m>.</#define><#ifdef tag=M>Y<#endif>", "Y"},
        {"ifdef_after_undef", "<#define m>.</#define><#undef tag=m><#ifdef tag=m>Y<#else>N<#endif>",
         "N"},
        {"ifndef_unknown", "<#ifndef tag=zz>Y<#endif>", "Y"},
        {"param_is_not_defined", "<#define m p><#ifdef tag=p>Y<#else>N<#endif></#define><m 1>",
         "N"},
        {"ifequ_on_param",
         "<#define t lang><#ifequ text1=\"<lang>\" text2=en>E<#else>O<#endif></#define>"
         "<t en><t FR>",
         "EO"},
        {"ifequ_on_calc", "<#ifequ text1=\"<#calc exp=2*3>\" text2=6>Y<#endif>", "Y"},
    });
}

TEST_F(ConditionalsTest, InnermostBlockDecides)
{
    ExpectPages({
        {"nested_follow_innermost",
         "<#ifdef tag=none>A<#ifndef tag=none>B<#endif>C<#else>D<#endif>", "BD"},
        {"inner_evaluated_inside_inactive",
         "<#ifdef tag=no>A<#ifdef tag=#calc>B<#else>C<#endif>D<#endif>E", "BE"},
        {"closers_interchangeable",
         "<#ifndef tag=x>a</#if>b<#ifdef tag=x>c</#ifdef>d<#ifnequ text1=a>e</#endif>f"
         "<#ifdef tag=x>g</#ifndef>h",
         "abdefh"},
        {"inactive_runs_nothing",
         "<#ifdef tag=no><#include src=missing.htm><#undef tag=#calc></#define><#calc exp=1>"
         "<#define x><m><#endif>ok",
         "ok"},
        {"suppressed_nested_tag_leaves_its_rest",
         "<#ifdef tag=no><#ifequ text1=\"a<#calc exp=1>\" text2=\"a exp=1>\">X<#endif>Y<#endif>Z",
         "XZ"},
        {"stored_in_body_not_run", "<#define m><#endif><#else></#define>ok", "ok"},
        {"block_opened_in_macro", "<#define open><#ifdef tag=no></#define><open>A<#endif>B", "B"},
        {"open_at_end_of_input", "<#ifdef tag=#calc>abc<#ifdef tag=x>def", "abc"},
        {"comment_tags_not_run", "<#ifdef tag=no><!-- <#endif> -->x<#endif>y", "y"},
    });
}

TEST_F(ConditionalsTest, SkippedBranches)
{
    ExpectPages({
        {"tags_and_directives_dropped",
         "<#ifdef tag=no><m>a<p x=1>b<#nope>c</#define><#define z>d<#ifdef tag=no>e<#endif>f"
         "< #ENDIF>g",
         "g"},
        {"unclosed_tag_before_closer", "<#ifdef tag=no>a<b<#endif>c", "c"},
        {"closer_nested_in_a_first_token", "<#ifdef tag=no><\"<#endif>\">x<#endif>y", "<\"\">x",
         PageError(37, "Unexpected #endif")},
        {"closer_nested_in_a_later_token", "<#ifdef tag=no>a<b c=\"<#endif>\">d<#endif>e", "\">d",
         PageError(42, "Unexpected #endif")},
        {"closer_in_brackets", "<#ifdef tag=no>a<(#endif)>b<#endif>c", "b",
         PageError(36, "Unexpected #endif")},
        {"longer_name_is_no_closer", "<#ifdef tag=no>a</#endifx>b<#endif>c", "c"},
        {"comment_then_closer", "<#ifdef tag=no>a<!--x--><#endif>c", "c"},
        {"in_a_macro_body", "<#define m><#ifdef tag=no>a<b>c<#endif>d</#define><m><m>", "dd"},
        {"parameter_in_a_skipped_branch",
         "<#define m p><#ifdef tag=no><p>a<#else><p><#endif></#define><m 1><m 2>", "12"},
        {"input_ends_in_the_closer", "<#ifdef tag=no>a<#endif", "", "Error detected.|Out of file"},
        {"else_with_param_skipped", "<#ifdef tag=no>a<#else b>c<#endif>", "",
         PageError(26, "Unexpected nameless parameter in macros \"#else\"")},
        {"copy_of_each_closer", "<#ifdef tag=x><#endif><#ifdef tag=x></#if a=b>", "",
         PageError(47, "Unexpected parameter in macros \"/#if\"")},
        {"conditional_in_a_conditional_parameter",
         "<#ifequ text1=\"<#ifdef tag=no>a<#else>b<#endif>\" text2=ab>Y<#else>N<#endif>", "Y"},
    });
}

// A skipped branch whose tags and line breaks straddle the file's read blocks: each piece is put
// at every offset across a block boundary.
TEST_F(ConditionalsTest, SkippedBranchAcrossBlocks)
{
    constexpr std::size_t kBlock = 64 * 1024;
    const std::string open = "<#ifdef tag=no>\n";
    const std::string tail = "y<#endif>z<#else>";
    const struct {
        std::string piece;
        int lineBreaks;  // in the piece; the column then counts from its last one
        std::size_t afterBreak;
    } pieces[] = {
        {"<b>", 0, 0},  {"</b x=1>", 0, 0}, {"<!-- c -->", 0, 0},  {"<p\r\n>", 1, 1},
        {"\r\n", 1, 0}, {"<\"q\">", 0, 0},  {"<#nope a=1>", 0, 0},
    };
    for (const auto& p : pieces) {
        for (std::size_t within = 0; within <= p.piece.size(); ++within) {
            const std::size_t filler = kBlock - open.size() - within;
            const std::string page = open + std::string(filler, 'x') + p.piece + tail;
            const std::size_t column =
                (p.lineBreaks == 0 ? filler + p.piece.size() : p.afterBreak) + tail.size() + 1;
            const RunResult result = Run(page);
            EXPECT_EQ(result.m_output, "z") << p.piece << " at " << within;
            EXPECT_EQ(
                OneLine(result.m_error),
                "Error detected.|File: $DIR/page.htm|Line: " + std::to_string(2 + p.lineBreaks) +
                    "; Column: " + std::to_string(column) + "|Unexpected #else")
                << p.piece << " at " << within;
        }
    }
    // The closer itself across the boundary.
    const std::string closer = "<#endif>";
    for (std::size_t within = 0; within <= closer.size(); ++within) {
        const std::string page =
            open + std::string(kBlock - open.size() - within, 'x') + closer + "y<#endif>";
        const RunResult result = Run(page);
        EXPECT_EQ(result.m_output, "y") << within;
        EXPECT_NE(result.m_error.find("Unexpected #endif"), std::string::npos) << within;
    }
}

// The tags of a block read where they stand whole in the file's buffer, and read across the end
// of a block: each case after a first line that puts the boundary at every byte of it, from
// before its first tag to after its last. Output, error and warnings (place and stack) are the
// same everywhere.
TEST_F(ConditionalsTest, DirectiveTagsWholeOrAcrossBlocks)
{
    const struct {
        const char* m_name;
        std::string m_piece;
        std::string m_output;  // of the piece
    } cases[] = {
        {"ifdef_else", "<#ifdef tag=#calc>a<#else>b<#endif>c", "ac"},
        {"spaces_and_lines",
         "<#ifndef  tag = no\r\n>a</#ifndef >b<#ifdef\r\ntag=\r\nno\r\n>c"
         "<#else\t>d<#endif\r\n>",
         "abd"},
        {"quoted_and_any_case", "<#IFEQU 'x y' (X Y)>s<#Else>t</#IF>", "s"},
        {"named_out_of_order", "<#ifnequ text2=b text1=a>d<#endif>", "d"},
        {"named_twice_last_wins", "<#ifequ text1=a text1=b text2=B>e<#endif>", "e"},
        {"positional_after_named", "<#ifequ text1=a b>f<#else>g<#endif>", "g"},
        {"marker_as_value", "<#ifdef tag==>h<#else>i<#endif>", "i"},
        {"comma_word", "<#ifequ a ,a>j<#else>k<#endif>", "k"},
        {"nul_after_word", std::string("<#ifequ text1=a\0 a>l<#endif>", 28), "l"},
        {"nested_tag_in_value", "<#ifdef tag=<#calc exp=1>>m<#endif>", ""},
        {"leaking_branch", "<#ifdef tag=no><#ifdef tag=#calc>n<#endif><#endif>", "n"},
        {"unterminated", "<#ifdef tag=#calc>o<#else>p", "o"},
        {"empty_quoted", "<#ifdef tag=\"\">q<#endif>", ""},
        {"quoted_marker", "<#ifdef tag=\">\">r<#endif>", ""},
        {"unknown_param", "<#ifdef x=y>", ""},
        {"nameless_param", "<#ifdef a b>", ""},
        {"value_expected", "<#ifequ text1=>", ""},
        {"no_text1", "<#ifequ text2=a>", ""},
        {"else_alone", "<#else>", ""},
        {"second_else", "<#ifdef tag=no><#else><#else>", ""},
        {"endif_alone", "</#endif>", ""},
        {"else_param", "<#ifdef tag=no><#else x>", ""},
        {"too_deep", Repeat("<#ifdef tag=#calc>", 51), ""},
        {"the_same_tags_again",
         Repeat("<#ifdef tag=#calc>a<#else>b</#ifdef><#ifdef tag=x>c<#endif>", 3), "aaa"},
        {"long_tags_again",
         Repeat("<#ifnequ text1=a_rather_long_first_text text2=a_rather_long_second_text>d<#endif>",
                2),
         "dd"},
    };
    for (const auto& c : cases) {
        std::string first;  // the outcome with the boundary before the piece
        for (std::size_t within = 0; within <= c.m_piece.size() + 1; ++within) {
            std::string output;
            const std::string outcome =
                OutcomeAcrossBoundary(c.m_piece, within, enginetest::kNoFilters, output);
            if (within == 0) {
                EXPECT_EQ(output, c.m_output) << c.m_name;
                first = outcome;
            }
            EXPECT_EQ(outcome, first) << c.m_name << " across the boundary at " << within;
        }
    }
}

// Runs of blocks with short branches, read block after block without the main loop in between:
// text, written-back tags, line breaks, white space and the filters' held-back byte inside and
// around them, and every way such a run hands back (a long branch, another tag, a leaking branch,
// a comment, a mistake). Each ends in a closer too many, whose error tells where the run left
// the file. The outcome is the same wherever the read block and the output queue end.
// Each of `first` to `last` bytes of `fill` between `open` and `close`, each text between
// `before` and `after`.
std::string TextsBetween(const std::string& before, const std::string& open, char fill,
                         const std::string& close, const std::string& after, int first, int last)
{
    std::string out;
    for (int n = first; n <= last; ++n) {
        out += before + open + std::string(static_cast<std::size_t>(n), fill) + close + after;
    }
    return out;
}

TEST_F(ConditionalsTest, RunsOfShortBranches)
{
    const std::string yes = "<#ifdef tag=#calc>";
    const std::string no = "<#ifdef tag=no>";
    const std::string end = "<#endif>";
    const std::string words = "a 123456789 b1234567 c12345678 d123456789012345 e";
    const struct {
        const char* m_name;
        const char* m_end;  // line:column of the error at the closer too many, "" for none
        std::string m_piece;
        std::string m_plain;     // output with no filters
        std::string m_filtered;  // with Kill CR, Kill comments and Kill spaces
    } cases[] = {
        {"true_and_false", "8:9",
         Repeat(yes + "<b>word 123</b>" + end + "\r\n" + no + "<b>quick 1</b>" + end + "\r\n", 3),
         Repeat("<b>word 123</b>\r\n\r\n", 3), "<b>word 123</b>\n<b>word 123</b>\n<b>word 123</b>"},
        {"spaces_around_and_inside", "3:75",
         " " + yes + " a \t" + end + " \r\n " + no + " b <#else>\tc " + end + "  \t" + yes + end,
         "  a \t \r\n \tc   \t", "a c"},
        {"breaks_in_tags_and_text", "12:17",
         Repeat(yes + "<p\r\n>x</p\n><br>\r" + end + "\n" + no + "\r\n<i\r>\n" + end, 2),
         Repeat("<p\r\n>x</p\n><br>\r\n", 2), "<p\n>x</p\n><br>\n<p\n>x</p\n><br>"},
        {"words_over_word_boundaries", "2:161", Repeat(yes + words + end + "\t", 2),
         Repeat(words + "\t", 2), words + "\t" + words},
        {"long_branches", "2:383",
         yes + std::string(62, 'y') + end + yes + std::string(64, 'z') + end + no +
             std::string(70, 'n') + end + yes + "<b>" + std::string(70, 'w') + "</b>" + end,
         std::string(62, 'y') + std::string(64, 'z') + "<b>" + std::string(70, 'w') + "</b>",
         std::string(62, 'y') + std::string(64, 'z') + "<b>" + std::string(70, 'w') + "</b>"},
        {"else_and_closers", "4:9",
         Repeat(no + "a<#else>b" + end + "<#ifndef tag=no>c<#Else >d</#if>\r\n", 2), "bc\r\nbc\r\n",
         "bc\nbc"},
        {"nested", "2:165", Repeat(yes + yes + "a" + end + "b" + no + "c" + end + end, 2), "abab",
         "abab"},
        {"leaking_branch", "3:52", no + yes + " n\r\n" + end + end + yes + "m" + end, " n\r\nm",
         "n\nm"},
        {"macro_and_directive_in_branch", "2:108",
         "<#define m>M</#define>" + yes + "<m> <b>x</b><#calc exp=2>" + end + no + "<m>" + end,
         "M <b>x</b>2", "M <b>x</b>2"},
        {"comment_in_branch", "2:107",
         yes + "<!-- c --> x" + end + no + "<!-- d -->" + end + yes + "y" + end, "<!-- c --> xy",
         "xy"},
        {"controls", "2:68",
         yes + std::string("a\0b\x0b\x1f", 5) + end + std::string("\0", 1) + yes + "c" + end,
         std::string("a\0b\x0b\x1f\0c", 7),
         std::string("a\0b\x0b"
                     "c",
                     5)},
        {"tag_written_back_whole", "2:49", yes + "<b<i>x</i<>\"q\"" + end, "<b<i>x</i<>\"q\"",
         "<b<i>x</i<>\"q\""},
        {"tags_alike_written_back", "3:19",
         "<#define bx>X</#define>" + yes + "<b>1<b<2<bx>3<b\t>4</b>5<b>" + end + yes + "<b\r\n>6" +
             end,
         "<b>1<b<2X3<b\t>4</b>5<b><b\r\n>6", "<b>1<b<2X3<b\t>4</b>5<b><b\n>6"},
        {"tag_becomes_a_macro", "2:91",
         yes + "<b>x" + end + "<#define b>B</#define>" + yes + "<b>y" + end, "<b>xBy", "<b>xBy"},
        {"skipped_tags_of_every_kind", "4:80",
         no + "<'q' x><\tb>\r\n<!x><=y>< ><(p)>\n" + end + "|" + no + yes + "a" + end +
             "<!-- c -->b" + end + "|",
         "|a|", "|a|"},
        {"closer_in_a_skipped_comment", "2:78",
         yes + "a" + end + no + "<!-- " + end + " -->x" + end + "y", "ay", "ay"},
        {"open_at_the_end", "", yes + "a" + no + "b", "a", "a"},
        // Branches whose closer's '#' is the 62nd to 65th byte of the text and beyond.
        {"text_to_the_block_end", "2:534",
         TextsBetween(yes, "<i>", 'a', "</i>", end, 53, 57) + no + "<i>" + std::string(55, 'b') +
             "</i>" + end,
         TextsBetween("", "<i>", 'a', "</i>", "", 53, 57),
         TextsBetween("", "<i>", 'a', "</i>", "", 53, 57)},
        // A macro's use, then text with a '#' the 62nd to 66th byte on: the byte loop's test for
        // a '#' ahead, past the classified block and in it.
        {"hash_after_a_tag_not_written_back", "2:574",
         "<#define m>M</#define>" + TextsBetween(yes, "<m>", 'h', "#", end, 58, 62) + yes + "<b>" +
             std::string(60, 'k') + "<m>#" + end,
         TextsBetween("", "M", 'h', "#", "", 58, 62) + "<b>" + std::string(60, 'k') + "M#",
         TextsBetween("", "M", 'h', "#", "", 58, 62) + "<b>" + std::string(60, 'k') + "M#"},
        {"spaces_the_copy_keeps_or_not", "4:87",
         yes + "a  b" + end + yes + " c" + end + "\r\n" + yes + " d e" + end + yes + "f\rg\nh " +
             end + yes + "\ti\tj<b>k l</b>" + end + " " + yes + "m" + end,
         "a  b c\r\n d ef\rg\nh \ti\tj<b>k l</b> m", "a b c\nd efg\nh i\tj<b>k l</b> m"},
    };
    // Each case with no filters and with all three, after a written head and after a skipped
    // one, the read block's end at every byte; and with Kill CR alone and Kill spaces alone
    // after a skipped head, its output then the unfiltered one filtered byte by byte.
    const struct {
        enginetest::Filters m_filters;
        bool m_skipHead;  // the output queue then far from its end
        bool m_everyBoundary;
    } runs[] = {
        {enginetest::kNoFilters, false, true}, {enginetest::kAllFilters, false, true},
        {enginetest::kNoFilters, true, true},  {enginetest::kAllFilters, true, true},
        {{true, false, false}, true, false},   {{false, false, true}, true, false},
    };
    for (const auto& c : cases) {
        const std::string place = c.m_end;
        // After the error, bytes that are never read: the ones before it are then looked at
        // whole blocks at a time, as in the middle of a page.
        const std::string after = place.empty() ? "" : std::string(80, '-');
        const std::string piece = c.m_piece + (place.empty() ? "" : end) + after;
        const std::string error = place.empty()
                                      ? "|unterminated conditional block"
                                      : "|Line: " + place.substr(0, place.find(':')) +
                                            "; Column: " + place.substr(place.find(':') + 1) +
                                            "|Unexpected #endif";
        for (const auto& r : runs) {
            const enginetest::Filters& f = r.m_filters;
            std::string expected = c.m_plain;
            if (f.m_killComments) {
                expected = c.m_filtered;
            } else if (f.m_killCR || f.m_killSpaces) {
                int pending = -1;  // the line break before the piece, then what comes after it
                expected = FilterSlowly("\n" + c.m_plain, f.m_killCR, f.m_killSpaces, pending);
                if (expected.compare(0, 1, "\n") == 0) expected.erase(0, 1);
            }
            const std::string how = std::string(c.m_name) + " filters " +
                                    std::to_string(f.m_killCR) + std::to_string(f.m_killComments) +
                                    std::to_string(f.m_killSpaces) +
                                    (r.m_skipHead ? " after a skipped head" : "");
            std::string first;  // the outcome with the boundary before the piece
            const std::size_t last = r.m_everyBoundary ? piece.size() + 1 : after.size();
            for (std::size_t within = after.size(); within <= last; ++within) {
                std::string output;
                const std::string outcome =
                    OutcomeAcrossBoundary(piece, within, f, output, r.m_skipHead);
                if (within == after.size()) {
                    EXPECT_EQ(output, expected) << how;
                    EXPECT_NE(outcome.find(error), std::string::npos) << how << ": " << outcome;
                    first = outcome;
                }
                EXPECT_EQ(outcome, first) << how << " across the boundary at " << within;
            }
        }
    }
}

// A name a block tests is found anew whenever the macro table has changed since, on the page and
// from page to page of one engine.
TEST_F(ConditionalsTest, NamesTestedFollowTheTable)
{
    ExpectPages({
        {"define_and_undef",
         "<#ifdef tag=q>a<#endif><#define q>1</#define><#ifdef tag=q>b<#endif><#undef tag=q>"
         "<#ifdef tag=q>c<#else>d<#endif><#define Q p></#define><#ifndef tag=q>e<#else>f<#endif>",
         "bdf"},
        {"defined_in_a_branch",
         "<#ifndef tag=r><#define r></#define><#endif><#ifdef tag=r>g<#endif>", "g"},
    });
    CPreprocessor engine;
    const std::string pages[] = {"<#define q>1</#define><#ifdef tag=q>a<#endif>",
                                 "<#ifdef tag=q>a<#else>b<#endif><#define q></#define>",
                                 "<#ifdef tag=q>a<#else>c<#endif>"};
    const std::string outputs[] = {"a", "b", "c"};
    for (std::size_t i = 0; i < 3; ++i) {
        WriteFile("page.htm", pages[i]);
        const PageResult result = engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
        EXPECT_TRUE(result.m_ok) << i;
        EXPECT_EQ(ReadFile("out.htm"), outputs[i]) << i;
    }
}

TEST_F(ConditionalsTest, EveryConditionalNameIsADirectiveName)
{
    // A skipped branch drops every tag named otherwise than "#..." or "/#..." without a lookup
    // (see SuppressedTagLength).
    CPreprocessor engine;
    Feed(engine, "");
    int conditionals = 0;
    for (const CMacroNode* entry = engine.Macros(); entry != nullptr; entry = entry->Next()) {
        if (!IsConditionalKind(entry->m_kind)) continue;
        ++conditionals;
        const std::string& name = entry->m_name;
        EXPECT_TRUE(name.rfind("#", 0) == 0 || name.rfind("/#", 0) == 0) << name;
    }
    EXPECT_EQ(conditionals, 10);
}

TEST_F(ConditionalsTest, FiftyLevelsAndNoMore)
{
    const std::string open = "<#ifdef tag=#calc>";
    ExpectPages({
        {"fifty_levels", Repeat(open, 50) + "ok" + Repeat("<#endif>", 50) + "<#endif>", "ok",
         PageError(50 * 18 + 2 + 51 * 8 + 1, "Unexpected #endif")},
        {"fifty_first_level", Repeat(open, 51), "", PageError(51 * 18 + 1, "Too many #if's")},
    });
}

TEST_F(ConditionalsTest, Errors)
{
    ExpectPages({
        {"else_without_if", "a<#else>", "a", PageError(9, "Unexpected #else")},
        {"second_else", "<#ifdef tag=x>a<#else>b<#else>", "b",
         PageError(31, "Unexpected second #else")},
        {"second_else_after_true", "<#ifndef tag=x>a<#else>b<#else>", "a",
         PageError(32, "Unexpected second #else")},
        {"endif_without_if", "<#endif>", "", PageError(9, "Unexpected #endif")},
        {"closer_without_if", "</#ifndef>", "", PageError(11, "Unexpected #endif")},
        {"ifequ_without_text1", "<#ifequ text2=a>", "", PageError(17, "Incorrect using tag #if")},
        {"ifnequ_without_params", "<#ifnequ>", "", PageError(10, "Incorrect using tag #if")},
        {"ifdef_without_tag", "<#ifdef>", "", PageError(9, "Incorrect using tag #if")},
        {"ifndef_without_tag", "<#ifndef >", "", PageError(11, "Incorrect using tag #if")},
        {"else_with_param", "<#ifdef tag=x><#else x>", "",
         PageError(24, "Unexpected nameless parameter in macros \"#else\"")},
        {"endif_binding_error", "<#ifdef tag=x></#if a=b>", "",
         PageError(25, "Unexpected parameter in macros \"/#if\"")},
        {"conditional_error_in_inactive_block", "<#ifdef tag=no><#else><#else>", "",
         PageError(30, "Unexpected second #else")},
        {"column_after_skipped_text", "<#ifdef tag=no>a b\tc<#endif><#else>", "",
         PageError(36, "Unexpected #else")},
        {"column_after_skipped_cr", "<#ifdef tag=no>a\rb c<#endif><#else>", "",
         PageError(19, "Unexpected #else")},
        {"line_after_skipped_lines", "<#ifdef tag=no>a\nbc\n<#endif><#else>", "",
         "Error detected.|File: $DIR/page.htm|Line: 3; Column: 16|Unexpected #else"},
    });
}

TEST_F(ConditionalsTest, StackOperations)
{
    CPreprocessor engine;
    Feed(engine, "");
    EXPECT_FALSE(engine.IsSuppressed());
    engine.PushCondition(false);
    EXPECT_TRUE(engine.IsSuppressed());
    EXPECT_EQ(engine.CondStateAt(1), CondState::IfInactive);
    engine.PushCondition(true);
    EXPECT_FALSE(engine.IsSuppressed());
    engine.FlipCondition();
    EXPECT_EQ(engine.CondStateAt(2), CondState::ElseInactive);
    EXPECT_TRUE(engine.IsSuppressed());
    engine.PopCondition();
    engine.FlipCondition();
    EXPECT_EQ(engine.CondStateAt(1), CondState::ElseActive);
    EXPECT_FALSE(engine.IsSuppressed());
    engine.PopCondition();
    EXPECT_EQ(engine.CondDepth(), 0);
    EXPECT_FALSE(engine.HasFailed());
}

}  // namespace
