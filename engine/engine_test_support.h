// Test support for the engine's unit tests: a temporary folder with pages, a run of one page
// through ProcessFile, a string pushed as the input source, and a progress sink that records.
#ifndef VELLUMIX_ENGINE_ENGINE_TEST_SUPPORT_H
#define VELLUMIX_ENGINE_ENGINE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/preprocessor.h"
#include "engine/progress.h"

// Reaches engine states that no page can produce, for the tests of the engine's own guards.
class CPreprocessorTestPeer {
public:
    // As if a #define body were being collected, without its capture.
    static void SetCollectingDefinition(CPreprocessor& engine) { engine.m_inDefine = true; }
    // The writer stage on its own: output into `target` (null: back to the file), inside
    // `commentDepth` comments.
    static void CaptureInto(CPreprocessor& engine, std::string* target)
    {
        engine.m_capture = target;
    }
    static void SetCommentDepth(CPreprocessor& engine, int depth) { engine.m_commentDepth = depth; }
    static void SetTopLine(CPreprocessor& engine, std::int64_t line)
    {
        engine.m_inputs->m_line = line;
    }
};

namespace enginetest {

// The writer's rules for Kill CR and Kill spaces, one byte at a time, as the output filters are
// defined: `pending` is the held-back white-space byte (-1 for none) before and after.
inline std::string FilterSlowly(const std::string& text, bool killCR, bool killSpaces, int& pending)
{
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (killCR && b == '\r') continue;
        if (killSpaces) {
            if (b <= 0x20) {
                if (pending < 0) pending = b;
                continue;
            }
            if (pending >= 0) {
                out += static_cast<char>(pending);
                pending = -1;
            }
        }
        out += ch;
    }
    return out;
}

// Records everything the engine reports.
class CRecordingProgress : public CProgressSink {
public:
    void LogAppend(const std::string& text) override { m_log += text; }
    void LogError(const std::string& text) override { m_errors += text; }
    void SetStatusText(const std::string& text) override { m_status = text; }
    void SetProgressRange(std::int64_t low, std::int64_t high) override
    {
        m_ranges.emplace_back(low, high);
    }
    void SetProgressPos(std::int64_t pos) override { m_positions.push_back(pos); }
    bool IsCancelRequested() override { return false; }
    void WaitForCancel() override {}

    std::string m_log;
    std::string m_errors;
    std::string m_status;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_ranges;
    std::vector<std::int64_t> m_positions;
};

class CRecordingMessages : public CMessageSink {
public:
    void ShowError(const std::string& text) override { m_shown.push_back(text); }
    std::vector<std::string> m_shown;
};

// Filters for a run; tests switch on only what they look at.
struct Filters {
    bool m_killCR = false;
    bool m_killComments = false;
    bool m_killSpaces = false;
    bool m_htmlAware = false;
};

constexpr Filters kNoFilters{};
constexpr Filters kAllFilters{true, true, true};

struct RunResult {
    std::string m_output;  // the destination file's bytes
    bool m_failed = false;
    std::string m_error;  // the error text, the temporary folder's path replaced by "$DIR"
};

// One page run: its output and its error text on one line ("\r\n" as "|"), empty for success.
struct PageCase {
    const char* m_name;
    std::string m_page;
    std::string m_output;
    std::string m_error = {};
    Filters m_filters = kNoFilters;
};

inline std::string OneLine(std::string text);

// A fresh temporary folder per test, removed afterwards.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("vellumix-engine-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(++counter) + "-" + info->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = m_dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary);
        file << bytes;
    }

    std::string ReadFile(const std::string& name) const
    {
        std::ifstream file(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(m_dir / name); }

    std::string Relative(std::string text) const
    {
        const std::string dir = m_dir.string();
        for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
            text.replace(at, dir.size(), "$DIR");
        }
        return text;
    }

    // Runs `page` (written as page.htm) into out.htm with the given filters.
    RunResult Run(const std::string& page, Filters filters = kNoFilters)
    {
        WriteFile("page.htm", page);
        return RunFile("page.htm", filters);
    }

    RunResult RunFile(const std::string& name, Filters filters = kNoFilters)
    {
        CPreprocessor engine;
        engine.SetFilters(OutputFilters{filters.m_killCR, filters.m_killComments,
                                        filters.m_killSpaces, filters.m_htmlAware});
        CRecordingMessages messages;
        engine.SetMessageSink(&messages);
        (void)engine.ProcessFile(Path(name), Path("out.htm"), nullptr);
        RunResult result;
        result.m_output = ReadFile("out.htm");
        result.m_failed = engine.HasFailed();
        result.m_error = Relative(engine.ErrorText());
        return result;
    }

    // Prepares `engine` for one stage on its own: reset, `text` as the only input (a file, so
    // that its end is the end of all input).
    void Feed(CPreprocessor& engine, const std::string& text, const std::string& name = "feed.htm")
    {
        WriteFile(name, text);
        engine.Reset();
        engine.PushSourceFile(Path(name), TextEncoding::Win1251, TextEncoding::Win1251);
    }

    // Runs each case as page.htm and compares output and error text.
    void ExpectPages(std::initializer_list<PageCase> cases)
    {
        for (const PageCase& c : cases) {
            const RunResult result = Run(c.m_page, c.m_filters);
            EXPECT_EQ(result.m_output, c.m_output) << c.m_name << ": " << c.m_page;
            EXPECT_EQ(OneLine(result.m_error), c.m_error) << c.m_name << ": " << c.m_page;
            EXPECT_EQ(result.m_failed, !c.m_error.empty()) << c.m_name << ": " << c.m_page;
        }
    }

    std::filesystem::path m_dir;
};

// The error text as one line: "\r\n" shown as "|".
inline std::string OneLine(std::string text)
{
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.replace(at, 2, "|");
    }
    return text;
}

}  // namespace enginetest

#endif  // VELLUMIX_ENGINE_ENGINE_TEST_SUPPORT_H
