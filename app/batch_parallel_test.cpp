// Parallel pages give what one page after the other gives: the same files (results, .bak files,
// nothing else left behind), the same log, errors, messages, page events and outcome, for
// batches that fail in the middle, meet a failed rename, are interrupted or read their own output.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/batch.h"
#include "engine/progress.h"
#include "services/fault_file_system.h"
#include "services/file_system.h"

namespace {

namespace fs = std::filesystem;

// Everything the batch tells its sinks, as one transcript; can ask to stop after some pages.
class CTranscriptSink : public CProgressSink, public CMessageSink {
public:
    void PageStarted(const PageInfo& page) override
    {
        m_text += "[start " + std::to_string(page.m_index) + "/" + std::to_string(page.m_count) +
                  " " + page.m_source + "]\n";
    }
    void PageFinished(const PageInfo& page, const PageResult& result) override
    {
        m_text += "[end " + std::to_string(page.m_index) + (result.m_ok ? " ok" : " failed") +
                  " read " + std::to_string(result.m_bytesRead) + " wrote " +
                  std::to_string(result.m_bytesWritten) + " files";
        for (const std::string& file : result.m_filesRead) m_text += " " + file;
        m_text += "]\n";
        if (result.m_ok) ++m_pagesDone;
    }
    void LogAppend(const std::string& text) override { m_text += "log: " + text; }
    void LogError(const std::string& text) override { m_text += "error: " + text; }
    void SetStatusText(const std::string& text) override { m_text += "status: " + text + "\n"; }
    void SetProgressRange(std::int64_t low, std::int64_t high) override
    {
        m_text += "range " + std::to_string(low) + " " + std::to_string(high) + "\n";
    }
    void SetProgressPos(std::int64_t /*pos*/) override {}  // how often depends on block sizes
    bool IsCancelRequested() override { return m_cancelAfter >= 0 && m_pagesDone >= m_cancelAfter; }
    void WaitForCancel() override { m_text += "wait\n"; }
    void ShowError(const std::string& text) override { m_text += "message: " + text + "\n"; }

    std::string m_text;
    int m_cancelAfter = -1;  // stop once this many pages are done; -1: never
    int m_pagesDone = 0;
};

// One batch, set up afresh in a folder of its own for each number of jobs.
struct ParallelCase {
    const char* m_name;
    std::function<void(const fs::path&)> m_setUp;
    int m_cancelAfter = -1;
    std::function<void(CBatchSettings&, const fs::path&)> m_options = {};
};

void Atomic(CBatchSettings& settings, const fs::path&) { settings.m_atomic = true; }
void NoBackup(CBatchSettings& settings, const fs::path&) { settings.m_noBackup = true; }
void KeepGoing(CBatchSettings& settings, const fs::path&) { settings.m_keepGoing = true; }

void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Pages a.htm to j.htm, each including head.inc, with an old result and an old backup each.
void TenPages(const fs::path& dir)
{
    Write(dir / "head.inc", "<#define t>T</#define>");
    for (char name = 'a'; name <= 'j'; ++name) {
        const std::string page(1, name);
        Write(dir / (page + ".htm"), "<#include src=head.inc>" + page + " <t>  x\r\n");
        Write(dir / "out" / (page + ".htm"), "old " + page);
        Write(dir / "out" / (page + ".bak"), "older " + page);
    }
}

// Pages p000.htm to p149.htm, each including head.inc, with an old result and an old backup each:
// enough pages that the workers run out of pages well before the last turns.
void ManyPages(const fs::path& dir)
{
    Write(dir / "head.inc", "<#define t>T</#define>");
    for (int index = 0; index < 150; ++index) {
        std::string page = std::to_string(1000 + index);
        page[0] = 'p';
        Write(dir / (page + ".htm"), "<#include src=head.inc>" + page + " <t>\r\n");
        Write(dir / "out" / (page + ".htm"), "old " + page);
        Write(dir / "out" / (page + ".bak"), "older " + page);
    }
}

// Every file, folder and link under `dir` with its content, one per line.
std::string Snapshot(const fs::path& dir)
{
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_symlink()) {
            lines.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        } else if (entry.is_directory()) {
            lines.push_back(name + "/");
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            lines.push_back(
                name + ": " +
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class BatchParallelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vellumix-parallel-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = fs::canonical(pattern);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Runs `c` with `jobs` in a fresh folder; the outcome, the transcript and the files, with
    // the folder's path written as $DIR so that runs in different folders compare.
    std::string RunCase(const ParallelCase& c, int jobs)
    {
        const fs::path dir = m_root / (std::string(c.m_name) + "-" + std::to_string(jobs));
        fs::create_directories(dir);
        c.m_setUp(dir);
        CTranscriptSink sink;
        sink.m_cancelAfter = c.m_cancelAfter;
        CBatchSettings settings;
        settings.m_mask = (dir / "*.htm").string();
        settings.m_makeFolder = true;
        settings.m_jobs = jobs;
        if (c.m_options) c.m_options(settings, dir);
        const BatchOutcome outcome = RunBatch(sink, sink, settings);
        const std::string files = Snapshot(dir);
        EXPECT_EQ(files.find(".vellumix-"), std::string::npos)
            << c.m_name << " with " << jobs << " jobs left a temporary file:\n"
            << files;
        std::string text =
            "outcome " + std::to_string(static_cast<int>(outcome)) + "\n" + sink.m_text + files;
        const std::string prefix = dir.string();
        for (std::size_t at = text.find(prefix); at != std::string::npos;
             at = text.find(prefix, at)) {
            text.replace(at, prefix.size(), "$DIR");
        }
        return text;
    }

    fs::path m_root;
};

// Batches that fail in the middle, meet a failed rename, are interrupted, read their own output,
// under the options that change the commit.
std::vector<ParallelCase> ParallelCases()
{
    return {
        {"all_pass", TenPages},
        {"error_in_the_middle",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "e.htm", "partial <t> then <#endif> and more");
         }},
        {"error_in_a_macro_of_an_include",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "bad.inc", "<#define m><#calc exp=1/></#define>");
             Write(dir / "c.htm", "c<#include src=bad.inc><m>");
         }},
        {"failed_rename",
         [](const fs::path& dir) {
             TenPages(dir);
             fs::remove(dir / "out" / "d.bak");
             Write(dir / "out" / "d.bak" / "keep", "a folder in the backup's place");
         }},
        {"interrupted", TenPages, 3},
        {"page_cannot_be_included",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "f.htm", "<#include src=missing.inc>");
         }},
        {"reads_earlier_and_later_results",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "g.htm", "[<#include src=out/b.htm>][<#include src=out/i.htm>]");
             Write(dir / "h.htm", "[<#include src=out/h.bak>]");
         }},
        {"reads_an_earlier_result_that_is_new",
         [](const fs::path& dir) {
             Write(dir / "a.htm", "first");
             Write(dir / "b.htm", "[<#include src=out/a.htm>]");
         }},
        {"dangling_link_in_the_way",
         [](const fs::path& dir) {
             TenPages(dir);
             fs::remove(dir / "out" / "e.htm");
             fs::create_symlink("../victim.htm", dir / "out" / "e.htm");
         }},
        {"atomic_error_in_the_middle",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "e.htm", "partial <t> then <#endif> and more");
         },
         -1, Atomic},
        {"atomic_failed_rename",
         [](const fs::path& dir) {
             TenPages(dir);
             fs::remove(dir / "out" / "d.bak");
             Write(dir / "out" / "d.bak" / "keep", "a folder in the backup's place");
         },
         -1, Atomic},
        {"atomic_reads_earlier_results",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "g.htm", "[<#include src=out/b.htm>][<#include src=out/g.bak>]");
         },
         -1, Atomic},
        {"keep_going_past_errors",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "c.htm", "<#endif>");
             Write(dir / "h.htm", "<#include src=missing.inc>");
         },
         -1, KeepGoing},
        {"atomic_keep_going",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "c.htm", "c<#endif>");
         },
         -1,
         [](CBatchSettings& settings, const fs::path& dir) {
             Atomic(settings, dir);
             KeepGoing(settings, dir);
         }},
        {"no_backup", TenPages, -1, NoBackup},
        {"no_backup_atomic", TenPages, -1,
         [](CBatchSettings& settings, const fs::path& dir) {
             Atomic(settings, dir);
             NoBackup(settings, dir);
         }},
        {"backup_folder", TenPages, -1,
         [](CBatchSettings& settings, const fs::path& dir) {
             settings.m_backupDir = (dir / "old").string();
         }},
        {"names_alike_but_for_case",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "A.htm", "upper <t>");
             Write(dir / "out" / "A.htm", "old upper");
             Write(dir / "out" / "A.bak", "older upper");
         }},
        {"pages_sharing_a_backup",
         [](const fs::path& dir) {
             TenPages(dir);
             Write(dir / "a.html", "a.html <t>");
             Write(dir / "out" / "a.html", "old a.html");
         },
         -1,
         [](CBatchSettings& settings, const fs::path& dir) {
             settings.m_mask = (dir / "*.ht*").string();
         }},
        {"many_pages", ManyPages},
        {"many_pages_error_near_the_end",
         [](const fs::path& dir) {
             ManyPages(dir);
             Write(dir / "p140.htm", "partial <t> then <#endif> and more");
         }},
        {"many_pages_interrupted", ManyPages, 100},
        {"folder_made_for_the_first_page",
         [](const fs::path& dir) {
             Write(dir / "a.htm", "a");
             Write(dir / "b.htm", "b");
         }},
    };
}

TEST_F(BatchParallelTest, SameAsOnePageAfterTheOther)
{
    for (const ParallelCase& c : ParallelCases()) {
        const std::string sequential = RunCase(c, 1);
        for (const int jobs : {2, 8}) {
            EXPECT_EQ(RunCase(c, jobs), sequential) << c.m_name << " with " << jobs << " jobs";
        }
    }
}

// Where no file can be made without a name (other file systems; here a layer that passes every
// call on but makes none), pages run ahead into hidden temporary files, with the same results.
TEST_F(BatchParallelTest, SameWithNamedTemporaryFiles)
{
    CFaultFileSystem passOn(PosixFileSystem());
    const CFileSystemScope scope(passOn);
    for (const ParallelCase& c : ParallelCases()) {
        const std::string sequential = RunCase(c, 1);
        EXPECT_EQ(RunCase(c, 8), sequential) << c.m_name;
    }
}

// With few files allowed open, pages beyond the room for kept files hold no backup and write
// hidden temporary files; the engines' own files still open, and the results are the same.
TEST_F(BatchParallelTest, SameWhenFewFilesMayBeOpen)
{
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit few = saved;
    few.rlim_cur = 48;  // room for 12 kept files: fewer than the ten pages' backups and results
    if (saved.rlim_cur < few.rlim_cur) GTEST_SKIP() << "fewer open files allowed already";
    for (const ParallelCase& c : ParallelCases()) {
        const std::string sequential = RunCase(c, 1);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        const std::string parallel = RunCase(c, 8);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_EQ(parallel, sequential) << c.m_name;
    }
}

TEST_F(BatchParallelTest, NothingIsWrittenThroughALink)
{
    for (const int jobs : {1, 8}) {
        const fs::path dir = m_root / std::to_string(jobs);
        Write(dir / "site" / "a.htm", "a");
        Write(dir / "site" / "b.htm", "b");
        fs::create_directories(dir / "site" / "out");
        fs::create_symlink("../../victim.htm", dir / "site" / "out" / "b.htm");
        CTranscriptSink sink;
        CBatchSettings settings;
        settings.m_mask = (dir / "site" / "*.htm").string();
        settings.m_jobs = jobs;
        EXPECT_EQ(RunBatch(sink, sink, settings), BatchOutcome::Failed) << jobs;
        EXPECT_FALSE(fs::exists(dir / "victim.htm")) << jobs;
        EXPECT_TRUE(fs::is_symlink(dir / "site" / "out" / "b.htm")) << jobs;
        EXPECT_NE(sink.m_text.find("Can't open output file \"" + (dir / "site/out/b.htm").string()),
                  std::string::npos)
            << sink.m_text;
    }
}

}  // namespace
