// Tag dispatcher: routing of tag names, written-back tags, parameter references and macro use.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"

namespace {

using enginetest::EngineTest;
using enginetest::PageCase;

// Adds nothing to EngineTest; a type of its own gives these tests their own suite name.
class TagDispatcherTest : public EngineTest {};

// Start of the errors raised while the page itself is the top input: there is no "Macros:" line,
// and '|' stands for each line end of the report.
const char kHeader[] = "Error detected.|File: $DIR/page.htm|";

TEST_F(TagDispatcherTest, UnknownTagsAreWrittenBack)
{
    // Only the name token is taken before an unknown tag is written back, so the rest is read as
    // ordinary text and a tag in it still runs: "<p x=<#calc exp=1+1>>" gives "<p x=2>". The NUL
    // case needs the explicit length 4, or the string would end at its second byte; WriteTagBack
    // stops at the NUL, and the '>' follows as text.
    ExpectPages({
        {"html_tag", "<p class=x>t</p>", "<p class=x>t</p>"},
        {"space_before_name", "< p>", "< p>"},
        {"empty_tag", "<>", "<>"},
        {"equals_as_name", "<=", "<="},
        {"quoted_unknown_name", "<\"x y\" z>", "<\"x y\" z>"},
        {"not_a_comment", "<!--x-->", "<!--x-->"},
        {"unknown_name_at_end", "a<abc", "a<abc"},
        {"lone_lt_at_end", "a<", "a<"},
        {"tags_after_unknown_name_run", "<p x=<#calc exp=1+1>>", "<p x=2>"},
        {"nul_in_raw_stops_write_back", std::string("<\0b>", 4), "<>"},
    });
}

TEST_F(TagDispatcherTest, NamesMatchWithoutCase)
{
    // Case folding reaches past ASCII: in the last case both bytes of the name differ by 0x20
    // between definition and use, each in the opposite direction.
    ExpectPages({
        {"calc_upper", "<#CALC exp=1>", "1"},
        {"quoted_macro_name", "<#define m>x</#define><\"m\">", "x"},
        {"macro_other_case", "<#define Menu>x</#define><MENU><menu>", "xx"},
        {"cyrillic_name_case", "<#define \xc0\xe1>x</#define><\xe0\xc1>", "x"},
    });
}

TEST_F(TagDispatcherTest, ParameterReferences)
{
    // These pin the lookup order in RouteToken: conditionals first, then parameters of the top
    // input only, then macros and directives. A value holding "<a>" is read as an input without
    // parameters, so it can't expand itself again. In the last case the body "(<a" ends inside the
    // name, which is finished from the page; by then the macro's input is gone and "<a" is
    // unknown.
    ExpectPages({
        {"positional_and_named", "<#define m a b><a> and <b></#define><m 1 2>|<m b=2>",
         "1 and 2| and 2"},
        {"reference_case", "<#define m item><ITEM>,<item></#define><m v>", "v,v"},
        {"outside_body_unknown", "<item>", "<item>"},
        {"param_hides_macro", "<#define x>X</#define><#define m x><x></#define><m p>", "p"},
        {"param_hides_directive", "<#define m #calc><#calc></#define><m v>", "v"},
        {"param_does_not_hide_conditional",
         "<#define m #else><#ifdef tag=m>A<#else>B<#endif></#define><m v>", "A"},
        {"only_top_input_params", "<#define in>[<p>]</#define><#define out p><in></#define><out v>",
         "[<p>]"},
        {"no_params_in_param_value", "<#define m a><a></#define><m \"<a>\">", "<a>"},
        {"value_tags_run", "<#define m a>[<a>]</#define><m \"<#calc exp=2*2>\">", "[4]"},
        {"reference_after_body_end_is_unknown", "<#define m a>(<a</#define><m v>>)", "(<a>)"},
    });
}

TEST_F(TagDispatcherTest, ParameterValuesWrittenInPlaceOrRead)
{
    // A plain value at the page's own level is written where its reference stands; one with
    // tags, or one inside another tag's parameter, is read as an input: the results agree.
    enginetest::Filters keepAll;
    // Inside a tag the value is split like typed text: '2 %e' gives #calc two tokens, which leaves
    // "%g" as one nameless parameter too many. In the space cases one space of the body meets two
    // of the value on each side, so the filter must see them as one run of three: it keeps one, or
    // all three when it is off.
    ExpectPages({
        {"value_with_tag_is_read", "<#define m a>[<a>]</#define><m \"<#calc exp=1+1>x\">", "[2x]"},
        {"value_inside_a_parameter", "<#define m a>\"<#calc \"<a>\">\"</#define><m 6*7>", "\"42\""},
        {"reference_inside_a_value",
         "<#define m a><a></#define><#define n b>[<m \"<b>\">]</#define><n w>", "[w]"},
        {"value_in_a_block", "<#define m a><#ifdef tag=m>(<a>)<#else>-<a>-<#endif></#define><m v>",
         "(v)"},
        {"empty_value", "<#define m a>[<a>]</#define><m>", "[]"},
        {"value_read_as_tokens_of_a_parameter", "<#define m a>[<#calc <a> %g>]</#define><m '2 %e'>",
         "[",
         "Error detected.|Macros: m|File: $DIR/page.htm|Line: 1; Column: 50|Unexpected nameless "
         "parameter in macros \"#calc\""},
        {"spaces_meet_across_the_value", "<#define m a> <a> </#define>x<m \"  y  \">z", "x y z", "",
         enginetest::kAllFilters},
        {"spaces_kept_across_the_value", "<#define m a> <a> </#define>x<m \"  y  \">z", "x   y   z",
         "", keepAll},
    });
}

TEST_F(TagDispatcherTest, ParameterReferenceErrors)
{
    // The token after a reference's name must begin with '>'. Line and column are those of the
    // page, just after the macro's tag, as a body has no position of its own: the first page is 39
    // bytes long, hence column 40.
    ExpectPages({
        {"reference_with_params", "<#define m item><item x></#define><m v>", "",
         "Error detected.|Macros: m|File: $DIR/page.htm|Line: 1; Column: 40|"
         "Unexpected parameters in parameter item"},
        {"reference_with_empty_token", "<#define m item><item \"\"></#define><m v>", "",
         "Error detected.|Macros: m|File: $DIR/page.htm|Line: 1; Column: 41|Internal error #7"},
        {"name_at_end_of_input_has_no_params", "<#define m item><item</#define><m v>", "<item"},
    });
}

TEST_F(TagDispatcherTest, NestedTagsBuildNamesAndValues)
{
    // An unquoted result is joined to the bare word around it or split at its spaces, while quotes
    // keep it whole. In the last case the space ends the name while the body is still the top
    // input, so the parameter is found; the next token then meets the end of the page, and the
    // reference is dropped without an error.
    ExpectPages({
        {"result_inside_quoted_unknown_name", "<\"a<#calc exp=1>b\">", "<\"a1b\">"},
        {"marker_after_result_is_the_name", "<<#calc exp=1>>|", "<1>|"},
        {"name_read_from_macro_text", "<#define c>#calc</#define><<c> exp=5>", "5"},
        {"macro_text_continues_bare_word",
         "<#define m>abc</#define><#define n p q>[<p>|<q>]</#define><n <m>x \"<m>\">",
         "[abcx|abc]"},
        {"macro_text_splits_into_tokens",
         "<#define w>a b</#define><#define n p q>[<p>|<q>]</#define><n <w>>", "[a|b]"},
        {"suppressed_nested_tag_leaves_rest",
         "<#define m>Q</#define><#ifdef tag=zz><#ifequ text1=\"y<m>x\" text2=\"Y>X\">A<#else>B"
         "<#endif>C<#endif>D",
         "AD"},
        {"name_cut_by_end_after_reference", "<#define m item>(<item </#define><m v>", "("},
    });
}

TEST_F(TagDispatcherTest, ErrorInParameterValueNamesParameter)
{
    // The value is a pair of quotes, which #calc reads as an empty token. Its input is still on
    // top at that moment, so the header names p and not the macro m.
    ExpectPages({
        {"empty_token_read_from_value", "<#define m p><#calc <p>></#define>\n<m '\"\"'>", "\n",
         "Error detected.|Macros: p|File: $DIR/page.htm|Line: 2; Column: 9|Internal error #2"},
    });
}

TEST_F(TagDispatcherTest, EndDefineOutsideDefinition)
{
    // Closers have table entries, so outside a definition they reach the default case of RunEntry.
    // Parameters are bound first, which puts the column after the '>'. The message takes the name
    // from the entry, not from the page: "</#DEFINE>" is reported as "/#define".
    ExpectPages({
        {"closer_alone", "x</#define>", "x",
         std::string(kHeader) + "Line: 1; Column: 12|Unexpected macro \"/#define\""},
        {"closer_other_case", "</#DEFINE>", "",
         std::string(kHeader) + "Line: 1; Column: 11|Unexpected macro \"/#define\""},
        {"short_closer", "</#def>", "",
         std::string(kHeader) + "Line: 1; Column: 8|Unexpected macro \"/#def\""},
    });
}

TEST_F(TagDispatcherTest, DirectiveAtEndOfInputReadsPastIt)
{
    // Unlike an unknown name, a known one goes on to read parameters and so runs into the end of
    // the page. No input is left by then, and the header has no file or line.
    ExpectPages({
        {"calc_name_last", "a<#calc", "a", "Error detected.|Out of file"},
        {"macro_name_last", "<#define m>x</#define><m", "", "Error detected.|Out of file"},
        {"calc_cut_in_params", "<#calc exp=1", "",
         "Error detected.|Unexpected EOF while reading macros #calc"},
    });
}

TEST_F(TagDispatcherTest, MacroExpansionDepthIsLimited)
{
    // The page is one of the 256 inputs, so the body opens 255 times and writes an 'x' each time
    // before the next push fails. The limit counts inputs open at once, not expansions: the second
    // page makes six but never has more than three open.
    ExpectPages({
        {"macro_uses_itself", "<#define m>x<m></#define><m>", std::string(kMaxInputDepth - 1, 'x'),
         "Error detected.|Macros: m|File: $DIR/page.htm|Line: 1; Column: 29|"
         "Too deep nesting of macros and included files: more than 256 inputs open"},
        {"parameter_uses_macro_chain", "<#define a>1</#define><#define b><a><a></#define><b><b>",
         "1111"},
    });
}

TEST_F(TagDispatcherTest, ExpansionSurvivesUndefInsideItsBinding)
{
    // RunEntry copies the body before it binds the parameters, so the use under way finishes even
    // though its entry is removed; only the later "<m>" is unknown.
    ExpectPages({
        {"undef_in_own_params", "<#define m a>[<a>]</#define><m \"<#undef tag=m>z\"><m>", "[z]<m>"},
        {"body_undefines_itself", "<#define m>a<#undef tag=m>b</#define><m><m>", "ab<m>"},
    });
}

}  // namespace
