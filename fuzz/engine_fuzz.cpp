// Fuzz target for the whole engine: one page with a few files it may include and images it may
// measure, all in the in-memory file layer, under every combination of the output filters. Any
// page must end (the page limits are lowered, so a runaway page is caught by libFuzzer's time and
// memory limits), without a crash or undefined behaviour, and say truthfully how it went.
//
// Input: one byte of settings (filters, html-aware, all image kinds, progress sink, an earlier
// result, UTF-8 names), then the files separated by kFileSeparator, in the order of
// kFileNames (missing ones are absent). Run with, e.g.:
//   build-fuzz/engine_fuzz -max_total_time=1800 -timeout=10 -rss_limit_mb=2048 CORPUS
//   fuzz/corpus/engine

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/preprocessor.h"
#include "engine/progress.h"
#include "services/file_system.h"
#include "services/image_probe.h"
#include "services/memory_file_system.h"

namespace {

constexpr std::string_view kFileSeparator = "\n@@\n";

// The page first; images go both beside the page and beside the result, where #imgwid looks.
const char* const kFileNames[] = {"page.htm", "head.htm", "sub/menu.txt", "logo.gif", "photo.jpg"};

class CQuietSinks : public CProgressSink, public CMessageSink {
public:
    void LogAppend(const std::string&) override {}
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(std::int64_t low, std::int64_t high) override
    {
        if (low > high) std::abort();
    }
    void SetProgressPos(std::int64_t pos) override
    {
        if (pos < 0) std::abort();
    }
    bool IsCancelRequested() override { return false; }
    void WaitForCancel() override {}
    void ShowError(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned settings = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    CMemoryFileSystem memory("/site");
    memory.AddFolder("/site/out");
    memory.SetFileSizeLimit(std::int64_t{16} << 20);
    for (const char* name : kFileNames) {
        const std::size_t end = rest.find(kFileSeparator);
        const std::string bytes(rest.substr(0, end));
        memory.AddFile(std::string("/site/") + name, bytes);
        if (std::string_view(name).find(".htm") == std::string_view::npos &&
            std::string_view(name).find(".txt") == std::string_view::npos) {
            memory.AddFile(std::string("/site/out/") + name, bytes);
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + kFileSeparator.size());
    }
    if ((settings & 0x40) != 0) memory.AddFile("/site/out/page.htm", "an earlier result");

    CFileSystemScope scope(memory);
    ForgetImageSizes();  // every input has its own images under the same names

    CPreprocessor engine;
    OutputFilters filters;
    filters.m_killCR = (settings & 0x01) != 0;
    filters.m_killComments = (settings & 0x02) != 0;
    filters.m_killSpaces = (settings & 0x04) != 0;
    filters.m_htmlAware = (settings & 0x08) != 0;
    engine.SetFilters(filters);
    engine.SetAllImageTypes((settings & 0x10) != 0);
    engine.SetUtf8((settings & 0x80) != 0);
    PageLimits limits;
    limits.m_maxTokenBytes = std::int64_t{256} << 10;
    limits.m_maxExpansionBytes = std::int64_t{4} << 20;
    engine.SetLimits(limits);
    CQuietSinks sinks;
    engine.SetMessageSink(&sinks);
    const PageResult result =
        engine.ProcessFile("page.htm", "out/page.htm", (settings & 0x20) != 0 ? &sinks : nullptr);

    // Success is reported only with a finished result; a failure always says what failed.
    std::string output;
    const bool written = memory.FindFile("/site/out/page.htm", output);
    if (result.m_ok && !written) std::abort();
    if (result.m_ok != !engine.HasFailed()) std::abort();
    if (!result.m_ok && result.m_error.m_message.empty()) std::abort();
    if (written && result.m_ok && static_cast<std::int64_t>(output.size()) != result.m_bytesWritten)
        std::abort();
    return 0;
}
