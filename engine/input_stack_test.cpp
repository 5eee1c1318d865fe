// Input source stack and reader: line and column, push-back, text and file sources, progress.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"

namespace {

using enginetest::EngineTest;

// Checks the input stack at two levels: byte by byte through ReadChar on sources stacked with
// Feed, PushText and PushSourceFile, and whole pages through ProcessFile with a progress sink
// recording the calls. The newest source is read first, and a source is popped by the read that
// finds it exhausted, not by the one that takes its last byte. A returned 0 can therefore be data
// or the end, and IsAtEnd tells which. Line, column and byte count live in the source's node, so
// the tests look at TopInput while that source is still open.
class InputStackTest : public EngineTest {};

TEST_F(InputStackTest, LineAndColumnPerByte)
{
    CPreprocessor engine;
    Feed(engine, "a\r\nbc\rd\n");
    // After each byte: the byte, then line and column as an error would report them.
    const struct {
        int m_byte;
        int m_line;
        int m_column;
    } steps[] = {
        {'a', 1, 2}, {'\r', 1, 1}, {'\n', 2, 1}, {'b', 2, 2},
        {'c', 2, 3}, {'\r', 2, 1}, {'d', 2, 2},  {'\n', 3, 1},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(engine.ReadChar(), step.m_byte);
        ASSERT_NE(engine.TopInput(), nullptr);
        EXPECT_EQ(engine.TopInput()->m_line, step.m_line) << "after byte " << step.m_byte;
        EXPECT_EQ(engine.TopInput()->m_pos, step.m_column) << "after byte " << step.m_byte;
    }
    // The read after the last byte pops the file and returns 0 without an error, which leaves no
    // top input to describe.
    EXPECT_EQ(engine.ReadChar(), 0);
    EXPECT_TRUE(engine.IsAtEnd());
    EXPECT_FALSE(engine.HasFailed());
    EXPECT_EQ(engine.TopInput(), nullptr);
}

TEST_F(InputStackTest, ErrorAfterSecondLineByte)
{
    CPreprocessor engine;
    Feed(engine, "a\r\nbc");
    for (int i = 0; i < 4; ++i) engine.ReadChar();
    engine.ReportError("stop");
    EXPECT_EQ(enginetest::OneLine(Relative(engine.ErrorText())),
              "Error detected.|File: $DIR/feed.htm|Line: 2; Column: 2|stop");
}

TEST_F(InputStackTest, PushbackComesFirst)
{
    CPreprocessor engine;
    Feed(engine, "bc");
    engine.PushText("xy", NodeKind::MacroText);
    // A byte above 127 must come back as 233, not as a negative number, and before both the text
    // source and the file beneath it.
    engine.UnreadChar(0xE9);
    EXPECT_EQ(engine.ReadChar(), 0xE9);
    EXPECT_EQ(engine.ReadChar(), 'x');
    EXPECT_EQ(engine.ReadChar(), 'y');
    EXPECT_EQ(engine.ReadChar(), 'b');
}

TEST_F(InputStackTest, TextSourcesUseTheirFullLength)
{
    CPreprocessor engine;
    Feed(engine, "z");
    // The explicit length keeps the NUL and the 'b' after it; a plain literal would end at the
    // NUL.
    engine.PushText(std::string("a\0b", 3), NodeKind::ParamText);
    EXPECT_EQ(engine.ReadChar(), 'a');
    EXPECT_EQ(engine.ReadChar(), 0);
    EXPECT_FALSE(engine.IsAtEnd());
    EXPECT_EQ(engine.ReadChar(), 'b');
    EXPECT_EQ(engine.ReadChar(), 'z');
    // Reading 'z' popped the used-up text source, while the file stays open although its last byte
    // is gone.
    EXPECT_EQ(engine.InputDepth(), 1);
}

TEST_F(InputStackTest, NulByteInFileIsAByte)
{
    CPreprocessor engine;
    Feed(engine, std::string("\0x", 2));
    EXPECT_EQ(engine.ReadChar(), 0);
    EXPECT_FALSE(engine.IsAtEnd());
    EXPECT_EQ(engine.ReadChar(), 'x');
}

TEST_F(InputStackTest, ManyExhaustedSourcesPopInOneRead)
{
    CPreprocessor engine;
    Feed(engine, "z");
    // The fed file takes one place, so these pushes fill the stack exactly to its limit and the
    // next push must fail.
    for (int i = 0; i < kMaxInputDepth - 1; ++i) engine.PushText("", NodeKind::MacroText);
    EXPECT_EQ(engine.InputDepth(), kMaxInputDepth);
    engine.PushText("", NodeKind::MacroText);
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_EQ(enginetest::OneLine(Relative(engine.ErrorText())),
              "Error detected.|Macros: |File: $DIR/feed.htm|Line: 1; Column: 1|"
              "Too deep nesting of macros and included files: more than 256 inputs open");

    // A fresh engine is needed because the first has failed. Here one ReadChar has to pop 255
    // empty sources before it reaches 'z'.
    CPreprocessor second;
    Feed(second, "z", "second.htm");
    for (int i = 0; i < kMaxInputDepth - 1; ++i) second.PushText("", NodeKind::MacroText);
    EXPECT_EQ(second.ReadChar(), 'z');
    EXPECT_EQ(second.InputDepth(), 1);
}

TEST_F(InputStackTest, ReadingPastTheEndIsOutOfFile)
{
    CPreprocessor engine;
    Feed(engine, "");
    EXPECT_EQ(engine.ReadChar(), 0);
    EXPECT_TRUE(engine.IsAtEnd());
    EXPECT_FALSE(engine.HasFailed());
    // The first read past the end is allowed and sets the end state; a second one is the error.
    // The stack is empty by then, so the message has no file or line.
    EXPECT_EQ(engine.ReadChar(), 0);
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_EQ(enginetest::OneLine(engine.ErrorText()), "Error detected.|Out of file");
}

TEST_F(InputStackTest, ReadFailureIsReported)
{
    // Reading /proc/self/mem at offset 0 fails: nothing is mapped there.
    CPreprocessor engine;
    engine.Reset();
    engine.PushSourceFile("/proc/self/mem", TextEncoding::Win1251, TextEncoding::Win1251);
    // Opening has to succeed, so that the failure checked below can only come from the read.
    ASSERT_FALSE(engine.HasFailed()) << engine.ErrorText();
    engine.ReadChar();
    EXPECT_TRUE(engine.HasFailed());
    // Column 2 although no byte arrived: the column moves before the read is tried.
    EXPECT_EQ(enginetest::OneLine(engine.ErrorText()),
              "Error detected.|File: /proc/self/mem|Line: 1; Column: 2|ReadFile operation failed");
}

TEST_F(InputStackTest, ConversionPerFile)
{
    WriteFile("k.txt", "\xc1");
    CPreprocessor engine;
    Feed(engine, "\xc1");
    // The encodings belong to the source, not to the engine: 0xC1 in KOI8 is the letter that
    // Windows-1251 stores as 0xE0, while the same byte in the fed file comes through unchanged.
    engine.PushSourceFile("k.txt", TextEncoding::Koi8, TextEncoding::Win1251);
    EXPECT_EQ(engine.ReadChar(), 0xE0);
    EXPECT_EQ(engine.ReadChar(), 0xC1);
}

TEST_F(InputStackTest, ProgressFollowsThePageOnly)
{
    // If these 40 bytes counted, there would be five more positions. An included file has the page
    // beneath it in the stack, so MovesProgress is false for it.
    WriteFile("inc.htm", std::string(40, 'i'));
    WriteFile("page.htm", "<#include src=inc.htm>" + std::string(10, 'p'));  // 32 bytes
    CPreprocessor engine;
    enginetest::CRecordingProgress progress;
    engine.ProcessFile(Path("page.htm"), Path("out.htm"), &progress);
    EXPECT_FALSE(engine.HasFailed()) << engine.ErrorText();
    ASSERT_EQ(progress.m_ranges.size(), 1u);
    EXPECT_EQ(progress.m_ranges[0].first, 0);
    EXPECT_EQ(progress.m_ranges[0].second, 32);
    EXPECT_EQ(progress.m_positions, (std::vector<std::int64_t>{8, 16, 24, 32}));
}

TEST_F(InputStackTest, ProgressEveryEighthByteOverSeveralBlocks)
{
    // Plain text alternates with tags and comments, so that bytes counted singly and runs counted
    // in bulk share one byte count.
    std::string page;
    while (page.size() < 200000) page += "text <b>bold</b>\r\n<!-- c --> ";
    page.resize(200000);
    WriteFile("page.htm", page);
    CPreprocessor engine;
    enginetest::CRecordingProgress progress;
    engine.ProcessFile(Path("page.htm"), Path("out.htm"), &progress);
    EXPECT_FALSE(engine.HasFailed()) << engine.ErrorText();
    ASSERT_EQ(progress.m_positions.size(), 200000u / 8);
    for (std::size_t i = 0; i < progress.m_positions.size(); ++i) {
        // A bulk advance can cross several multiples of 8 at once, and each of them must still be
        // given, in order and without repeats.
        ASSERT_EQ(progress.m_positions[i], static_cast<std::int64_t>(8 * (i + 1))) << "call " << i;
    }
}

TEST_F(InputStackTest, EmptyPageSetsNoRange)
{
    WriteFile("page.htm", "");
    CPreprocessor engine;
    enginetest::CRecordingProgress progress;
    engine.ProcessFile(Path("page.htm"), Path("out.htm"), &progress);
    EXPECT_FALSE(engine.HasFailed());
    // A length of zero gives the sink no range, yet the empty result file is still written.
    EXPECT_TRUE(progress.m_ranges.empty());
    EXPECT_TRUE(Exists("out.htm"));
    EXPECT_EQ(ReadFile("out.htm"), "");
}

}  // namespace

// A sink that shows a position only every `step` bytes, as the tool's progress line does, and
// tells the engine so.
class CSteppedProgress : public enginetest::CRecordingProgress {
public:
    explicit CSteppedProgress(std::int64_t step) : m_step(step) {}
    void SetProgressPos(std::int64_t pos) override
    {
        // Stored before the step test, so it also records positions that are not shown.
        m_last = pos;
        if (pos - m_shownAt < m_step) return;
        m_shownAt = pos;
        m_positions.push_back(pos);
    }
    // Must agree with the test in SetProgressPos: the engine leaves out calls below this position,
    // so a larger value would lose shown positions. With a step of 1000 and 3000 shown last, it is
    // 4000.
    std::int64_t NextShownPos(std::int64_t) override { return m_shownAt + m_step; }

    std::int64_t m_step;
    std::int64_t m_shownAt = 0;
    std::int64_t m_last = 0;  // the last position given, shown or not
};

TEST_F(InputStackTest, LeftOutProgressCallsChangeNothingShown)
{
    // Pages that end inside and outside a step, and one that fails half-way.
    const std::string body = "text <b>bold</b>\r\n<p class=x>more</p>  \t";
    const std::string pages[] = {std::string(5000, 'x'), body, std::string(2048, ' ') + "<p>",
                                 std::string(3000, 'y') + "</#define>" + std::string(900, 'z')};
    for (const std::string& base : pages) {
        std::string page;
        while (page.size() < 20000) page += base;
        // Three bytes past 20000, so the page length is not itself a multiple of 8.
        page.resize(20003);
        WriteFile("page.htm", page);
        // The same rule applied to every call, as a sink that asks for all of them sees them.
        struct CAll : CSteppedProgress {
            using CSteppedProgress::CSteppedProgress;
            // Asks for the very next position, so no multiple of 8 is left out, while the
            // inherited SetProgressPos still shows by the same step.
            std::int64_t NextShownPos(std::int64_t pos) override { return pos + 1; }
        } every(1000);
        CSteppedProgress stepped(1000);
        CPreprocessor first;
        first.ProcessFile(Path("page.htm"), Path("out.htm"), &every);
        CPreprocessor second;
        second.ProcessFile(Path("page.htm"), Path("out.htm"), &stepped);
        EXPECT_EQ(stepped.m_positions, every.m_positions) << base.substr(0, 20);
        // Equal only if the engine still gives the final position when a run ends or fails between
        // two steps, even though it left out the calls before it.
        EXPECT_EQ(stepped.m_last, every.m_last) << base.substr(0, 20);
        EXPECT_EQ(stepped.m_errors, every.m_errors) << base.substr(0, 20);
        // Keeps the comparison from passing on two empty lists.
        EXPECT_FALSE(every.m_positions.empty());
    }
}

TEST_F(InputStackTest, LineNumbersGoPastThirtyTwoBits)
{
    CPreprocessor engine;
    Feed(engine, "a\nb\nc");
    // Set before any byte is read; the two line feeds then carry the line to 2147483649, past the
    // largest signed 32-bit value.
    CPreprocessorTestPeer::SetTopLine(engine, 2147483647);
    // Stops on 'c' itself, since one more read would pop the file and leave TopInput null.
    while (!engine.IsAtEnd() && engine.ReadChar() != 'c') {
    }
    EXPECT_EQ(engine.TopInput()->m_line, 2147483649);
}
