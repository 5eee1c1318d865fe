// Page runs stay bounded: a page that grows a value without end or loops for ever ends with the
// limit's error, and pages never read the file they are writing. Runs on the in-memory file layer.
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/preprocessor.h"
#include "engine/progress.h"
#include "services/file_system.h"
#include "services/memory_file_system.h"

namespace {

// Runs small pages from memory and compares the message each run ends with, an empty one meaning
// success. A LimitCase holds the page, its limits and any further files; RunPage builds a new file
// layer and engine for each case, so no byte totals carry over between cases. The first tests set
// a limit on the size of one token against a limit on all macro and parameter text of a page, and
// the last checks that the result file is refused as input.
class CQuietMessages : public CMessageSink {
public:
    // Nothing needs showing, because RunPage takes the message from the PageResult.
    void ShowError(const std::string&) override {}
};

struct LimitCase {
    const char* m_name;
    std::string m_page;
    std::string m_error;  // the message the run ends with; empty for success
    // The defaults here and below let a case stop after its error text and run with the engine's
    // standard limits and no further files.
    PageLimits m_limits = {};
    std::map<std::string, std::string> m_files = {};  // more files beside the page, by name
};

// Runs /site/page.htm into /site/out/page.htm; the message of its error, empty for success.
std::string RunPage(const LimitCase& c, std::string* output = nullptr)
{
    // Declared before the scope and the engine, so that it outlives both.
    CMemoryFileSystem memory("/site");
    memory.AddFolder("/site/out");
    memory.AddFile("/site/page.htm", c.m_page);
    // Names may contain a folder: "out/other.htm" lands beside the result.
    for (const auto& [name, bytes] : c.m_files) memory.AddFile("/site/" + name, bytes);
    CFileSystemScope scope(memory);
    CPreprocessor engine;
    CQuietMessages messages;
    engine.SetMessageSink(&messages);
    // Has to come before ProcessFile, which does the whole run in one call.
    engine.SetLimits(c.m_limits);
    const PageResult result = engine.ProcessFile("page.htm", "out/page.htm", nullptr);
    if (output != nullptr) memory.FindFile("/site/out/page.htm", *output);
    return result.m_ok ? std::string() : result.m_error.m_message;
}

// Takes the token limit first, then the expansion limit, both in bytes; other fields of PageLimits
// keep their defaults.
PageLimits Limits(std::int64_t token, std::int64_t expansion)
{
    PageLimits limits;
    limits.m_maxTokenBytes = token;
    limits.m_maxExpansionBytes = expansion;
    return limits;
}

// The body calls m again with its own value written twice, so x becomes xx, then xxxx. The inner
// <m> sits inside the open quotes, and the body it brings in starts with the quote and bracket
// that close the tag, which starts the next round.
const std::string kDoubling = "<#define m a>\"><m \"<a><a><m></#define><m x>";
// The same doubling with a value in braces, ended by a NUL byte. The explicit length is needed
// because the string would otherwise stop at that NUL.
const std::string kDoublingBraces = std::string("<#define m a><m{<a><a>\0></#define><m b>", 40);

}  // namespace

// The cases set the two limits apart. Doubling normally meets the token limit first; with that
// raised to 2^40 only the expansion total can stop it. The 40000-byte body fits by itself, but two
// uses in one value make 80000 bytes, over 65536. In the other direction, each 60000-byte file
// value fits, and it is the repeated reading that uses up the total.
TEST(PageLimits, RunawayPagesEndWithTheLimitsError)
{
    const PageLimits small = Limits(1 << 16, 1 << 22);
    // clang-format off
    const LimitCase cases[] = {
        {"doubling value in quotes",    kDoubling,       "Too long token: more than 65536 bytes", small},
        {"doubling value in braces",    kDoublingBraces, "Too long token: more than 65536 bytes", small},
        {"doubling, no token limit",    kDoubling,
         "Too much macro expansion: more than 4194304 bytes of macro and parameter text in one page",
         Limits(std::int64_t{1} << 40, 1 << 22)},
        {"long quoted value",           "<#calc \"" + std::string(70000, '1') + "\">",
         "Too long token: more than 65536 bytes", small},
        {"long white space in a tag",   "<#calc " + std::string(70000, ' ') + "1>",
         "Too long token: more than 65536 bytes", small},
        {"long name of a plain tag",    "x<" + std::string(5000, 'p') + " class=a>",
         "Too long token: more than 1024 bytes", Limits(1 << 10, 1 << 22)},
        {"long quoted name in a macro", "<#define m><\"" + std::string(5000, 'q') +
                                        "\"></#define><m>",
         "Too long token: more than 1024 bytes", Limits(1 << 10, 1 << 22)},
        {"long #define body",           "<#define m>" + std::string(70000, 'b') + "</#define>",
         "Too long macro body: more than 65536 bytes", small},
        {"long expanded value",         "<#define m>" + std::string(40000, 'b') +
                                        "</#define><#calc \"<m><m>\">",
         "Too long token: more than 65536 bytes", small},
        {"long captured comment",       "<#calc \"<!--" + std::string(70000, 'c') + "-->\">",
         "Too long token: more than 65536 bytes", small},
        {"many small expansions",       "<#define m>x</#define>" + [] {
                                            std::string uses;
                                            // Each use counts the one-byte body plus 1, so 2048
                                            // uses reach 4096 exactly and the next one passes it;
                                            // 3000 leave a good margin.
                                            for (int i = 0; i < 3000; ++i) uses += "<m>";
                                            return uses;
                                        }(),
         "Too much macro expansion: more than 4096 bytes of macro and parameter text in one page",
         Limits(1 << 16, 4096)},
        {"file read into values again and again", "<#define m a><m \"<#include src=big.txt>\"></#define><m x>",
         "Too much macro expansion: more than 4194304 bytes of macro and parameter text in one page",
         small, {{"big.txt", std::string(60000, 'f')}}},
        {"the same within the limits",  "<#define m>x</#define><m><m>", "", small},
        // The body (3 + 1 bytes) with its value (4), then the value (4 + 1) where it is used.
        {"value reaching the limit",    "<#define m a><a></#define><m vvvv>", "", Limits(1 << 16, 13)},
        {"value passing the limit",     "<#define m a><a></#define><m vvvv>",
         "Too much macro expansion: more than 12 bytes of macro and parameter text in one page",
         Limits(1 << 16, 12)},
    };
    // clang-format on
    for (const LimitCase& c : cases) EXPECT_EQ(RunPage(c), c.m_error) << c.m_name;
}

TEST(PageLimits, DefaultsStopTheDoublingPage)
{
    // No limits are given, so the standard ones apply. 67108864 is 2^26, which a one-byte value
    // reaches after 26 doublings, so the run ends after few rounds.
    EXPECT_EQ(RunPage({"doubling", kDoubling, ""}), "Too long token: more than 67108864 bytes");
}

// The result is recognised by its resolved path, however it is written. An include is resolved
// from the page's folder, so it needs "out/page.htm", while an image name is resolved from the
// result's folder, where plain "page.htm" already means the result. The last case shows that only
// that one file is refused, not its folder.
TEST(PageLimits, PagesNeverReadTheFileTheyWrite)
{
    // clang-format off
    const LimitCase cases[] = {
        {"include of the result",     "a<#include src=out/page.htm>b",
         "Can't include the file being written \"/site/out/page.htm\""},
        {"include through an include", "a<#include src=inc.htm>",
         "Can't include the file being written \"/site/out/page.htm\"", {},
         {{"inc.htm", "<#include src=out/page.htm>"}}},
        {"width of the result",       "<#imgwid src=page.htm>",
         "Can't measure the file being written \"/site/out/page.htm\""},
        {"height of the result",      "<#imghei src=../out/page.htm>",
         "Can't measure the file being written \"/site/out/page.htm\""},
        {"another file of the folder", "<#include src=out/other.htm>", "", {},
         {{"out/other.htm", "x"}}},
    };
    // clang-format on
    for (const LimitCase& c : cases) EXPECT_EQ(RunPage(c), c.m_error) << c.m_name;
}
