// Input source stack and reader: line and column, push-back, text and file sources, progress.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"

namespace {

using enginetest::EngineTest;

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
    engine.PushText(std::string("a\0b", 3), NodeKind::ParamText);
    EXPECT_EQ(engine.ReadChar(), 'a');
    EXPECT_EQ(engine.ReadChar(), 0);
    EXPECT_FALSE(engine.IsAtEnd());
    EXPECT_EQ(engine.ReadChar(), 'b');
    EXPECT_EQ(engine.ReadChar(), 'z');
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
    for (int i = 0; i < kMaxInputDepth - 1; ++i) engine.PushText("", NodeKind::MacroText);
    EXPECT_EQ(engine.InputDepth(), kMaxInputDepth);
    engine.PushText("", NodeKind::MacroText);
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_EQ(enginetest::OneLine(Relative(engine.ErrorText())),
              "Error detected.|Macros: |File: $DIR/feed.htm|Line: 1; Column: 1|"
              "Too deep nesting of macros and included files: more than 256 inputs open");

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
    ASSERT_FALSE(engine.HasFailed()) << engine.ErrorText();
    engine.ReadChar();
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_EQ(enginetest::OneLine(engine.ErrorText()),
              "Error detected.|File: /proc/self/mem|Line: 1; Column: 2|ReadFile operation failed");
}

TEST_F(InputStackTest, ConversionPerFile)
{
    WriteFile("k.txt", "\xc1");
    CPreprocessor engine;
    Feed(engine, "\xc1");
    engine.PushSourceFile("k.txt", TextEncoding::Koi8, TextEncoding::Win1251);
    EXPECT_EQ(engine.ReadChar(), 0xE0);
    EXPECT_EQ(engine.ReadChar(), 0xC1);
}

TEST_F(InputStackTest, ProgressFollowsThePageOnly)
{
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
    EXPECT_TRUE(progress.m_ranges.empty());
    EXPECT_TRUE(Exists("out.htm"));
    EXPECT_EQ(ReadFile("out.htm"), "");
}

}  // namespace
