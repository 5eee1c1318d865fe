// Html-aware filters: white space kept inside <pre>, <textarea>, <script> and <style>, conditional
// comments kept by Kill comments, element names in any letter case, in the written output.

#include "engine/html_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"

namespace {

using enginetest::EngineTest;
using enginetest::Filters;

// Runs pages with the html-aware option on and compares the written bytes, so the scanner is
// tested through the output filters and not by itself. One table covers white space in and around
// the elements whose contents are kept, the other covers which comments are dropped. Cases with
// kPlainAll show what the same filters do without the option.
constexpr Filters kHtmlAll{true, true, true, true};
// Leaves CR and comments alone, so a difference in the output comes from white space handling
// only.
constexpr Filters kHtmlSpaces{false, false, true, true};
constexpr Filters kPlainAll{true, true, true, false};

class HtmlAwareTest : public EngineTest {};

TEST_F(HtmlAwareTest, KeepsWhiteSpaceOfPreformattedAndRawTextElements)
{
    // In without_the_option the CRs go and each white space run shrinks to its first byte, so "\n
    // x   y" becomes "\nx y". In space_before_pre_tag_end the CR is that first byte and survives,
    // because Kill CR is off and the space before '>' belongs to the tag, not to the contents of
    // pre.
    ExpectPages({
        {"pre_contents_kept", "a  b<pre>\r\n  x   y\r\n</pre>  c",
         "a b<pre>\r\n  x   y\r\n</pre> c", "", kHtmlAll},
        {"without_the_option", "<pre>\r\n  x   y\r\n</pre>", "<pre>\nx y\n</pre>", "", kPlainAll},
        {"names_in_any_case", "<PrE>  x  </pRe>  <SCRIPT>a  b</Script >  z",
         "<PrE>  x  </pRe> <SCRIPT>a  b</Script > z", "", kHtmlAll},
        {"tags_inside_pre_are_markup", "<pre><b  class=x>  y  </b></pre>",
         "<pre><b class=x>  y  </b></pre>", "", kHtmlSpaces},
        {"pre_attributes_with_quotes", "<pre title='a > b'>  x</pre>  y",
         "<pre title='a > b'>  x</pre> y", "", kHtmlSpaces},
        {"script_ends_only_at_its_end_tag", "<script>if (a<b)  </p>  x</scripts>  y</script>  z",
         "<script>if (a<b)  </p>  x</scripts>  y</script> z", "", kHtmlSpaces},
        {"style_and_textarea", "<style> p  {} </style>  <textarea> <b>  a </textarea>  .",
         "<style> p  {} </style> <textarea> <b>  a </textarea> .", "", kHtmlSpaces},
        {"longer_names_are_other_elements", "<preview>  a</preview><scripted>  b",
         "<preview> a</preview><scripted> b", "", kHtmlSpaces},
        {"pre_in_a_kept_comment_is_no_pre", "<!-- <pre> -->  a  b", "<!-- <pre> --> a b", "",
         kHtmlSpaces},
        {"space_before_pre_tag_end", "<pre\r\n>  a", "<pre\r>  a", "", kHtmlSpaces},
        {"element_from_a_macro", "<#define box><pre>  </#define><box>  a</pre>  b",
         "<pre>    a</pre> b", "", kHtmlSpaces},
        {"less_than_in_text", "a <  b <pre>", "a < b <pre>", "", kHtmlSpaces},
    });
}

TEST_F(HtmlAwareTest, KillCommentsKeepsConditionalComments)
{
    // The start "[if" has to follow "<!--" directly, in any letter case; "<!--[i-->" matches only
    // part of it and is dropped. In first_close_ends_it the first "-->" ends the comment and " c
    // -->" is written as text, whereas without the option comments nest and both closers are used
    // up. A kept conditional comment still goes through the other filters: "  a\r\n  b" comes out
    // as " a\nb".
    ExpectPages({
        {"plain_comment_dropped", "a<!-- note -->b", "ab", "", kHtmlAll},
        {"conditional_kept", "a<!--[if IE]><p>x</p><![endif]-->b",
         "a<!--[if IE]><p>x</p><![endif]-->b", "", kHtmlAll},
        {"conditional_any_case", "<!--[IF lt IE 9]>x<![ENDIF]-->", "<!--[IF lt IE 9]>x<![ENDIF]-->",
         "", kHtmlAll},
        {"downlevel_revealed", "<!--[if !IE]><!--><p>y</p><!--<![endif]-->z",
         "<!--[if !IE]><!--><p>y</p><!--<![endif]-->z", "", kHtmlAll},
        {"short_comment_like_a_start", "a<!--[i-->b", "ab", "", kHtmlAll},
        {"not_at_the_very_start", "a<!-- [if IE]> -->b", "ab", "", kHtmlAll},
        {"ssi_directive_is_no_comment", "<!--#include virtual=\"/x\" -->",
         "<!--#include virtual=\"/x\" -->", "", kHtmlAll},
        {"comment_text_in_a_script", "<script><!-- a  b --></script><!-- c -->",
         "<script><!-- a  b --></script>", "", kHtmlAll},
        {"first_close_ends_it", "<!-- a <!-- b --> c -->", " c -->", "", kHtmlAll},
        {"comments_nest_without_the_option", "<!-- a <!-- b --> c -->x", "x", "", kPlainAll},
        {"unterminated_conditional", "<!--[if IE]>", "<!--[if IE]>", "", kHtmlAll},
        {"kept_comment_still_filtered", "<!--[if IE]>  a\r\n  b<![endif]-->",
         "<!--[if IE]> a\nb<![endif]-->", "", kHtmlAll},
    });
}

}  // namespace
