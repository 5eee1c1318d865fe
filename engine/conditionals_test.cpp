// Conditional blocks: conditions, the innermost-block rule, closers, depth and every error.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"

namespace {

using enginetest::EngineTest;
using enginetest::PageCase;

class ConditionalsTest : public EngineTest {};

std::string PageError(int column, const std::string& message)
{
    return "Error detected.|File: $DIR/page.htm|Line: 1; Column: " + std::to_string(column) + "|" +
           message;
}

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

TEST_F(ConditionalsTest, Conditions)
{
    ExpectPages({
        {"ifequ_ignores_case", "<#ifequ text1=Abc text2=aBC>Y<#else>N<#endif>", "Y"},
        {"ifequ_cyrillic_case", "<#ifequ text1=\xc0\xa8 text2=\xe0\xb8>Y<#endif>", "Y"},
        {"ifequ_differs", "<#ifequ text1=a text2=b>Y<#else>N<#endif>", "N"},
        {"ifequ_whole_text", "<#ifequ text1=ab text2=a>Y<#else>N<#endif>", "N"},
        {"ifnequ_missing_text2", "<#ifnequ text1=a>Y<#endif>", "Y"},
        {"ifnequ_equal", "<#ifnequ a A>Y<#else>N<#endif>", "N"},
        {"ifdef_builtin", "<#ifdef tag=#include>Y<#endif>", "Y"},
        {"ifdef_macro_case", "<#define m>.</#define><#ifdef tag=M>Y<#endif>", "Y"},
        {"ifdef_after_undef", "<#define m>.</#define><#undef tag=m><#ifdef tag=m>Y<#else>N<#endif>",
         "N"},
        {"ifndef_unknown", "<#ifndef tag=zz>Y<#endif>", "Y"},
        {"param_is_not_defined", "<#define m p><#ifdef tag=p>Y<#else>N<#endif></#define><m 1>",
         "N"},
        {"ifequ_on_param",
         "<#define t lang><#ifequ text1=\"<lang>\" text2=en>E<#else>O<#endif></#define>"
         "<t en><t FR>",
         "EO"},
        {"ifequ_on_calc", "<#ifequ text1=\"<#calc exp=2*3>\" text2=6>Y<#endif>", "Y"},
    });
}

TEST_F(ConditionalsTest, InnermostBlockDecides)
{
    ExpectPages({
        {"nested_follow_innermost",
         "<#ifdef tag=none>A<#ifndef tag=none>B<#endif>C<#else>D<#endif>", "BD"},
        {"inner_evaluated_inside_inactive",
         "<#ifdef tag=no>A<#ifdef tag=#calc>B<#else>C<#endif>D<#endif>E", "BE"},
        {"closers_interchangeable",
         "<#ifndef tag=x>a</#if>b<#ifdef tag=x>c</#ifdef>d<#ifnequ text1=a>e</#endif>f"
         "<#ifdef tag=x>g</#ifndef>h",
         "abdefh"},
        {"inactive_runs_nothing",
         "<#ifdef tag=no><#include src=missing.htm><#undef tag=#calc></#define><#calc exp=1>"
         "<#define x><m><#endif>ok",
         "ok"},
        {"suppressed_nested_tag_leaves_its_rest",
         "<#ifdef tag=no><#ifequ text1=\"a<#calc exp=1>\" text2=\"a exp=1>\">X<#endif>Y<#endif>Z",
         "XZ"},
        {"stored_in_body_not_run", "<#define m><#endif><#else></#define>ok", "ok"},
        {"block_opened_in_macro", "<#define open><#ifdef tag=no></#define><open>A<#endif>B", "B"},
        {"open_at_end_of_input", "<#ifdef tag=#calc>abc<#ifdef tag=x>def", "abc"},
        {"comment_tags_not_run", "<#ifdef tag=no><!-- <#endif> -->x<#endif>y", "y"},
    });
}

TEST_F(ConditionalsTest, FiftyLevelsAndNoMore)
{
    const std::string open = "<#ifdef tag=#calc>";
    ExpectPages({
        {"fifty_levels", Repeat(open, 50) + "ok" + Repeat("<#endif>", 50) + "<#endif>", "ok",
         PageError(50 * 18 + 2 + 51 * 8 + 1, "Unexpected #endif")},
        {"fifty_first_level", Repeat(open, 51), "", PageError(51 * 18 + 1, "Too many #if's")},
    });
}

TEST_F(ConditionalsTest, Errors)
{
    ExpectPages({
        {"else_without_if", "a<#else>", "a", PageError(9, "Unexpected #else")},
        {"second_else", "<#ifdef tag=x>a<#else>b<#else>", "b",
         PageError(31, "Unexpected second #else")},
        {"second_else_after_true", "<#ifndef tag=x>a<#else>b<#else>", "a",
         PageError(32, "Unexpected second #else")},
        {"endif_without_if", "<#endif>", "", PageError(9, "Unexpected #endif")},
        {"closer_without_if", "</#ifndef>", "", PageError(11, "Unexpected #endif")},
        {"ifequ_without_text1", "<#ifequ text2=a>", "", PageError(17, "Incorrect using tag #if")},
        {"ifnequ_without_params", "<#ifnequ>", "", PageError(10, "Incorrect using tag #if")},
        {"ifdef_without_tag", "<#ifdef>", "", PageError(9, "Incorrect using tag #if")},
        {"ifndef_without_tag", "<#ifndef >", "", PageError(11, "Incorrect using tag #if")},
        {"else_with_param", "<#ifdef tag=x><#else x>", "",
         PageError(24, "Unexpected nameless parameter in macros \"#else\"")},
        {"endif_binding_error", "<#ifdef tag=x></#if a=b>", "",
         PageError(25, "Unexpected parameter in macros \"/#if\"")},
        {"conditional_error_in_inactive_block", "<#ifdef tag=no><#else><#else>", "",
         PageError(30, "Unexpected second #else")},
    });
}

TEST_F(ConditionalsTest, StackOperations)
{
    CPreprocessor engine;
    Feed(engine, "");
    EXPECT_FALSE(engine.IsSuppressed());
    engine.PushCondition(false);
    EXPECT_TRUE(engine.IsSuppressed());
    EXPECT_EQ(engine.CondStateAt(1), CondState::IfInactive);
    engine.PushCondition(true);
    EXPECT_FALSE(engine.IsSuppressed());
    engine.FlipCondition();
    EXPECT_EQ(engine.CondStateAt(2), CondState::ElseInactive);
    EXPECT_TRUE(engine.IsSuppressed());
    engine.PopCondition();
    engine.FlipCondition();
    EXPECT_EQ(engine.CondStateAt(1), CondState::ElseActive);
    EXPECT_FALSE(engine.IsSuppressed());
    engine.PopCondition();
    EXPECT_EQ(engine.CondDepth(), 0);
    EXPECT_FALSE(engine.HasFailed());
}

}  // namespace
