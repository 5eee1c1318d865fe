// Comment pass-through: comments copied as written, nesting, the closing matcher and Kill comments.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"
#include "services/file_io.h"

namespace {

using enginetest::EngineTest;
using enginetest::Filters;
using enginetest::kAllFilters;
using enginetest::OneLine;
using enginetest::PageCase;
using enginetest::RunResult;

constexpr Filters kKillComments{false, true, false};

class CommentsTest : public EngineTest {};

TEST_F(CommentsTest, PassedThroughAsWritten)
{
    // A '<' inside a comment has its next token written back raw, so <#calc exp=1> stays text, but
    // a tag nested in that token runs while the token is read: <"<#calc exp=1>"> gives <"1">. In
    // "<!--x-->" the token is "!--x--", not "!--", so no comment begins.
    ExpectPages({
        {"tags_inside_kept", "<!-- a <b>c</b> -->", "<!-- a <b>c</b> -->"},
        {"directive_not_run", "<!-- <#calc exp=1> <#endif> -->", "<!-- <#calc exp=1> <#endif> -->"},
        {"nested_kept", "<!-- a <!-- b --> c -->d", "<!-- a <!-- b --> c -->d"},
        {"not_a_comment", "<!--x-->", "<!--x-->"},
        {"line_end_after_marker", "<!--\r\n-->z", "z", "", kKillComments},
        {"open_at_end_kept", "a<!-- b <c", "a<!-- b <c"},
        {"nested_tag_in_token_runs", "<!-- <\"<#calc exp=1>\"> -->", "<!-- <\"1\"> -->"},
    });
}

TEST_F(CommentsTest, KillComments)
{
    // The closing matcher drops to 0 on a mismatch, even when the byte is a dash: the third dash
    // of "--->" resets it, so the '>' closes nothing. A nested comment saves the count and gives
    // it back, so "-", a nested comment and "->" close the outer one. Another tag leaves it alone:
    // after "--<b" the tag's own '>' is the third match, which leaves ">y -->z" as text.
    ExpectPages({
        {"dropped", "x<!-- note -->y", "xy", "", kKillComments},
        {"nested_dropped", "<!-- a <!-- b --> c -->d", "d", "", kKillComments},
        {"three_dashes_do_not_close", "<!-- a --->b -->c", "c", "", kKillComments},
        {"space_then_close", "<!-- x -- -->y", "y", "", kKillComments},
        {"break_then_fresh_close", "<!-- x -x-->y -->z", "y -->z", "", kKillComments},
        {"four_dashes_do_not_close", "<!-- x ---->y -->z", "z", "", kKillComments},
        {"matcher_waits_over_nested", "<!-- -<!-- x -->->y", "y", "", kKillComments},
        {"matcher_not_reset_by_tag", "<!-- --<b>>y -->z", ">y -->z", "", kKillComments},
        {"not_a_comment_kept", "<!--x-->", "<!--x-->", "", kKillComments},
        {"open_at_end", "a<!-- b", "a", "", kKillComments},
        {"nested_open_at_end", "a<!-- <!--", "a", "", kKillComments},
        {"comment_outside_space_run", "x <!-- c --> y", "x y", "", kAllFilters},
        {"in_define_body", "<#define m>a<!-- c -->b</#define><m>", "ab", "", kKillComments},
        {"in_inactive_block", "<#ifdef tag=no>a<!-- c -->b<#endif>c", "c"},
    });
}

// A comment whose end falls at every place around the reader's buffer end, dropped or kept (and
// then filtered as the text around it): the text after it is kept, and an error after it names
// the line and column counted through the comment.
TEST_F(CommentsTest, PassedAcrossTheReadersBufferEnd)
{
    const std::string comment = "<!-- x\r\n- -- --->y  -->";
    const struct {
        Filters m_filters;
        std::string m_after;  // what the run writes after the lead
    } cases[] = {{kKillComments, "b\r\n"},
                 {enginetest::kNoFilters, comment + "b\r\n"},
                 // The line break after "b" is held back when the run fails.
                 {Filters{true, false, true}, "<!-- x\n- -- --->y -->b"}};
    for (const auto& c : cases) {
        for (std::size_t shift = 0; shift < 12; ++shift) {
            // Shift 0 puts 8 bytes of the comment, through its LF, before offset kBlockSize; shift
            // 11 puts 19 there, so the split passes through each run of dashes before the last.
            const std::string lead(kBlockSize - 8 - shift, 'a');
            const RunResult result = Run(lead + comment + "b\r\n<#endif>", c.m_filters);
            // Compared as a bool, so that a mismatch prints the tail and not a whole block of 'a'.
            EXPECT_TRUE(result.m_output == lead + c.m_after)
                << "shift " << shift << ": ..." << OneLine(result.m_output.substr(lead.size() - 2));
            EXPECT_EQ(OneLine(result.m_error),
                      "Error detected.|File: $DIR/page.htm|Line: 3; Column: 9|Unexpected #endif")
                << "shift " << shift;
        }
    }
}

TEST_F(CommentsTest, CountLeftRaisedAtEnd)
{
    CPreprocessor engine;
    Feed(engine, "<!-- a <!-- b --> ");
    const std::string captured = engine.RunToText();
    EXPECT_FALSE(engine.HasFailed()) << engine.ErrorText();
    // The depth went to 2 and the one "-->" took it back to 1; the end of the input lowers it no
    // further.
    EXPECT_EQ(engine.CommentDepth(), 1);
    EXPECT_EQ(captured, "<!-- a <!-- b --> ");
}

TEST_F(CommentsTest, MillionNestedCommentsWithoutRecursion)
{
    const int depth = 1000000;
    std::string page;
    page.reserve(static_cast<std::size_t>(depth) * 8 + 1);
    // The line feed ends the word "!--". Each further level costs one byte on the heap stack of
    // waiting matchers, not a call frame.
    for (int i = 0; i < depth; ++i) page += "<!--\n";
    for (int i = 0; i < depth; ++i) page += "-->";
    // With comments killed, "z" is written only if the million closers bring the depth back to 0.
    page += "z";
    EXPECT_EQ(Run(page, kKillComments).m_output, "z");
    const enginetest::RunResult kept = Run(page);
    EXPECT_FALSE(kept.m_failed) << kept.m_error;
    EXPECT_EQ(kept.m_output, page);
}

}  // namespace
