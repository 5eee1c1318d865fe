// Unit tests of the vellumix tool's sinks and its progress line, over temporary stdio streams.
#include "app/cli_sink.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/cli_terminal.h"

namespace {

// A temporary stream whose whole content can be read back.
class CTempStream {
public:
    // tmpfile() gives a stream open for both writing and reading, whose file goes away when it is
    // closed. It returns null on failure, which the destructor allows for.
    CTempStream() : m_file(std::tmpfile()) {}
    ~CTempStream()
    {
        if (m_file != nullptr) std::fclose(m_file);
    }
    // A copy would close the same FILE a second time.
    CTempStream(const CTempStream&) = delete;
    CTempStream& operator=(const CTempStream&) = delete;

    std::FILE* File() const { return m_file; }
    // May be called between two writes of the sink: it reads from the start and leaves the
    // position at the end, where the next output belongs.
    std::string Content() const
    {
        // C requires a flush or a seek before a stream turns from writing to reading.
        std::fflush(m_file);
        std::string text;
        std::rewind(m_file);
        // An int, so that a byte 0xFF is not taken for EOF.
        for (int c = std::fgetc(m_file); c != EOF; c = std::fgetc(m_file)) {
            text += static_cast<char>(c);
        }
        std::fseek(m_file, 0, SEEK_END);
        return text;
    }

private:
    std::FILE* m_file;
};

// Feeds each case piece by piece, to reach the state WriteConverted keeps between calls. The log
// is read only after Finish, because a final CR is held until then: for "a\r" the loop has written
// just "a".
TEST(CliSink, LogGoesToItsStreamWithLineFeedLineEnds)
{
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        const char* expected;
    } cases[] = {
        {"whole lines",
         {"Preprocessing\r\n", "Source file: a\r\nDestination file: b\r\n"},
         "Preprocessing\nSource file: a\nDestination file: b\n"},
        {"a partial line", {"Renaming to: x.bak ", "OK\r\n"}, "Renaming to: x.bak OK\n"},
        {"CR and LF in two pieces", {"one\r", "\ntwo\r\n"}, "one\ntwo\n"},
        {"a lone CR stays", {"a\rb\r\n"}, "a\rb\n"},
        {"a CR at the very end stays", {"a\r"}, "a\r"},
        {"a lone LF stays", {"a\nb"}, "a\nb"},
        {"CR CR LF", {"a\r\r\n"}, "a\r\n"},
    };
    for (const auto& c : cases) {
        CTempStream log;
        CTempStream errors;
        CCliSink sink(log.File(), errors.File(), false, nullptr);
        for (const std::string& piece : c.pieces) sink.LogAppend(piece);
        EXPECT_TRUE(sink.Finish()) << c.name;
        EXPECT_EQ(log.Content(), c.expected) << c.name;
        EXPECT_EQ(errors.Content(), "") << c.name;
    }
}

// LogError adds nothing to its text, while ShowError adds a line end, so "Error" comes out as
// "Error\n". The status text must not appear on either stream, and WaitForCancel has to return by
// itself.
TEST(CliSink, ErrorsAndMessagesGoToTheErrorStreamOnly)
{
    CTempStream log;
    CTempStream errors;
    CCliSink sink(log.File(), errors.File(), false, nullptr);
    sink.LogAppend("Preprocessing\r\n");
    sink.LogError(
        "Error detected.\r\nFile: /w/a.htm\r\nLine: 1; Column: 9\r\nUnexpected #endif\r\n");
    sink.ShowError("Error");
    sink.SetStatusText("Press Cancel button or Esc");
    sink.WaitForCancel();
    EXPECT_TRUE(sink.Finish());
    EXPECT_EQ(log.Content(), "Preprocessing\n");
    EXPECT_EQ(errors.Content(),
              "Error detected.\nFile: /w/a.htm\nLine: 1; Column: 9\nUnexpected #endif\nError\n");
}

// A page with a warning and then an error, as the batch reports it: the error comes from the
// engine while the page runs, the warnings with the page's end.
void RunFailingPage(CCliSink& sink)
{
    Diagnostic error;
    error.m_message = "Unexpected #endif";
    error.m_stack.push_back(InputFrame{InputKind::File, "/w/a.htm", 2, 9});
    PageResult result;
    // This flag is what raises the sink's count of failed pages. The sink does not read m_error:
    // it writes the diagnostic it got through LogDiagnostic.
    result.m_ok = false;
    result.m_error = error;
    Diagnostic warning;
    warning.m_severity = Severity::Warning;
    warning.m_message = "W";
    warning.m_stack.push_back(InputFrame{InputKind::File, "/w/a.htm", 1, 2});
    result.m_warnings.push_back(warning);
    PageInfo page;
    // PageStarted passes this on to the summary, as the 2 in "1 of 2 pages failed".
    page.m_count = 2;
    page.m_source = "/w/a.htm";
    page.m_destination = "/w/out/a.htm";
    sink.PageStarted(page);
    // Handed over before the warnings, so the expected order can only come from the sink holding
    // the error back.
    sink.LogDiagnostic(error);
    sink.PageFinished(page, result);
}

// Without countFailures the summary is given 0 failed pages, so it speaks of the warning alone
// although the page did fail.
TEST(CliSink, PageWarningsComeBeforeItsErrorThenTheCount)
{
    const struct {
        const char* name;
        ErrorFormat format;
        bool countFailures;
        const char* expected;
    } cases[] = {
        {"gnu", ErrorFormat::Gnu, false,
         "a.htm:1:2: warning: W\na.htm:2:9: error: Unexpected #endif\nvellumix: 1 warning\n"},
        {"gnu, counting failed pages", ErrorFormat::Gnu, true,
         "a.htm:1:2: warning: W\na.htm:2:9: error: Unexpected #endif\n"
         "vellumix: 1 of 2 pages failed, 1 warning\n"},
        {"classic", ErrorFormat::Classic, false,
         "Warning detected.\nFile: /w/a.htm\nLine: 1; Column: 2\nW\n"
         "Error detected.\nFile: /w/a.htm\nLine: 2; Column: 9\nUnexpected #endif\n"
         "vellumix: 1 warning\n"},
    };
    for (const auto& c : cases) {
        CTempStream errors;
        CCliSink sink(nullptr, errors.File(), false, nullptr);
        // Set before the page runs, because the report holds the warning count that WriteSummary
        // reads later.
        sink.SetReport(CCliReport(c.format, true, "/w"));
        RunFailingPage(sink);
        EXPECT_TRUE(sink.Finish()) << c.name;
        // Finish has no kept error left to write here, since PageFinished wrote it, so this adds
        // just the closing line.
        sink.WriteSummary(c.countFailures);
        EXPECT_EQ(errors.Content(), c.expected) << c.name;
    }
}

// The formats use different arguments: classic shows the short message, Gnu the detail. The first
// sink needs no SetReport, as the classic form is what a sink starts with.
TEST(CliSink, BatchErrorsInEachFormat)
{
    CTempStream classic;
    CCliSink classicSink(nullptr, classic.File(), false, nullptr);
    classicSink.ShowBatchError("Error", "can't rename 'a' to 'b': Is a directory");
    EXPECT_TRUE(classicSink.Finish());
    EXPECT_EQ(classic.Content(), "Error\n");

    CTempStream gnu;
    CCliSink gnuSink(nullptr, gnu.File(), false, nullptr);
    gnuSink.SetReport(CCliReport(ErrorFormat::Gnu, true, "/w"));
    gnuSink.ShowBatchError("Error", "can't rename 'a' to 'b': Is a directory");
    EXPECT_TRUE(gnuSink.Finish());
    EXPECT_EQ(gnu.Content(), "vellumix: error: can't rename 'a' to 'b': Is a directory\n");
}

// With a null log LogAppend returns at once, and Finish returns true without checking any log
// stream.
TEST(CliSink, QuietDropsTheLogButKeepsErrors)
{
    CTempStream errors;
    CCliSink sink(nullptr, errors.File(), false, nullptr);
    EXPECT_FALSE(sink.IsLogShown());  // the batch need not make its log lines
    sink.LogAppend("Preprocessing\r\n");
    sink.ShowError("There aren't any needed files in this directory");
    EXPECT_TRUE(sink.Finish());
    EXPECT_EQ(errors.Content(), "There aren't any needed files in this directory\n");
    CTempStream log;
    EXPECT_TRUE(CCliSink(log.File(), errors.File(), false, nullptr).IsLogShown());
}

// The sink keeps the flag's address and reads it on each call, so a change made after construction
// is seen. Without an address the answer stays false.
TEST(CliSink, CancelFollowsTheFlag)
{
    volatile std::sig_atomic_t flag = 0;
    CTempStream errors;
    CCliSink sink(nullptr, errors.File(), false, &flag);
    EXPECT_FALSE(sink.IsCancelRequested());
    flag = 1;
    EXPECT_TRUE(sink.IsCancelRequested());
    CCliSink unlinked(nullptr, errors.File(), false, nullptr);
    EXPECT_FALSE(unlinked.IsCancelRequested());
}

TEST(CliSink, FailedLogWriteIsReportedAtFinish)
{
    // On Linux this device can be opened, but writes to it fail for lack of space. The stream is
    // buffered, so the failure shows in the fflush that WriteConverted makes at a line end.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    CTempStream errors;
    CCliSink sink(full, errors.File(), false, nullptr);
    sink.LogAppend("Preprocessing\r\n");
    // Another failing write must leave the reason kept from the first in place.
    sink.LogAppend("more\r\n");
    EXPECT_FALSE(sink.Finish());
    // The words come from strerror, so the comparison depends on the system's wording and locale.
    EXPECT_EQ(sink.LogErrorText(), "No space left on device");
    std::fclose(full);
}

// The event of page `index` (from 0) of `count`, read from `source`.
PageInfo PageAt(int index, int count, const std::string& source)
{
    PageInfo page;
    page.m_index = index;
    page.m_count = count;
    page.m_source = source;
    page.m_destination = "out/" + source;
    return page;
}

// Takes one sink through two pages and compares the whole error stream after each stage, so an
// extra redraw or a missing erasure shows.
TEST(CliSink, ProgressLineIsDrawnThrottledAndErasedBeforeOtherOutput)
{
    CTempStream log;
    CTempStream errors;
    CCliSink sink(log.File(), errors.File(), true, nullptr);
    sink.SetProgressRange(0, 10);  // before any file: nothing to name yet
    EXPECT_EQ(errors.Content(), "");
    sink.PageStarted(PageAt(0, 2, "a.htm"));
    sink.LogAppend("Source file: a.htm\r\nDestination file: out/a.htm\r\n");
    sink.SetProgressRange(0, 200000);
    // Of these three positions only kProgressStep is drawn: 8 is too close to the line drawn at 0,
    // and kProgressStep + 8 is again only 8 bytes past the last draw.
    sink.SetProgressPos(8);
    sink.SetProgressPos(CCliSink::kProgressStep);
    sink.SetProgressPos(CCliSink::kProgressStep + 8);
    const std::string first = "[1/2] a.htm: 0 bytes";
    const std::string second = "[1/2] a.htm: 65536 bytes";
    EXPECT_EQ(errors.Content(), "\r" + first + "\r" + second);
    sink.LogAppend("Preprocessing successfull\r\n");
    // The blanks cover the 24 characters last drawn, and the final CR puts the cursor back in the
    // first column for the next output.
    const std::string erased = "\r" + std::string(second.size(), ' ') + "\r";
    EXPECT_EQ(errors.Content(), "\r" + first + "\r" + second + erased);
    EXPECT_EQ(log.Content(),
              "Source file: a.htm\nDestination file: out/a.htm\n"
              "Preprocessing successfull\n");
    sink.PageStarted(PageAt(1, 2, "b.htm"));
    // The line is already off the screen, so this erases nothing; the expected text goes straight
    // from the erasure to the third line.
    sink.LogAppend("Source file: b.htm\r\nDestination file: out/b.htm\r\n");
    sink.SetProgressRange(0, 5);
    sink.LogError("Error detected.\r\n");
    EXPECT_TRUE(sink.Finish());
    const std::string third = "[2/2] b.htm: 0 bytes";
    EXPECT_EQ(errors.Content(), "\r" + first + "\r" + second + erased + "\r" + third + "\r" +
                                    std::string(third.size(), ' ') + "\rError detected.\n");
}

// On a shared terminal a progress line would overwrite the half-written "Renaming to: ...", so
// nothing is drawn until "OK\r\n" ends it. Position 8 then appears at once, without the usual
// step, because no line was showing.
TEST(CliSink, ProgressLineWaitsForAFinishedLogLine)
{
    CTempStream log;
    CTempStream errors;
    CCliSink sink(log.File(), errors.File(), true, nullptr);
    sink.PageStarted(PageAt(0, 0, "a.htm"));  // a count of 0 is left out of the line
    sink.LogAppend("Source file: a.htm\r\nDestination file: out/a.htm\r\n");
    sink.LogAppend("Renaming to: out/a.bak ");
    sink.SetProgressRange(0, 10);
    EXPECT_EQ(errors.Content(), "");
    sink.LogAppend("OK\r\n");
    sink.SetProgressPos(8);
    EXPECT_EQ(errors.Content(), "\r[1] a.htm: 8 bytes");
    EXPECT_TRUE(sink.Finish());
    // 18 is the length of "[1] a.htm: 8 bytes".
    EXPECT_EQ(errors.Content(), "\r[1] a.htm: 8 bytes\r" + std::string(18, ' ') + "\r");
}

// The position is far beyond kProgressStep, so only the constructor's flag keeps the line away.
TEST(CliSink, NoProgressLineWhenNotWanted)
{
    CTempStream log;
    CTempStream errors;
    CCliSink sink(log.File(), errors.File(), false, nullptr);
    sink.PageStarted(PageAt(0, 1, "a.htm"));
    sink.LogAppend("Source file: a.htm\r\nDestination file: out/a.htm\r\n");
    sink.SetProgressRange(0, 1000000);
    sink.SetProgressPos(500000);
    EXPECT_TRUE(sink.Finish());
    EXPECT_EQ(errors.Content(), "");
}

TEST(CliTerminal, FormatsTheProgressLine)
{
    // Too long for the 79 columns: the head "[1/1] " takes 6, the tail ": 5 bytes" 9 and the dots
    // 3, which leaves the last 61 characters of the name and a line of exactly 79.
    const std::string longName(200, 'n');
    const struct {
        int index;
        int count;
        std::string name;
        std::int64_t bytes;
        std::string expected;
    } cases[] = {
        {1, 3, "page.htm", 0, "[1/3] page.htm: 0 bytes"},
        {2, 3, "site/a.htm", 1, "[2/3] site/a.htm: 1 byte"},
        {3, 3, "a.htm", 1234567, "[3/3] a.htm: 1234567 bytes"},
        {4, 0, "a.htm", 8, "[4] a.htm: 8 bytes"},
        {1, 1, longName, 5,
         "[1/1] ..." + std::string(kProgressLineWidth - 6 - 9 - 3, 'n') + ": 5 bytes"},
    };
    for (const auto& c : cases) {
        const std::string line = FormatProgressLine(c.index, c.count, c.name, c.bytes);
        // The name is cut in the failure text so that the 200-character case stays readable.
        EXPECT_EQ(line, c.expected) << c.name.substr(0, 20);
        EXPECT_LE(line.size(), kProgressLineWidth) << c.name.substr(0, 20);
    }
}

// A temporary file has a valid descriptor, so the answer comes from isatty and not from the check
// for a negative one.
TEST(CliTerminal, AFileIsNoTerminal)
{
    CTempStream stream;
    EXPECT_FALSE(IsTerminal(stream.File()));
}

}  // namespace
