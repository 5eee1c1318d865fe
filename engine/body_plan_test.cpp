// Body plans: the filtered runs they keep, and macro bodies read through them as they are read
// without, across changes of the table, the writer's queue end and a failing write.

#include "engine/body_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace {

using enginetest::EngineTest;
using enginetest::Filters;
using enginetest::FilterSlowly;
using enginetest::RunResult;

const unsigned char* Bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(BodyPlanTest, FilteredRunsWriteWhatTheWriterWrites)
{
    const std::vector<std::string> runs = {
        "",
        "x",
        " ",
        "\r",
        "\r\n",
        "  \t ",
        "ab",
        " ab",
        "ab ",
        " a b ",
        "\r\nx\r\n",
        "\rx\r",
        "x\r ",
        "\r \rx",
        "<li a=\"b\">",
        std::string("a\0 b", 4),
        std::string(300, ' '),
        std::string(200, 'y') + "  \r\n" + std::string(50, 'z') + "\r"};
    for (const bool killCR : {false, true}) {
        for (const bool killSpaces : {false, true}) {
            CBodyPlan plan;
            for (const std::string& text : runs) {
                BodyRun run;
                FilterBodyRun(Bytes(text), text.size(), killCR, killSpaces, run, plan.Output());
                // Without Kill spaces nothing is ever held back.
                const std::vector<int> held =
                    killSpaces ? std::vector<int>{-1, ' ', '\t', '\r', '\n', 0} : std::vector{-1};
                for (const int before : held) {
                    int expectedPending = before;
                    const std::string expected =
                        FilterSlowly(text, killCR, killSpaces, expectedPending);
                    int pending = before;
                    int first = -1;
                    const std::string_view rest = plan.Written(run, pending, first);
                    std::string got = first >= 0 ? std::string(1, static_cast<char>(first)) : "";
                    got += rest;
                    EXPECT_EQ(got, expected)
                        << killCR << killSpaces << " [" << text << "] " << before;
                    EXPECT_EQ(pending, expectedPending)
                        << killCR << killSpaces << " [" << text << "] " << before;
                }
            }
        }
    }
}

TEST(BodyPlanTest, RunsAreFoundByPlaceAndForgottenWithTheirFacts)
{
    CBodyPlan plan;
    const BodyPlanFacts facts{7, 100, true, true};
    plan.HoldFor(facts);
    for (const std::size_t at : {9u, 0u, 4u}) {
        BodyRun run;
        run.m_at = at;
        run.m_length = at + 1;
        ASSERT_TRUE(plan.Add(run));
    }
    // Found from any place to look first, which then points past the run found.
    for (std::size_t first = 0; first < 5; ++first) {
        for (const std::size_t at : {0u, 4u, 9u}) {
            std::size_t next = first;
            const BodyRun* run = plan.Find(at, next);
            ASSERT_NE(run, nullptr) << at;
            EXPECT_EQ(run->m_at, at);
            EXPECT_EQ(run->m_length, at + 1);
            EXPECT_EQ(next, at == 0 ? 1u : at == 4 ? 2u : 3u);
        }
        for (const std::size_t at : {1u, 5u, 10u}) {
            std::size_t next = first;
            EXPECT_EQ(plan.Find(at, next), nullptr) << at;
        }
    }
    plan.HoldFor(facts);  // the same facts: kept
    EXPECT_EQ(plan.RunCount(), 3u);
    for (const BodyPlanFacts other :
         {BodyPlanFacts{8, 100, true, true}, BodyPlanFacts{7, 99, true, true},
          BodyPlanFacts{7, 100, false, true}, BodyPlanFacts{7, 100, true, false}}) {
        plan.HoldFor(facts);
        BodyRun run;
        std::size_t next = 0;
        ASSERT_TRUE(plan.Find(0, next) != nullptr || plan.Add(run));
        plan.HoldFor(other);
        EXPECT_EQ(plan.RunCount(), 0u);
        next = 0;
        EXPECT_EQ(plan.Find(0, next), nullptr);
    }
    // A plan keeps so many runs, then refuses more.
    std::size_t kept = 0;
    for (std::size_t at = 0; at < 5000; ++at) {
        BodyRun run;
        run.m_at = at;
        if (!plan.Add(run)) break;
        ++kept;
    }
    EXPECT_GT(kept, 100u);
    EXPECT_LT(kept, 5000u);
    EXPECT_EQ(plan.RunCount(), kept);
}

class MacroBodyTest : public EngineTest {
protected:
    // The page's output without filters must be `unfiltered`, and with filters that same text
    // filtered (a white-space byte still held back at the end is not written).
    void ExpectFiltersAsAfterwards(const std::string& page, const std::string& unfiltered)
    {
        ASSERT_EQ(Run(page).m_output, unfiltered) << page;
        for (const Filters filters : {Filters{true, false, false}, Filters{false, false, true},
                                      Filters{true, true, true}}) {
            int pending = -1;
            const std::string expected =
                FilterSlowly(unfiltered, filters.m_killCR, filters.m_killSpaces, pending);
            EXPECT_EQ(Run(page, filters).m_output, expected)
                << page << " " << filters.m_killCR << filters.m_killSpaces;
        }
    }
};

TEST_F(MacroBodyTest, UsesAfterTheTableChangesReadTheBodyAnew)
{
    const struct {
        const char* m_name;
        std::string m_page;
        std::string m_output;
    } cases[] = {
        {"tag_defined_then_removed",
         "<#define m a>[<x>|<a>]</#define><m 1><#define x>X</#define><m 2><#undef tag=x><m 3>",
         "[<x>|1][X|2][<x>|3]"},
        {"parameter_named_like_a_later_macro",
         "<#define m a>(<a>)</#define><m 1><#define a>A</#define><m 2><a>", "(1)(2)A"},
        {"macro_defined_inside_its_own_use",
         "<#define m a>{<y> <a>}</#define><m 1><m \"<#calc exp=2>\"><#define y>Y</#define><m 3>",
         "{<y> 1}{<y> 2}{Y 3}"},
        {"redefined_after_removal",
         "<#define m a>1<a>.</#define><m x><m y><#undef tag=m><#define m b c>2<c><b>.</#define>"
         "<m y z><m u v>",
         "1x.1y.2zy.2vu."},
        {"removes_itself_while_read", "<#define m a>(<a><#undef tag=m><a>)</#define><m 1><m 2>",
         "(11)<m 2>"},
        {"values_with_tags_and_without",
         "<#define m a b><b>[<a>]<b></#define><m \"<i>\" q><m v 'e'><m \"<#calc exp=1>\" w><m x>",
         "q[<i>]qe[v]ew[1]w[x]"},
        {"references_written_otherwise", "<#define m a><a >|<A>|< a>|<a\t>|<a</#define><m v>",
         "v|v|v|v|<a"},
        {"conditional_named_like_parameter",
         "<#define m #endif><#ifdef tag=m>in<#endif>|</#define><m v><m w>", "in|in|"},
        {"nested_uses_and_captures",
         "<#define i v>(<v>)</#define><#define o v><i <v>>-<i \"<i x>\"></#define><o 1><o 2>",
         "(1)-((x))(2)-((x))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_name);
        ExpectFiltersAsAfterwards(c.m_page, c.m_output);
    }
}

TEST_F(MacroBodyTest, SpacesHeldAcrossRunsAndValues)
{
    // White space at both ends of every run and value, so that each held-back byte meets the next.
    const std::string define =
        "<#define m a b> \r\n<li class=\"r\">\t<a>  \r<b> \r\n</li>\t </#define>";
    const std::string uses = "<m x \" y \"><m \"  \" \"\t\"><m \"\r\" z>x<m \" \"> <m>\r\n";
    const std::string expanded =
        " \r\n<li class=\"r\">\tx  \r y  \r\n</li>\t  \r\n<li class=\"r\">\t    \r\t \r\n</li>\t "
        " \r\n<li class=\"r\">\t\r  \rz \r\n</li>\t x \r\n<li class=\"r\">\t   \r \r\n</li>\t  "
        " \r\n<li class=\"r\">\t  \r \r\n</li>\t \r\n";
    ExpectFiltersAsAfterwards(define + uses + uses, expanded + expanded);
}

TEST_F(MacroBodyTest, RunsMeetTheEndOfTheWritersQueue)
{
    // Enough uses to fill the writer's queue a few times, shifted byte by byte so that its end
    // falls on every byte of a body's runs and values.
    const std::string define =
        "<#define m a1 a2><li class=\"row\"> <b><a1></b>\t<i><a2></i>\r\n</li>"
        "</#define>";
    for (std::size_t shift = 0; shift < 48; ++shift) {
        std::string page = std::string(shift, 's') + define;
        std::string expanded = std::string(shift, 's');
        for (int use = 0; use < 4000; ++use) {
            const std::string value = "item" + std::to_string(use);
            page += "<m " + value + " w>\r\n";
            expanded += "<li class=\"row\"> <b>" + value + "</b>\t<i>w</i>\r\n</li>\r\n";
        }
        for (const Filters filters : {Filters{}, Filters{true, true, true}}) {
            int pending = -1;
            const std::string expected =
                FilterSlowly(expanded, filters.m_killCR, filters.m_killSpaces, pending);
            const std::string got = Run(page, filters).m_output;
            ASSERT_EQ(got.size(), expected.size()) << shift << " " << filters.m_killSpaces;
            EXPECT_TRUE(got == expected) << shift << " " << filters.m_killSpaces;
        }
    }
}

TEST_F(MacroBodyTest, ValuesBoundAtOnceAsTokenByToken)
{
    // Uses whose values are bare words, on and past the ends of the reader's blocks; then one
    // value too many, reported where the token-by-token way meets it.
    const struct {
        const char* m_use;
        const char* m_output;
    } uses[] = {{"<m x y>", "[x|y]"},
                {"<m\tx\r\n y >", "[x|y]"},
                {"<m x>", "[x|]"},
                {"<m>", "[|]"},
                {"<m  xy  \t>", "[xy|]"},
                {"<M x\ty>", "[x|y]"},
                {"<m x y >\r\n", "[x|y]\r\n"}};
    for (std::size_t shift = 0; shift < 70; ++shift) {  // the uses come round every 66 bytes
        std::string page = std::string(shift, 's') + "<#define m a1 a2>[<a1>|<a2>]</#define>\r\n";
        std::string expected = std::string(shift, 's') + "\r\n";
        int lines = 2;
        for (std::size_t n = 0; page.size() < 70000; ++n) {
            const auto& use = uses[n % std::size(uses)];
            page += std::string(use.m_use) + "\r\n";
            expected += std::string(use.m_output) + "\r\n";
            lines += 1 + static_cast<int>(std::string_view(use.m_use).find('\n') !=
                                          std::string_view::npos);
        }
        EXPECT_TRUE(Run(page).m_output == expected) << shift;
        const RunResult failed = Run(page + "<m a b c>\r\n");
        EXPECT_EQ(enginetest::OneLine(failed.m_error),
                  "Error detected.|File: $DIR/page.htm|Line: " + std::to_string(lines) +
                      "; Column: 10|Unexpected nameless parameter in macros \"m\"")
            << shift;
    }
}

TEST_F(MacroBodyTest, TheExpansionLimitIsMetWhereItIsPassed)
{
    // Each use pushes 13 bytes (the body, its end, the value) and writes its value (2 more): the
    // fourth use passes the limits up to 57 bytes at its body, 58 and 59 at its value.
    const std::string page = "<#define m a>0123<a>5678</#define><m v><m v><m v><m v><m v>";
    for (std::int64_t limit = 45; limit < 60; ++limit) {
        WriteFile("page.htm", page);
        CPreprocessor engine;
        PageLimits limits;
        limits.m_maxExpansionBytes = limit;
        engine.SetLimits(limits);
        engine.SetFilters(OutputFilters{false, false, false, false});
        engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
        const bool atValue = limit >= 58;
        EXPECT_EQ(enginetest::OneLine(Relative(engine.ErrorText())),
                  std::string("Error detected.|") + (atValue ? "Macros: m|" : "") +
                      "File: $DIR/page.htm|Line: 1; Column: 55|Too much macro expansion: more "
                      "than " +
                      std::to_string(limit) + " bytes of macro and parameter text in one page")
            << limit;
        EXPECT_EQ(ReadFile("out.htm"),
                  "0123v56780123v56780123v5678" + std::string(atValue ? "0123" : ""))
            << limit;
    }
}

TEST_F(MacroBodyTest, AFailedWriteIsMetInTheInputThatWritesIt)
{
    // /dev/full refuses the first full queue: inside the body's text, or inside a parameter's
    // value where the queue had no room left for it at once.
    const struct {
        std::size_t m_shift;
        const char* m_input;
    } cases[] = {{0, "m"}, {13, "m"}, {21, "a1"}, {24, "a1"}, {30, "m"}};
    for (const auto& c : cases) {
        std::string page = std::string(c.m_shift, 's') +
                           "<#define m a1 a2><li class=\"row\"> <b><a1></b>\t<i><a2></i>\r\n</li>"
                           "</#define>";
        for (int use = 0; use < 2000; ++use) page += "<m item" + std::to_string(use) + " w>\r\n";
        WriteFile("page.htm", page);
        CPreprocessor engine;
        engine.SetFilters(OutputFilters{false, false, false, false});
        engine.ProcessFile(Path("page.htm"), "/dev/full", nullptr);
        EXPECT_EQ(enginetest::OneLine(Relative(engine.ErrorText())),
                  std::string("Error detected.|Macros: ") + c.m_input +
                      "|File: $DIR/page.htm|Line: 1334; Column: 15|WriteFile operation failed")
            << c.m_shift;
    }
}

}  // namespace
