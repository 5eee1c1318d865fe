// Output writer: the order of its tests, the three filters and the write failures.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"

namespace {

using enginetest::EngineTest;
using enginetest::Filters;
using enginetest::kAllFilters;
using enginetest::kNoFilters;
using enginetest::PageCase;

// Checks the writer from two sides: whole pages run through the engine and compared with the
// expected file, and direct calls on an engine that has only been fed a source, where a test peer
// sets the capture and the comment depth. The failure tests send a page to a device that refuses
// writes and compare the whole error text, so they also pin down at which byte the failure is met.
constexpr Filters kKillCR{true, false, false};
constexpr Filters kKillSpaces{false, false, true};
constexpr Filters kSpacesAndCR{true, false, true};

class OutputWriterTest : public EngineTest {};

TEST_F(OutputWriterTest, Filters)
{
    // The length is given because the text holds a NUL, at which a plain C string would end.
    const std::string bytes("a  \t b\r\n   c<!-- x -->\r\0\x7f\xff end  ", 33);
    // With Kill spaces a run shrinks to its first byte: "\r\n   " leaves "\r". Kill CR acts
    // earlier, so with both on the same run begins at "\n" and leaves that. A run at the end of
    // the page is held back and never written. A removed comment does not end a run, so the spaces
    // on both sides of it count as one.
    ExpectPages({
        {"all_off_copies_bytes", bytes, bytes},
        {"kill_cr_pair", "a\r\nb", "a\nb", "", kKillCR},
        {"kill_cr_lone", "a\rb\r", "ab", "", kKillCR},
        {"spaces_run_first_byte", "a  \t b", "a b", "", kKillSpaces},
        {"line_end_then_indent", "a\r\n   b", "a\rb", "", kKillSpaces},
        {"line_end_then_indent_kill_cr", "a\r\n   b", "a\nb", "", kSpacesAndCR},
        {"spaces_before_line_end", "a  \r\nb", "a b", "", kKillSpaces},
        {"trailing_spaces_dropped", "a   ", "a", "", kKillSpaces},
        {"control_bytes_are_space", std::string("a\0\x01\x1f b", 7), std::string("a\0b", 3), "",
         kKillSpaces},
        {"high_bytes_not_space", "a\xa0\x80 b", "a\xa0\x80 b", "", kKillSpaces},
        {"leading_run_keeps_first", "\n\n x", "\nx", "", kKillSpaces},
        {"all_filters", "x <!-- c --> y\r\n  z  ", "x y\nz", "", kAllFilters},
        {"macro_text_filtered", "<#define m>a \r\n b</#define><m>", "a b", "", kAllFilters},
        {"inactive_writes_nothing", "a<#ifdef tag=no>b<p>\r\n<#endif>c", "ac"},
    });
}

TEST_F(OutputWriterTest, WriteTextStopsAtNul)
{
    CPreprocessor engine;
    Feed(engine, "");
    std::string captured;
    // With a capture set, the text needs no destination file.
    CPreprocessorTestPeer::CaptureInto(engine, &captured);
    engine.WriteText(std::string("ab\0cd", 5));
    EXPECT_EQ(captured, "ab");
    // The string is destroyed before the engine, so the engine must let go of it first.
    CPreprocessorTestPeer::CaptureInto(engine, nullptr);
}

TEST_F(OutputWriterTest, CaptureTakesTextUnfiltered)
{
    CPreprocessor engine;
    Feed(engine, "");
    std::string captured;
    CPreprocessorTestPeer::CaptureInto(engine, &captured);
    // The comment filter belongs to the file stage, so a depth of 1 takes nothing from a capture.
    CPreprocessorTestPeer::SetCommentDepth(engine, 1);
    engine.WriteText("a \r\n b");
    EXPECT_EQ(captured, "a \r\n b");
    // Suppression is tested ahead of the capture, so this text does not reach it.
    engine.PushCondition(false);
    engine.WriteText("dropped");
    EXPECT_EQ(captured, "a \r\n b");
    CPreprocessorTestPeer::CaptureInto(engine, nullptr);
}

TEST_F(OutputWriterTest, NoDestinationIsReported)
{
    CPreprocessor engine;
    // Feeding gives the engine a source but opens no output; nothing has been read yet, hence
    // column 1 in the message.
    Feed(engine, "abc");
    engine.WriteChar('x');
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_EQ(enginetest::OneLine(Relative(engine.ErrorText())),
              "Error detected.|File: $DIR/feed.htm|Line: 1; Column: 1|File for writing isn't open");
}

// /dev/full accepts the open and refuses every write with "no space left".
class FullDeviceTest : public EngineTest {
protected:
    std::string RunIntoFullDevice(const std::string& page, bool killSpaces,
                                  bool killComments = true)
    {
        WriteFile("page.htm", page);
        CPreprocessor engine;
        OutputFilters filters;
        filters.m_killSpaces = killSpaces;
        filters.m_killComments = killComments;
        engine.SetFilters(filters);
        engine.ProcessFile(Path("page.htm"), "/dev/full", nullptr);
        EXPECT_TRUE(engine.HasFailed());
        return enginetest::OneLine(Relative(engine.ErrorText()));
    }
};

TEST_F(FullDeviceTest, FailureAtTheFinalFlushIsReported)
{
    // So short a page stays in the queue until the end, and the expected text then names no file
    // or line.
    EXPECT_EQ(RunIntoFullDevice("small page", false), "Error detected.|WriteFile operation failed");
}

TEST_F(FullDeviceTest, FailureWhileWritingIsReported)
{
    // The first 65536 bytes are taken and byte 65537 meets the failure; the column has already
    // moved past it, to 65538.
    EXPECT_EQ(
        RunIntoFullDevice(std::string(70000, 'a'), false),
        "Error detected.|File: $DIR/page.htm|Line: 1; Column: 65538|WriteFile operation failed");
}

TEST_F(FullDeviceTest, FailureOfHeldBackSpaceIsReported)
{
    // The space is byte 65537 but is only held. It is written when 'b', byte 65538, arrives, so
    // the column is 65539 and the message is the one of WritePendingSpace.
    EXPECT_EQ(RunIntoFullDevice(std::string(65536, 'a') + " b", true),
              "Error detected.|File: $DIR/page.htm|Line: 1; Column: 65539|"
              "WriteFile operation #2 failed");
}

// A kept comment's text is written in runs: the write that fails is still met at the very byte,
// with or without Kill spaces holding a byte back.
TEST_F(FullDeviceTest, FailureInsideAKeptCommentIsReportedAtTheByte)
{
    EXPECT_EQ(
        RunIntoFullDevice("<!-- " + std::string(70000, 'a') + " -->", false, false),
        "Error detected.|File: $DIR/page.htm|Line: 1; Column: 65538|WriteFile operation failed");
    // The opening "<!-- " is 5 bytes, and 5 + 65531 = 65536, so the space and 'b' stand at the
    // same places as in the test without a comment.
    EXPECT_EQ(RunIntoFullDevice("<!-- " + std::string(65531, 'a') + " b -->", true, false),
              "Error detected.|File: $DIR/page.htm|Line: 1; Column: 65539|"
              "WriteFile operation #2 failed");
}

}  // namespace
