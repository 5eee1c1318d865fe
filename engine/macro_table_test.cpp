// Node records and the built-in directive table.

#include <gtest/gtest.h>

#include <string>

#include "engine/macro_table.h"
#include "engine/preprocessor.h"

namespace {

std::string DumpParams(const CMacroNode& node)
{
    std::string dump;
    for (const CNamedValue* param = node.m_params; param != nullptr; param = param->m_next) {
        if (!dump.empty()) dump += ' ';
        dump += param->m_name + "=[" + param->m_value + "]";
    }
    return dump;
}

TEST(MacroTableTest, FindNamedIgnoresCaseOfWholeNames)
{
    CPreprocessor engine;
    engine.Reset();
    engine.m_macros = new CMacroNode("Menu", engine.m_macros);
    const struct {
        const char* m_asked;
        const char* m_found;  // null: nothing found
    } cases[] = {
        // clang-format off
        {"#INCLUDE", "#include"}, {"#Include", "#include"}, {"menu", "Menu"},
        {"/#def", "/#def"},       {"/#DEFINE", "/#define"}, {"#inc", nullptr},
        {"#includes", nullptr},   {"", nullptr},            {"#define", nullptr},
        // clang-format on
    };
    for (const auto& c : cases) {
        const CMacroNode* found = FindNamed(engine.m_macros, c.m_asked);
        if (c.m_found == nullptr) {
            EXPECT_EQ(found, nullptr) << c.m_asked;
        } else {
            ASSERT_NE(found, nullptr) << c.m_asked;
            EXPECT_EQ(found->m_name, c.m_found) << c.m_asked;
        }
    }
    EXPECT_EQ(FindNamed(static_cast<CMacroNode*>(nullptr), "x"), nullptr);
}

TEST(MacroTableTest, CopyTakesParamsNotValue)
{
    CMacroNode entry("m", nullptr);
    entry.m_value = "body";
    entry.m_kind = NodeKind::Calc;
    entry.AppendParam("a");
    entry.AppendParam("b");
    entry.m_params->m_value = "va";
    CMacroNode copy(entry, &entry);
    EXPECT_EQ(copy.m_name, "m");
    EXPECT_EQ(copy.m_value, "");
    EXPECT_EQ(copy.m_kind, NodeKind::Calc);
    EXPECT_EQ(copy.m_pos, 0);
    EXPECT_EQ(copy.m_next, &entry);
    EXPECT_EQ(DumpParams(copy), "a=[va] b=[]");
    copy.AppendParam("c");
    EXPECT_EQ(DumpParams(copy), "a=[va] b=[] c=[]");
    EXPECT_EQ(DumpParams(entry), "a=[va] b=[]");
}

TEST(MacroTableTest, AppendParamKeepsDuplicates)
{
    CMacroNode node("m", nullptr);
    EXPECT_EQ(node.m_kind, NodeKind::UserMacro);
    EXPECT_EQ(node.FindParam("a"), nullptr);
    node.AppendParam("a");
    node.AppendParam("A");
    node.m_params->m_next->m_value = "second";
    EXPECT_EQ(DumpParams(node), "a=[] A=[second]");
    EXPECT_EQ(node.FindParam("A"), node.m_params);
}

TEST(MacroTableTest, BuiltinsFromTheHead)
{
    CPreprocessor engine;
    engine.Reset();
    std::string dump;
    for (const CMacroNode* node = engine.m_macros; node != nullptr; node = node->Next()) {
        dump += node->m_name + "(" + std::to_string(static_cast<int>(node->m_kind)) + ":" +
                DumpParams(*node) + ") ";
    }
    EXPECT_EQ(dump,
              "#undef(12:tag=[]) /#ifndef(11:) /#ifdef(11:) /#if(11:) /#endif(11:) #endif(11:) "
              "#else(10:) #ifndef(9:tag=[]) #ifdef(8:tag=[]) #ifnequ(7:text1=[] text2=[]) "
              "#ifequ(6:text1=[] text2=[]) /#def(5:) /#define(5:) #calc(4:exp=[] fmt=[]) "
              "#imghei(3:src=[]) #imgwid(2:src=[]) #include(1:src=[] srcenc=[] dstenc=[]) ");
}

}  // namespace
