// Unit tests of the batch driver over a temporary folder, with sinks that record every call.
#include "app/batch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/progress.h"
#include "services/file_io.h"

namespace {

namespace fs = std::filesystem;

// Records the log, the status line and the message boxes; can ask to stop after some files.
class CRecordingSink : public CProgressSink, public CMessageSink {
public:
    // Files are counted by comparing the whole appended text, so the count moves only if the batch
    // sends the success line in a call of its own. Joined with other text it would not match, and
    // the cancel tests, which rely on m_filesDone, would not stop where they expect.
    void LogAppend(const std::string& text) override
    {
        m_log += text;
        if (text == "Preprocessing successfull\r\n") ++m_filesDone;
    }
    void SetStatusText(const std::string& text) override { m_status = text; }
    void SetProgressRange(std::int64_t, std::int64_t) override {}
    void SetProgressPos(std::int64_t) override {}
    // The answer follows from the log so far. With m_cancelAfter at 1 it is false until the first
    // success line and true from then on; at 0 it is true from the very first query; at -1 it
    // stays false.
    bool IsCancelRequested() override
    {
        ++m_cancelQueries;
        return m_cancelAfter >= 0 && m_filesDone >= m_cancelAfter;
    }
    // Returns at once and only counts the call, so tests of engine errors run through without
    // anyone to press Cancel.
    void WaitForCancel() override { ++m_waits; }
    void ShowError(const std::string& text) override { m_messages.push_back(text); }
    void PageStarted(const PageInfo& page) override
    {
        m_events.push_back("start " + std::to_string(page.m_index) + "/" +
                           std::to_string(page.m_count) + " " + page.m_source + " -> " +
                           page.m_destination);
    }
    // Each end event carries the outcome in its text, so one comparison of m_events checks order,
    // index and error message together. The result is copied as well, because the reference is
    // only known to hold during the call.
    void PageFinished(const PageInfo& page, const PageResult& result) override
    {
        m_events.push_back("end " + std::to_string(page.m_index) + " " +
                           (result.m_ok ? "ok" : "failed: " + result.m_error.m_message));
        m_results.push_back(result);
    }

    std::string m_log;
    std::string m_status;
    std::vector<std::string> m_messages;
    int m_filesDone = 0;
    int m_cancelAfter = -1;  // stop once this many files are done; -1: never
    int m_cancelQueries = 0;
    int m_waits = 0;
    std::vector<std::string> m_events;  // PageStarted and PageFinished, in order
    std::vector<PageResult> m_results;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class BatchTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "vellumix-batch-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Links in the temporary path are resolved here because tests compare logged paths as text
        // and count their bytes. A current folder read back from the system comes with its links
        // resolved too, and would otherwise differ from m_dir.
        m_dir = fs::canonical(pattern).string();
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Owner rights are added back first, since a folder without them could not be emptied.
        // Both calls take an error code, so a failed cleanup does not throw out of TearDown.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }

    std::string PathOf(const std::string& relative) const { return m_dir + "/" + relative; }

    // Missing parent folders are made on the way, so writing "out/page.htm" also creates the
    // destination folder. Binary mode keeps "\r\n" as given, and the temporary stream closes at
    // the end of the statement, so the batch sees the complete file.
    void Write(const std::string& relative, const std::string& bytes) const
    {
        const fs::path path = PathOf(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A missing file reads as an empty string, the same as an empty one. Tests that care about the
    // difference use Exists.
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(PathOf(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Exists(const std::string& relative) const { return fs::exists(PathOf(relative)); }

    // Settings for "<dir>/*.htm" into `folder`.
    CBatchSettings Settings(const std::string& folder = "out", bool makeFolder = true) const
    {
        CBatchSettings settings;
        settings.m_mask = m_dir + "/*.htm";
        settings.m_destFolder = folder;
        settings.m_makeFolder = makeFolder;
        return settings;
    }

    // The log lines of one file that went through without a rename.
    std::string FileLog(const std::string& name, const std::string& folder = "out") const
    {
        // Holds for a page directly in m_dir whose destination keeps its name. The success line
        // must stay the same, letter for letter, as the one LogAppend counts.
        return "Source file: " + PathOf(name) +
               "\r\nDestination file: " + PathOf(folder + "/" + name) +
               "\r\nPreprocessing successfull\r\n";
    }

    // Absolute and without a trailing slash; PathOf and the masks add the slash themselves.
    std::string m_dir;
    // GoogleTest builds a new fixture for each test, so log and counters start empty. Tests that
    // run the batch in a loop make a sink per round instead, or the rounds would add up.
    CRecordingSink m_sink;
};

// The full log is compared, so an extra or missing line fails the test as well as a changed one.
// No message box and no wait may occur on success.
TEST_F(BatchTest, OneFileLogsEachStepWordForWord)
{
    Write("page.htm", "<p>Hello</p>");
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done);
    EXPECT_EQ(m_sink.m_log, "Preprocessing\r\n" + FileLog("page.htm"));
    EXPECT_EQ(Read("out/page.htm"), "<p>Hello</p>");
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_EQ(m_sink.m_waits, 0);
}

// Upper case sorts before lower case by byte value, so C.htm (0x43) comes before a.htm (0x61) and
// b.htm (0x62), although they are written in another order. The folder named folder.htm fits the
// mask but is not a file.
TEST_F(BatchTest, FilesGoInByteOrderAndFoldersAndOtherNamesAreSkipped)
{
    Write("b.htm", "B");
    Write("a.htm", "A");
    Write("C.htm", "C");
    Write("notes.txt", "not a page");
    // Needs a file system that tells case apart; elsewhere this would overwrite a.htm.
    Write("A.HTM", "wrong case");
    fs::create_directories(PathOf("folder.htm"));
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done);
    EXPECT_EQ(m_sink.m_log,
              "Preprocessing\r\n" + FileLog("C.htm") + FileLog("a.htm") + FileLog("b.htm"));
    EXPECT_EQ(Read("out/a.htm"), "A");
    EXPECT_FALSE(Exists("out/notes.txt"));
    EXPECT_FALSE(Exists("out/A.HTM"));
    EXPECT_FALSE(Exists("out/folder.htm"));
}

// RunBatch changes the settings object it is given, which is why the folder is read back after the
// call. A slash is added only if neither "/" nor "\\" ends the name, and the rest of the text is
// kept: "sub/../elsewhere" is not shortened.
TEST_F(BatchTest, FolderSettingGainsTrailingSlash)
{
    Write("page.htm", "x");
    const struct {
        const char* given;
        const char* after;
    } cases[] = {
        {"out", "out/"},
        {"out/", "out/"},
        {"out\\", "out\\"},
        {"sub/../elsewhere", "sub/../elsewhere/"},
    };
    for (const auto& c : cases) {
        CRecordingSink sink;
        CBatchSettings settings = Settings(c.given);
        RunBatch(sink, sink, settings);
        EXPECT_EQ(settings.m_destFolder, c.after) << "folder " << c.given;
    }
}

// The "../public" is resolved against site, where the page lies, and not against the current
// folder. The log shows the shortened path, public/page.htm, with no "site/.." left in it.
TEST_F(BatchTest, RelativeFolderIsTakenFromTheSourcesFolder)
{
    Write("site/page.htm", "x");
    CBatchSettings settings = Settings("../public");
    settings.m_mask = PathOf("site/*.htm");
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done);
    EXPECT_EQ(m_sink.m_log, "Preprocessing\r\nSource file: " + PathOf("site/page.htm") +
                                "\r\nDestination file: " + PathOf("public/page.htm") +
                                "\r\nPreprocessing successfull\r\n");
    EXPECT_EQ(Read("public/page.htm"), "x");
}

TEST_F(BatchTest, AbsoluteFolderIsUsedAsItStands)
{
    Write("page.htm", "x");
    CBatchSettings settings = Settings(PathOf("abs/dest"));
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done);
    EXPECT_EQ(Read("abs/dest/page.htm"), "x");
}

// The order matters: the older backup goes, the previous result takes its name, and only then is
// the new result written. The extension is replaced, page.htm to page.bak, and the log mentions
// the rename but not the deletion.
TEST_F(BatchTest, SecondRunMovesTheResultToBakDeletingAnOlderBackup)
{
    Write("page.htm", "new");
    Write("out/page.htm", "previous");
    Write("out/page.bak", "older");
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done);
    EXPECT_EQ(m_sink.m_log, "Preprocessing\r\nSource file: " + PathOf("page.htm") +
                                "\r\nDestination file: " + PathOf("out/page.htm") +
                                "\r\nDestination file exist\r\nRenaming to: " +
                                PathOf("out/page.bak") + " OK\r\nPreprocessing successfull\r\n");
    EXPECT_EQ(Read("out/page.htm"), "new");
    EXPECT_EQ(Read("out/page.bak"), "previous");
}

// With no extension to replace, ".bak" is appended: README becomes README.bak.
TEST_F(BatchTest, DestinationWithoutExtensionGetsBakAdded)
{
    Write("README", "text");
    Write("out/README", "old");
    CBatchSettings settings = Settings();
    settings.m_mask = PathOf("READ*");
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done);
    EXPECT_EQ(Read("out/README.bak"), "old");
    EXPECT_EQ(Read("out/README"), "text");
}

TEST_F(BatchTest, FailedRenameStopsTheBatch)
{
    Write("a.htm", "A");
    Write("b.htm", "B");
    Write("out/a.htm", "previous");
    // The file inside makes a.bak a folder that is not empty, so it can neither be removed by a
    // plain delete nor replaced by renaming a file onto it.
    Write("out/a.bak/keep", "a folder where the backup should go");
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    EXPECT_EQ(m_sink.m_log, "Preprocessing\r\nSource file: " + PathOf("a.htm") +
                                "\r\nDestination file: " + PathOf("out/a.htm") +
                                "\r\nDestination file exist\r\nRenaming to: " +
                                PathOf("out/a.bak") + " failed\r\n");
    EXPECT_EQ(m_sink.m_messages, std::vector<std::string>{"Error"});
    // The earlier result must survive a failed backup, so nothing may be written to the
    // destination before the rename has worked.
    EXPECT_EQ(Read("out/a.htm"), "previous");
    EXPECT_FALSE(Exists("out/b.htm"));
}

// Replacing the extension of old.bak gives old.bak again, so result and backup share one path.
// Deleting the "older backup" here would delete the result itself; the batch has to fail the
// rename and leave the file alone.
TEST_F(BatchTest, BakPageIsItsOwnBackupAndItsResultIsKept)
{
    Write("old.bak", "page");
    Write("out/old.bak", "previous result");
    CBatchSettings settings = Settings();
    settings.m_mask = PathOf("*.bak");
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    EXPECT_EQ(m_sink.m_log, "Preprocessing\r\nSource file: " + PathOf("old.bak") +
                                "\r\nDestination file: " + PathOf("out/old.bak") +
                                "\r\nDestination file exist\r\nRenaming to: " +
                                PathOf("out/old.bak") + " failed\r\n");
    EXPECT_EQ(m_sink.m_messages, std::vector<std::string>{"Error"});
    EXPECT_EQ(Read("out/old.bak"), "previous result");
}

TEST_F(BatchTest, NothingMatchedIsReported)
{
    Write("page.html", "x");
    // Three ways to match nothing: a longer extension, a folder that does not exist, and a
    // different case. All three must give the same outcome and the same message, with the mask
    // repeated as it was written.
    const std::string masks[] = {m_dir + "/*.htm", m_dir + "/missing/*.htm", m_dir + "/*.HTML"};
    for (const std::string& mask : masks) {
        CRecordingSink sink;
        CBatchSettings settings = Settings();
        settings.m_mask = mask;
        EXPECT_EQ(RunBatch(sink, sink, settings), BatchOutcome::NoFiles) << mask;
        EXPECT_EQ(sink.m_log, "Preprocessing\r\nCan't find files \"" + mask + "\"\r\n") << mask;
        EXPECT_EQ(sink.m_messages,
                  std::vector<std::string>{"There aren't any needed files in this directory"})
            << mask;
    }
    // The default settings ask for the folder to be made, yet it must not appear until there is a
    // file to put in it.
    EXPECT_FALSE(Exists("out"));
}

TEST_F(BatchTest, CancelBetweenFilesLetsTheCurrentOneFinish)
{
    Write("a.htm", "A");
    Write("b.htm", "B");
    Write("c.htm", "C");
    // The success line of a.htm raises the count to 1, so the next query says stop and b.htm is
    // never begun. A cancelled batch shows no message box.
    m_sink.m_cancelAfter = 1;
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Cancelled);
    EXPECT_EQ(m_sink.m_log, "Preprocessing\r\n" + FileLog("a.htm"));
    EXPECT_EQ(Read("out/a.htm"), "A");
    EXPECT_FALSE(Exists("out/b.htm"));
    EXPECT_TRUE(m_sink.m_messages.empty());
}

TEST_F(BatchTest, PagesAreAnnouncedAndTheirResultsSayWhatTheyRead)
{
    // These are 45 bytes: the letter A and two include tags of 22 bytes each.
    Write("a.htm", "A<#include src=inc.txt><#include src=inc.txt>");
    Write("b.htm", "B<#endif>");
    Write("c.htm", "C");
    Write("inc.txt", "12345");
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    // The index starts at 0 while the count covers all matched files, c.htm included, though the
    // error in b.htm keeps it from starting.
    const std::vector<std::string> events = {
        "start 0/3 " + PathOf("a.htm") + " -> " + PathOf("out/a.htm"),
        "end 0 ok",
        "start 1/3 " + PathOf("b.htm") + " -> " + PathOf("out/b.htm"),
        "end 1 failed: Unexpected #endif",
    };
    EXPECT_EQ(m_sink.m_events, events);
    ASSERT_EQ(m_sink.m_results.size(), 2u);
    const PageResult& first = m_sink.m_results[0];
    // The included file is listed once, but its 5 bytes count for each of the two reads: 45 + 5 +
    // 5 read, and 1 + 5 + 5 = 11 written.
    EXPECT_EQ(first.m_filesRead, (std::vector<std::string>{PathOf("a.htm"), PathOf("inc.txt")}));
    EXPECT_EQ(first.m_bytesRead, 45 + 5 + 5);
    EXPECT_EQ(first.m_bytesWritten, 11);
    EXPECT_EQ(Read("out/a.htm"), "A1234512345");
    const PageResult& second = m_sink.m_results[1];
    ASSERT_EQ(second.m_error.m_stack.size(), 1u);
    EXPECT_EQ(second.m_error.m_stack[0].m_kind, InputKind::File);
    EXPECT_EQ(second.m_error.m_stack[0].m_name, PathOf("b.htm"));
    EXPECT_EQ(second.m_error.m_stack[0].m_line, 1);
    // In "B<#endif>" the tag fills columns 2 to 9, so the reported column is the one just after
    // its closing bracket.
    EXPECT_EQ(second.m_error.m_stack[0].m_column, 10);
}

// A page refused before the engine runs still gets its end event, paired with its start event and
// carrying the message box text as the error.
TEST_F(BatchTest, RefusedPageEndsWithItsMessage)
{
    Write("a.htm", "A");
    Write("out/a.htm", "old");
    fs::create_directories(PathOf("out/a.bak/x"));  // a folder in the way of the backup
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    ASSERT_EQ(m_sink.m_events.size(), 2u);
    EXPECT_EQ(m_sink.m_events[1], "end 0 failed: Error");
}

// The batch has to ask before the first file too: only the heading is logged and the destination
// folder is not made.
TEST_F(BatchTest, CancelBeforeTheFirstFileProcessesNothing)
{
    Write("a.htm", "A");
    m_sink.m_cancelAfter = 0;
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Cancelled);
    EXPECT_EQ(m_sink.m_log, "Preprocessing\r\n");
    EXPECT_FALSE(Exists("out"));
}

// The sink would say stop once the only file is done, but with no file left to skip the outcome is
// Done, not Cancelled.
TEST_F(BatchTest, CancelAfterTheLastFileStillCountsAsDone)
{
    Write("a.htm", "A");
    m_sink.m_cancelAfter = 1;
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done);
}

TEST_F(BatchTest, DestinationThatIsTheSourceIsRefused)
{
    // Each folder names the sources' own folder; the page must come through untouched.
    const std::string folders[] = {".",      "./",  "", "../" + fs::path(m_dir).filename().string(),
                                   "sub/..", "link"};
    Write("page.htm", "<p>the only copy</p>");
    // Through this link the destination path differs from the source path as text, although both
    // lead to the same file.
    fs::create_directory_symlink(m_dir, PathOf("link"));
    for (const std::string& folder : folders) {
        CRecordingSink sink;
        CBatchSettings settings = Settings(folder, false);
        // The "sub/.." case needs a real sub folder for the file system to follow. Repeating the
        // call in later rounds does no harm.
        fs::create_directories(PathOf("sub"));
        EXPECT_EQ(RunBatch(sink, sink, settings), BatchOutcome::Failed) << "folder " << folder;
        EXPECT_NE(sink.m_log.find("\r\nDestination file is the source file itself: "),
                  std::string::npos)
            << "folder " << folder << " log " << sink.m_log;
        // The refusal must come before the backup step. A rename at this point would move the page
        // itself to page.bak before it was read.
        EXPECT_EQ(sink.m_log.find("Renaming"), std::string::npos) << "folder " << folder;
        EXPECT_EQ(sink.m_messages.size(), 1u) << "folder " << folder;
        EXPECT_EQ(Read("page.htm"), "<p>the only copy</p>") << "folder " << folder;
        EXPECT_FALSE(Exists("page.bak")) << "folder " << folder;
    }
}

TEST_F(BatchTest, RefusalLogsTheDestinationAndShowsWhy)
{
    Write("page.htm", "x");
    CBatchSettings settings = Settings(m_dir, false);
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    EXPECT_EQ(m_sink.m_log,
              "Preprocessing\r\nSource file: " + PathOf("page.htm") +
                  "\r\nDestination file: " + PathOf("page.htm") +
                  "\r\nDestination file is the source file itself: " + PathOf("page.htm") + "\r\n");
    EXPECT_EQ(m_sink.m_messages,
              std::vector<std::string>{"The destination file is the source file itself; choose "
                                       "another destination folder"});
}

// Two directory entries share one file here. Comparing paths cannot show that, even with links
// resolved, so the refusal has to depend on the identity of the file.
TEST_F(BatchTest, HardLinkedDestinationIsRefused)
{
    Write("page.htm", "x");
    fs::create_directories(PathOf("out"));
    fs::create_hard_link(PathOf("page.htm"), PathOf("out/page.htm"));
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    EXPECT_NE(m_sink.m_log.find(
                  "Destination file is the source file itself: " + PathOf("out/page.htm") + "\r\n"),
              std::string::npos);
    EXPECT_EQ(Read("page.htm"), "x");
}

TEST_F(BatchTest, MakeFolderCreatesMissingParents)
{
    Write("page.htm", "x");
    CBatchSettings settings = Settings("deep/er/out");
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done);
    EXPECT_EQ(Read("deep/er/out/page.htm"), "x");
    EXPECT_EQ(m_sink.m_log, "Preprocessing\r\n" + FileLog("page.htm", "deep/er/out"));
}

TEST_F(BatchTest, MakeFolderFailureIsReported)
{
    Write("page.htm", "x");
    // A plain file in the place of a parent folder makes it impossible to create anything below
    // it.
    Write("blocker", "a file where a folder should be");
    CBatchSettings settings = Settings("blocker/out");
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    EXPECT_EQ(m_sink.m_log, "Preprocessing\r\nSource file: " + PathOf("page.htm") +
                                "\r\nDestination file: " + PathOf("blocker/out/page.htm") +
                                "\r\nCan't create destination folder \"" + PathOf("blocker/out/") +
                                "\"\r\n");
    ASSERT_EQ(m_sink.m_messages.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The text after the colon gives the reason and is left open.
    EXPECT_EQ(m_sink.m_messages[0].rfind(
                  "Can't create destination folder \"" + PathOf("blocker/out/") + "\": ", 0),
              0u)
        << m_sink.m_messages[0];
}

// Without m_makeFolder the missing folder is not noticed until the engine opens its output. The
// failure then follows the engine's route: a status text and one wait, with b.htm not even logged.
TEST_F(BatchTest, MissingFolderWithoutMakeFolderFailsInTheEngine)
{
    Write("a.htm", "A");
    Write("b.htm", "B");
    CBatchSettings settings = Settings("out", false);
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    EXPECT_NE(m_sink.m_log.find("Can't open output file \"" + PathOf("out/a.htm") + "\""),
              std::string::npos)
        << m_sink.m_log;
    EXPECT_EQ(m_sink.m_status, "Press Cancel button or Esc");
    EXPECT_EQ(m_sink.m_waits, 1);
    EXPECT_EQ(m_sink.m_log.find("Preprocessing successfull"), std::string::npos);
    EXPECT_EQ(m_sink.m_log.find(PathOf("b.htm")), std::string::npos);
    EXPECT_FALSE(Exists("out"));
}

TEST_F(BatchTest, EngineErrorStopsLaterFiles)
{
    Write("a.htm", "fine");
    Write("b.htm", "before <#endif> after");
    Write("c.htm", "never");
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    const std::string expectedStart = "Preprocessing\r\n" + FileLog("a.htm") +
                                      "Source file: " + PathOf("b.htm") +
                                      "\r\nDestination file: " + PathOf("out/b.htm") +
                                      "\r\nError detected.\r\nFile: " + PathOf("b.htm") + "\r\n";
    // Only the start of the log is compared, which leaves the wording of the rest of the engine's
    // report open.
    EXPECT_EQ(m_sink.m_log.substr(0, expectedStart.size()), expectedStart) << m_sink.m_log;
    // The search begins after the expected start, because that part already holds the success line
    // of a.htm.
    EXPECT_EQ(m_sink.m_log.find("Preprocessing successfull", expectedStart.size()),
              std::string::npos);
    EXPECT_EQ(m_sink.m_status, "Press Cancel button or Esc");
    EXPECT_EQ(m_sink.m_waits, 1);
    EXPECT_EQ(Read("out/a.htm"), "fine");
    EXPECT_FALSE(Exists("out/c.htm"));
}

// With spaces killed, a run of white space shrinks to its first character, so "\r\n   " becomes
// "\r". With all three filters on, the result is "a\nbc": the carriage return has to go first, as
// shrinking the run before that would leave no line break at all.
TEST_F(BatchTest, FiltersComeFromTheSettings)
{
    const std::string page = "a\r\n   b<!-- note -->c";
    Write("page.htm", page);
    const struct {
        bool killCR;
        bool killComments;
        bool killSpaces;
        std::string expected;
    } cases[] = {
        {false, false, false, page},        {true, false, false, "a\n   b<!-- note -->c"},
        {false, true, false, "a\r\n   bc"}, {false, false, true, "a\rb<!-- note -->c"},
        {true, true, true, "a\nbc"},
    };
    for (const auto& c : cases) {
        CRecordingSink sink;
        CBatchSettings settings = Settings();
        settings.m_killCR = c.killCR;
        settings.m_killComments = c.killComments;
        settings.m_killSpaces = c.killSpaces;
        EXPECT_EQ(RunBatch(sink, sink, settings), BatchOutcome::Done);
        EXPECT_EQ(Read("out/page.htm"), c.expected)
            << "CR " << c.killCR << " comments " << c.killComments << " spaces " << c.killSpaces;
    }
}

// The macro defined in a.htm must be unknown in b.htm, where the tag is copied as plain text. An
// engine kept across files would write "hi" there too.
TEST_F(BatchTest, EachFileHasItsOwnEngine)
{
    Write("a.htm", "<#define greet>hi</#define><greet>");
    Write("b.htm", "<greet>");
    CBatchSettings settings = Settings();
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done) << m_sink.m_log;
    EXPECT_EQ(Read("out/a.htm"), "hi");
    EXPECT_EQ(Read("out/b.htm"), "<greet>");
}

TEST_F(BatchTest, OverlongPathIsReported)
{
    Write("page.htm", "x");
    // Adds 11 bytes a round and stops at 5005.
    std::string folder;
    while (folder.size() < 5000) folder += "abcdefghij/";
    CBatchSettings settings = Settings(folder);
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Failed);
    // The refusal follows the heading directly, with no "Source file" line before it, and shows
    // the two parts that could not be joined.
    EXPECT_EQ(m_sink.m_log.rfind("Preprocessing\r\nPath is too long: \"" + PathOf("page.htm") +
                                     "\" with \"" + folder + "\"\r\n",
                                 0),
              0u);
    EXPECT_EQ(m_sink.m_messages, std::vector<std::string>{"Path is too long"});
}

// A folder name below the batch's folder `base`, of folders short enough for any file system,
// such that `base` + "/" + the name + "/" + `leaf` is `length` bytes long.
std::string FolderForLength(const std::string& base, const std::string& leaf, std::size_t length)
{
    std::string folder;
    // The 2 stands for the slashes on either side of the folder name. The length must be larger
    // than all that is subtracted, or this unsigned value wraps round to a huge number.
    std::size_t left = length - base.size() - 2 - leaf.size();  // the folder name's bytes
    // Each round uses up 201 bytes, a 200-byte name and its slash. Stopping at 201 or less leaves
    // at least one byte for the last name, so the result never ends in a slash. With 500 bytes to
    // fill, the pieces are 201 + 201 + 98.
    while (left > 201) {
        folder += std::string(200, 'f') + '/';
        left -= 201;
    }
    return folder + std::string(left, 'f');
}

TEST_F(BatchTest, PathsAtTheLengthLimitFitAndOneByteMoreIsRefused)
{
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    const fs::path before = fs::current_path();
    // With a relative mask the paths as written are shorter than in full: the full ones count.
    for (const bool relative : {false, true}) {
        fs::current_path(relative ? fs::path(m_dir) : before);
        for (const bool backupFolder : {false, true}) {
            // The longest path that fits has kMaxPath - 1 bytes; one of kMaxPath bytes is refused.
            for (const std::size_t length : {kMaxPath - 1, kMaxPath}) {
                // The length is measured with page.htm as the last part. A backup named page.bak
                // has the same 8 bytes, so one folder serves both the destination and the backup
                // rounds.
                const std::string folder = FolderForLength(m_dir, "page.htm", length);
                ASSERT_EQ(PathOf(folder + "/page.htm").size(), length);
                Write("page.htm", "x");
                // In the backup rounds the destination stays short and only the backup folder is
                // long, so a refusal there can only come from the backup path.
                CBatchSettings settings = Settings(backupFolder ? "out" : folder);
                if (relative) settings.m_mask = "*.htm";
                if (backupFolder) settings.m_backupDir = PathOf(folder);
                // An earlier result has to be in place, or there would be nothing to back up.
                Write(backupFolder ? "out/page.htm" : folder + "/page.htm", "earlier");
                CRecordingSink sink;
                const BatchOutcome outcome = RunBatch(sink, sink, settings);
                const std::string where = (relative ? "relative " : "absolute ") +
                                          std::string(backupFolder ? "backup " : "destination ") +
                                          std::to_string(length) + "\n" + sink.m_log;
                if (length < kMaxPath) {
                    EXPECT_EQ(outcome, BatchOutcome::Done) << where;
                    continue;
                }
                EXPECT_EQ(outcome, BatchOutcome::Failed) << where;
                // The message shows paths as the mask gave them, so the relative rounds expect no
                // folder in front even though the full length decided.
                const std::string shown = relative ? std::string() : m_dir + "/";
                const std::string refusal =
                    backupFolder
                        ? "Path is too long: \"" + shown + "out/page.htm\" with \"x.bak\"\r\n"
                        : "Path is too long: \"" + shown + "page.htm\" with \"" + folder +
                              "/\"\r\n";
                EXPECT_EQ(sink.m_log, "Preprocessing\r\n" + refusal) << where;
            }
        }
    }
    fs::current_path(before);
}

}  // namespace

TEST_F(BatchTest, ListedNamesAreTakenLiterallyAndStayInTheirFolders)
{
    // Read as a path, this name would lead out of the folder: the page read, the backup deleted
    // and the result written would all be another folder's files.
    const std::string name = "x\\..\\..\\victim\\evil.htm";
    // A backslash is an ordinary character in a POSIX file name, so this makes a single file
    // directly in site.
    Write("site/" + name, "literal <#include src=inc.txt>");
    Write("site/inc.txt", "include");
    // These are the files a wrong reading would hit. From site the name would lead to
    // victim/evil.htm, and from site/out to site/victim/evil.htm, with the backups beside the
    // results.
    for (const char* other : {"victim/evil.htm", "victim/out/evil.htm", "victim/out/evil.bak",
                              "site/victim/evil.htm", "site/out/victim/evil.bak"}) {
        Write(other, std::string("keep ") + other);
    }
    auto snapshot = [this] {
        std::string files;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
            const std::string path = entry.path().string();
            // The page, its result and its backup all contain this piece of the name and are left
            // out, since the runs are meant to create or change them. Contents are recorded along
            // with paths, so an overwritten file shows up as well as a deleted one.
            if (entry.is_regular_file() && path.find("x\\..\\") == std::string::npos) {
                files +=
                    path.substr(m_dir.size()) + "=" + Read(path.substr(m_dir.size() + 1)) + ";";
            }
        }
        return files;
    };
    const std::string before = snapshot();
    CBatchSettings settings = Settings();
    settings.m_mask = m_dir + "/site/*.htm";
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done) << m_sink.m_log;
    // The second run finds the first one's result and has to back it up, which puts the rename and
    // the backup name to the test as well.
    EXPECT_EQ(RunBatch(m_sink, m_sink, settings), BatchOutcome::Done) << m_sink.m_log;
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(Read("site/out/" + name), "literal include");
    // Only the final ".htm" is replaced; the dots and backslashes earlier in the name stay as they
    // are.
    EXPECT_EQ(Read("site/out/x\\..\\..\\victim\\evil.bak"), "literal include");
    EXPECT_NE(m_sink.m_log.find("Destination file: " + PathOf("site/out/" + name) + "\r\n"),
              std::string::npos)
        << m_sink.m_log;
}
