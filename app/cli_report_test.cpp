// What the vellumix tool says on standard error: formats, warnings once per place, the closing
// count and the batch's own failures.
#include "app/cli_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Checks the texts that CCliReport returns, comparing whole strings. Each test builds its own
// report from a format, a flag that lets warnings through and a folder; in the Gnu form paths
// below that folder are shown relative to it. The diagnostics fed in carry one File frame, which
// supplies the place. Where state matters one report lives through the whole test: it remembers
// the warnings already shown and counts them for Summary.
Diagnostic At(Severity severity, const std::string& path, std::int64_t line, std::int64_t column,
              const std::string& message)
{
    Diagnostic diag;
    diag.m_severity = severity;
    diag.m_message = message;
    diag.m_stack.push_back(InputFrame{InputKind::File, path, line, column});
    return diag;
}

TEST(CliReport, WarningsOncePerPlaceAndCounted)
{
    CCliReport report(ErrorFormat::Gnu, true, "/w");
    const Diagnostic first = At(Severity::Warning, "/w/inc.htm", 2, 3, "W");
    EXPECT_EQ(report.Warning(first, "/w/a.htm"), "inc.htm:2:3: warning: W\n");
    EXPECT_EQ(report.Warning(first, "/w/b.htm"), "");  // the same include in the next page
    // A place is more than a file and line: column 4 instead of 3 gives a new warning, and so does
    // another message at the old place.
    EXPECT_EQ(report.Warning(At(Severity::Warning, "/w/inc.htm", 2, 4, "W"), "/w/b.htm"),
              "inc.htm:2:4: warning: W\n");
    EXPECT_EQ(report.Warning(At(Severity::Warning, "/w/inc.htm", 2, 3, "V"), "/w/b.htm"),
              "inc.htm:2:3: warning: V\n");
    // Four calls but three texts: the repeat that returned an empty string is not counted.
    EXPECT_EQ(report.WarningCount(), 3);
    EXPECT_EQ(report.Summary(0, 2), "vellumix: 3 warnings\n");
    EXPECT_EQ(report.Summary(1, 2), "vellumix: 1 of 2 pages failed, 3 warnings\n");
}

TEST(CliReport, Summary)
{
    CCliReport report(ErrorFormat::Gnu, true, "/w");
    EXPECT_EQ(report.Summary(0, 3), "");
    EXPECT_EQ(report.Summary(2, 3), "vellumix: 2 of 3 pages failed\n");
    // The noun follows the total, not the failures: "1 of 1 page" here, but "1 of 2 pages" above.
    EXPECT_EQ(report.Summary(1, 1), "vellumix: 1 of 1 page failed\n");
    report.Warning(At(Severity::Warning, "/w/a.htm", 1, 1, "W"), "/w/a.htm");
    EXPECT_EQ(report.Summary(0, 1), "vellumix: 1 warning\n");
}

TEST(CliReport, SilencedWarningsAreNotCounted)
{
    CCliReport report(ErrorFormat::Gnu, false, "/w");
    EXPECT_EQ(report.Warning(At(Severity::Warning, "/w/a.htm", 1, 1, "W"), "/w/a.htm"), "");
    EXPECT_EQ(report.Summary(0, 1), "");
}

TEST(CliReport, ClassicForm)
{
    CCliReport report(ErrorFormat::Classic, true, "/w");
    // The classic form keeps the full path although it lies under "/w", and ends its lines with CR
    // LF.
    EXPECT_EQ(report.Error(At(Severity::Error, "/w/a.htm", 3, 4, "E"), "/w/a.htm", "/w/out/a.htm"),
              "Error detected.\r\nFile: /w/a.htm\r\nLine: 3; Column: 4\r\nE\r\n");
    EXPECT_EQ(report.Warning(At(Severity::Warning, "/w/a.htm", 3, 4, "W"), "/w/a.htm"),
              "Warning detected.\r\nFile: /w/a.htm\r\nLine: 3; Column: 4\r\nW\r\n");
}

TEST(CliReport, MissingDestinationFolderGetsANote)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vellumix-report";
    // The folder itself has to exist, so that only 'out/' below it is missing. The second
    // destination lies directly in the folder and gets no note.
    std::filesystem::create_directories(dir);
    const std::string folder = dir.string();
    CCliReport report(ErrorFormat::Gnu, true, folder);
    Diagnostic diag = At(Severity::Error, folder + "/a.htm", 1, 1, "Can't open output file");
    diag.m_reason = "No such file or directory";
    diag.m_step = FailedStep::CreateOutput;
    EXPECT_EQ(report.Error(diag, folder + "/a.htm", folder + "/out/a.htm"),
              "a.htm:1:1: error: Can't open output file: No such file or directory\n"
              "vellumix: note: the destination folder 'out/' does not exist; --mkdir creates "
              "it\n");
    EXPECT_EQ(report.Error(diag, folder + "/a.htm", folder + "/a.htm"),
              "a.htm:1:1: error: Can't open output file: No such file or directory\n");
    std::filesystem::remove_all(dir);
}

TEST(CliReport, BatchErrorsAndPaths)
{
    CCliReport report(ErrorFormat::Gnu, true, "/w");
    // A control byte is shown as the four characters \x1b, so a file name can't send escape
    // sequences to the terminal.
    EXPECT_EQ(report.BatchError("no file matches 'a\x1b.htm'"),
              "vellumix: error: no file matches 'a\\x1b.htm'\n");
    EXPECT_EQ(report.ShowPath("/w/out/a.htm"), "out/a.htm");
    EXPECT_EQ(report.ShowPath("/x/a\n.htm"), "/x/a\\x0a.htm");
}

}  // namespace
