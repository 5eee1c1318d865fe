// Macro definition and removal: bodies as written, closers, names, and every definition error.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"

namespace {

using enginetest::EngineTest;
using enginetest::kAllFilters;
using enginetest::PageCase;

// Runs small pages through the whole engine and compares the written output and error text, to pin
// how macros are defined, expanded and removed. The two table tests go through ExpectPages, where
// each case gets its own engine, so no macro carries over to the next. Two further tests drive
// engine stages directly after Feed, to look at a stored macro node and at an internal guard. The
// last two run very large pages whose results depend on entries far into the parameter list and
// the macro table.
class DefinitionsTest : public EngineTest {};

// Fits only errors met directly in page.htm and on its first line: the line is fixed at 1, and
// there is no "Macros:" part, which the report adds when the top input is not a file. The "|"
// marks match what OneLine makes of "\r\n".
std::string PageError(int column, const std::string& message)
{
    return "Error detected.|File: $DIR/page.htm|Line: 1; Column: " + std::to_string(column) + "|" +
           message;
}

TEST_F(DefinitionsTest, BodiesAndUses)
{
    // In params_by_position, "<m 1 2>" sets x=1 and y=2, so the body "(<y><x>)" gives "(21)"; "<m
    // y=3>" leaves x empty and gives "(3)". A name that is no longer defined is written out as
    // plain text, which is how the undef cases show the removal.
    ExpectPages({
        {"body_keeps_line_ends", "<#define m>\r\nA\r\n</#define>[<m>]", "[\r\nA\r\n]"},
        {"short_closer_closes_define", "<#define m>a</#def><m>", "a"},
        {"long_closer_closes_def", "<#def m>b</#define><m>", "b"},
        {"definition_writes_nothing", "x<#define m>body</#define>y", "xy"},
        {"directives_stored_not_run",
         "<#define m>[<#ifdef tag=zz>a<#endif><#calc exp=1+1><p>]</#define>-<m>", "-[2<p>]"},
        {"body_filtered_at_expansion", "<#define m>a  <!-- c -->\r\n  b</#define>[<m>]", "[a b]",
         "", kAllFilters},
        {"body_unfiltered_in_capture", "<#define m>a  <!--c-->  b</#define>[<m>]",
         "[a  <!--c-->  b]"},
        {"macro_named_define", "<#define \"#define\">X</#define><#define>", "X"},
        {"macro_named_equals", "<#define = a>[<a>]</#define><\"=\" 1>", "[1]"},
        {"quoted_name_with_space", "<#define \"a b\">Y</#define><'a b'>", "Y"},
        {"params_by_position", "<#define m x y>(<y><x>)</#define><m 1 2><m y=3>", "(21)(3)"},
        {"open_body_at_end", "a<#define m>abc", "a"},
        {"open_tag_at_end", "a<#define m x", "a"},
        {"undef_then_unknown", "<#define m>x</#define><m><#undef tag=m><m>", "x<m>"},
        {"undef_other_case", "<#define Menu>x</#define><#undef tag=MENU><menu>", "<menu>"},
        {"undef_newest_first", "<#define a>A</#define><#define b>B</#define><#undef tag=a><b><a>",
         "B<a>"},
        {"redefine_after_undef", "<#define m>1</#define><#undef tag=m><#define m>2</#define><m>",
         "2"},
        {"undef_in_own_opening_tag",
         "<#define m \"<#undef tag=m>p\">x</#define>[<m>]<#ifdef tag=#undef>ok<#endif>", "[<m>]ok"},
    });
}

TEST_F(DefinitionsTest, DefinitionErrors)
{
    // The column is one past the last character read, so it shows how far the engine got. In
    // define_inside_define, 18 characters up to the space after "<#def" give column 19: the error
    // comes before the name n is read. In name_as_written the whole 33-character page is read,
    // giving 34.
    ExpectPages({
        {"no_name", "<#define>", "", PageError(10, "Macros name not specified")},
        {"empty_name", "<#define \"\">", "", PageError(12, "Internal error #4")},
        {"empty_param_name", "<#define m ()>", "", PageError(14, "Internal error #4")},
        {"builtin_name", "<#define #calc>", "", PageError(16, "Macros \"#calc\" already defined")},
        {"name_as_written", "<#define m>x</#define><#define M>", "",
         PageError(34, "Macros \"M\" already defined")},
        {"define_inside_define", "<#define m>a<#def n>", "",
         PageError(19, "Found #define inside #define")},
        {"define_in_tag_param", "<#ifequ text1=\"<#define x>\" text2=a>", "",
         PageError(25, "#define can't be used inside a tag's parameter")},
        {"closer_in_closer_param", "<#define m>x</#define \"</#define>\">", "",
         PageError(34, "/#define can't be used inside a tag's parameter")},
        {"closer_with_param", "<#define m>x</#define y>", "",
         PageError(25, "Unexpected nameless parameter in macros \"/#define\"")},
        {"undef_unknown", "<#undef tag=zz>", "", PageError(16, "Macros \"zz\" not found")},
        {"undef_without_tag", "<#undef>", "", PageError(9, "Macros \"\" not found")},
        {"undef_builtin", "<#undef tag=#INCLUDE>", "",
         PageError(22, "Can't undefine system macros \"#include\"")},
        {"undef_twice", "<#define m>x</#define><#undef tag=m><#undef tag=m>", "",
         PageError(51, "Macros \"m\" not found")},
    });
}

TEST_F(DefinitionsTest, BodyAndParamsAreStoredAsWritten)
{
    CPreprocessor engine;
    Feed(engine, "<#define m a \"b c\">body <#calc exp=1> <!-- c -->\r\n</#define>");
    engine.RunMainLoop();
    // RunMainLoop is called without ProcessFile, so a failure has to be asked for here before the
    // macro table is worth looking at.
    ASSERT_FALSE(engine.HasFailed()) << engine.ErrorText();
    const CMacroNode* macro = FindNamed(engine.Macros(), "m");
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(macro->m_kind, NodeKind::UserMacro);
    EXPECT_EQ(macro->m_value, "body <#calc exp=1> <!-- c -->\r\n");
    ASSERT_NE(macro->m_params, nullptr);
    EXPECT_EQ(macro->m_params->m_name, "a");
    ASSERT_NE(macro->m_params->m_next, nullptr);
    // The quotes group "b c" into one name and are not stored with it.
    EXPECT_EQ(macro->m_params->m_next->m_name, "b c");
    // The closer has to end both the collecting state and the capture, or text after it would
    // still be taken as body.
    EXPECT_FALSE(engine.IsCollectingDefinition());
    EXPECT_EQ(engine.IsCapturing(), false);
}

TEST_F(DefinitionsTest, CloserWithoutCaptureIsAnInternalError)
{
    // No page reaches this state: a body being collected always has its capture current.
    CPreprocessor engine;
    // The lone '>' ends the closer's tag for CloseDefinition; column 2 in the report shows that it
    // was read before the guard fired.
    Feed(engine, ">");
    CPreprocessorTestPeer::SetCollectingDefinition(engine);
    engine.CloseDefinition(*FindNamed(engine.Macros(), "/#define"));
    EXPECT_EQ(enginetest::OneLine(Relative(engine.ErrorText())),
              "Error detected.|File: $DIR/feed.htm|Line: 1; Column: 2|Internal error #10");
}

TEST_F(DefinitionsTest, ManyParameterNamesStayLinear)
{
    // Only the last of the 100000 names is used, both in the body and in the call, so the lookup
    // has to work at the far end of the list.
    std::string page = "<#define m";
    for (int i = 0; i < 100000; ++i) page += " p" + std::to_string(i);
    page += "><p99999></#define><m p99999=z>";
    const enginetest::RunResult result = Run(page);
    EXPECT_FALSE(result.m_failed) << result.m_error;
    EXPECT_EQ(result.m_output, "z");
}

TEST_F(DefinitionsTest, ManyMacrosStayFast)
{
    // A lookup that walked the table would make this take hours; the index keeps it linear.
    constexpr int kMacros = 200000;
    std::string page;
    for (int i = 0; i < kMacros; ++i) {
        const std::string n = std::to_string(i);
        page += "<#define m" + n + ">" + n + "</#define>";
    }
    // The removed macro sits mid-table, so the first, the last and its direct neighbour m100001
    // are checked to be still found. M0 and M100001 are written in upper case to go through the
    // case-blind lookup as well.
    page += "<#undef tag=m100000><M0>,<m199999>,<#ifdef tag=m100000>still<#else>gone<#endif>,";
    page += "<#ifdef tag=M100001>kept<#endif>";
    const enginetest::RunResult result = Run(page);
    EXPECT_FALSE(result.m_failed) << result.m_error;
    EXPECT_EQ(result.m_output, "0,199999,gone,kept");
}

}  // namespace
