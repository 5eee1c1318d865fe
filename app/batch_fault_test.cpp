// Fault injection over a small batch with includes, an image and backups: for every kind of file
// call and every k, the k-th call of that kind fails. Each time the batch must not report success
// unless its results are the complete ones, must say which step failed and why, and must lose no
// source, backup or earlier result beyond what the failed step itself did.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/batch.h"
#include "engine/progress.h"
#include "services/fault_file_system.h"
#include "services/file_system.h"
#include "services/memory_file_system.h"

namespace {

class CRecordingSink : public CProgressSink, public CMessageSink {
public:
    void LogAppend(const std::string& text) override { m_text += text; }
    void LogError(const std::string& text) override { m_text += text; }
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(std::int64_t, std::int64_t) override {}
    void SetProgressPos(std::int64_t) override {}
    bool IsCancelRequested() override { return false; }
    void WaitForCancel() override {}
    void ShowError(const std::string& text) override { m_text += text + "\n"; }
    void ShowBatchError(const std::string& message, const std::string& detail) override
    {
        m_text += message + " (" + detail + ")\n";
    }
    void PageFinished(const PageInfo&, const PageResult& result) override
    {
        if (!result.m_ok)
            m_text += "[" + result.m_error.m_message + ": " + result.m_error.m_reason + "]";
    }
    std::string m_text;  // everything the user is shown
};

using Files = std::map<std::string, std::string>;

const std::string kGif = std::string("GIF89a\x20\x00\x0c\x00", 10) + std::string(10, '\0');

// The site before the batch: two pages sharing an include, an image, earlier results and an
// older backup.
const Files kBefore = {
    {"/site/a.htm", "<#include src=inc/head.htm>A <#imgwid src=../logo.gif>"},
    {"/site/b.htm", "B <#include src=inc/head.htm>"},
    {"/site/inc/head.htm", "head "},
    {"/site/logo.gif", kGif},
    {"/site/out/a.htm", "earlier a"},
    {"/site/out/a.bak", "older a"},
    {"/site/out/b.htm", "earlier b"},
};

// An earlier file that a failure must not lose: its bytes, the places it may be found afterwards,
// and what may stand in its first place instead when the batch replaced it as it should.
struct Kept {
    std::string m_bytes;
    std::vector<std::string> m_places;
    std::string m_replacedBy = {};
};

// A batch to run under faults: the files before it, where its results go, and what must survive
// any failure.
struct Scenario {
    const char* m_name;
    Files m_before;
    std::string m_destFolder;
    bool m_makeFolder;
    std::vector<Kept> m_kept;
};

const std::vector<const char*> kSources = {"/site/a.htm", "/site/b.htm", "/site/inc/head.htm",
                                           "/site/logo.gif"};

Files WithSources(Files files)
{
    files["/site/a.htm"] = "<#include src=inc/head.htm>A <#imgwid src=../logo.gif>";
    files["/site/b.htm"] = "B <#include src=inc/head.htm>";
    files["/site/inc/head.htm"] = "head ";
    files["/site/logo.gif"] = kGif;
    return files;
}

const Scenario kScenarios[] = {
    // Earlier results and an older backup in an existing folder.
    {"backups",
     WithSources({{"/site/out/a.htm", "earlier a"},
                  {"/site/out/a.bak", "older a"},
                  {"/site/out/b.htm", "earlier b"}}),
     "out",
     false,
     {{"earlier a", {"/site/out/a.htm", "/site/out/a.bak"}},
      {"earlier b", {"/site/out/b.htm", "/site/out/b.bak"}},
      // The older backup goes only when a's earlier result has taken its place.
      {"older a", {"/site/out/a.bak"}, "earlier a"}}},
    // A destination folder to be made.
    {"new folder", WithSources({}), "fresh", true, {}},
};

struct BatchRun {
    BatchOutcome m_outcome = BatchOutcome::Done;
    Files m_after;
    std::string m_shown;
    bool m_injected = false;  // the chosen call was made and failed
    std::int64_t m_calls[kFileCallKinds] = {};
};

BatchRun RunWithFault(const Scenario& scenario, FileCall call, std::int64_t k)
{
    CMemoryFileSystem memory("/site");
    for (const auto& [path, bytes] : scenario.m_before) memory.AddFile(path, bytes);
    CFaultFileSystem faults(memory);
    faults.FailCall(call, k);
    BatchRun run;
    CRecordingSink sink;
    {
        CFileSystemScope scope(faults);
        CBatchSettings settings;
        settings.m_mask = "/site/*.htm";
        settings.m_destFolder = scenario.m_destFolder;
        settings.m_makeFolder = scenario.m_makeFolder;
        run.m_outcome = RunBatch(sink, sink, settings);
    }
    run.m_after = memory.Files();
    run.m_shown = sink.m_text;
    run.m_injected = faults.HasFailed();
    for (int kind = 0; kind < kFileCallKinds; ++kind) {
        run.m_calls[kind] = faults.CallCount(static_cast<FileCall>(kind));
    }
    return run;
}

std::string Find(const Files& files, const std::string& path)
{
    const auto found = files.find(path);
    return found == files.end() ? std::string("<none>") : found->second;
}

// Checks one run in which a call failed against the run in which none did.
void CheckRun(const Scenario& scenario, const BatchRun& clean, const BatchRun& run,
              const std::string& where)
{
    // Success only with the complete results: a failure that changed nothing of them (a source
    // whose close failed after it was read, say) may pass unnoticed.
    if (run.m_outcome == BatchOutcome::Done) {
        EXPECT_EQ(run.m_after, clean.m_after) << where;
        return;
    }
    // The reason the system gave reaches the user, beside the step.
    EXPECT_NE(run.m_shown.find("Input/output error"), std::string::npos) << where;
    for (const char* source : kSources) {
        EXPECT_EQ(Find(run.m_after, source), scenario.m_before.at(source)) << source << where;
    }
    for (const Kept& kept : scenario.m_kept) {
        bool found =
            !kept.m_replacedBy.empty() && Find(run.m_after, kept.m_places[0]) == kept.m_replacedBy;
        for (const std::string& place : kept.m_places) {
            found = found || Find(run.m_after, place) == kept.m_bytes;
        }
        EXPECT_TRUE(found) << "lost: " << kept.m_bytes << ", " << where;
    }
}

}  // namespace

TEST(BatchFaults, NoFailureIsLostOrLosesData)
{
    std::int64_t callsOfKind[kFileCallKinds] = {};
    int injected = 0;
    for (const Scenario& scenario : kScenarios) {
        const BatchRun clean = RunWithFault(scenario, FileCall::Open, 0);
        ASSERT_EQ(clean.m_outcome, BatchOutcome::Done) << scenario.m_name << clean.m_shown;
        const std::string out = "/site/" + scenario.m_destFolder + "/";
        ASSERT_EQ(Find(clean.m_after, out + "a.htm"), "head A 32") << scenario.m_name;
        ASSERT_EQ(Find(clean.m_after, out + "b.htm"), "B head") << scenario.m_name;
        for (int kind = 0; kind < kFileCallKinds; ++kind) {
            const auto call = static_cast<FileCall>(kind);
            callsOfKind[kind] += clean.m_calls[kind];
            for (std::int64_t k = 1; k <= clean.m_calls[kind]; ++k) {
                const BatchRun run = RunWithFault(scenario, call, k);
                if (!run.m_injected) continue;  // the run took another way before that call
                ++injected;
                CheckRun(scenario, clean, run,
                         std::string("\n") + scenario.m_name + ": " + FileCallName(call) + " #" +
                             std::to_string(k) + " of " + std::to_string(clean.m_calls[kind]) +
                             "\n" + run.m_shown);
            }
        }
    }
    // Every kind of call the batch makes was failed at every count.
    for (FileCall call : {FileCall::Open, FileCall::Read, FileCall::Write, FileCall::Close,
                          FileCall::Rename, FileCall::MakeFolder, FileCall::Stat, FileCall::List}) {
        EXPECT_GT(callsOfKind[static_cast<int>(call)], 0) << FileCallName(call);
    }
    EXPECT_GT(injected, 40);
}
