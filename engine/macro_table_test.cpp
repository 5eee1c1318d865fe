// Node records and the built-in directive table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"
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
    engine.DefineMacro("Menu", {}, {});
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
        const CMacroNode* found = FindNamed(engine.Macros(), c.m_asked);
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

TEST(NodePoolTest, ReusedNodesAreAsNewOnes)
{
    CMacroNode entry("m", nullptr);
    entry.m_kind = NodeKind::Calc;
    entry.AppendParam("a");
    entry.m_params->m_value = "va";
    CNodePool pool;
    // Used nodes of every shape come back: more parameters than the next copy has, a value, a
    // file source's bookkeeping.
    for (int round = 0; round < 3; ++round) {
        CMacroNode* used = pool.TakeCopy(entry);
        used->AppendParam("b");
        used->AppendParam("c");
        used->m_lastParam->m_value = "vc";
        used->m_value = "body";
        used->m_kind = NodeKind::SourceFile;
        used->m_line = 7;
        used->m_pos = 9;
        used->m_byteCount = 11;
        used->m_serial = 13;
        used->m_srcEncoding = TextEncoding::Koi8;
        used->m_dstEncoding = TextEncoding::Utf8;
        used->m_next = &entry;
        const std::size_t spare = pool.SpareNodes();
        pool.Give(used);
        EXPECT_EQ(pool.SpareNodes(), spare + 1);

        CPooledNode copy(pool, pool.TakeCopy(entry));
        const CMacroNode fresh(entry, nullptr);
        EXPECT_EQ(copy->m_name, fresh.m_name);
        EXPECT_EQ(copy->m_value, fresh.m_value);
        EXPECT_EQ(copy->m_kind, fresh.m_kind);
        EXPECT_EQ(copy->m_line, fresh.m_line);
        EXPECT_EQ(copy->m_pos, fresh.m_pos);
        EXPECT_EQ(copy->m_byteCount, fresh.m_byteCount);
        EXPECT_EQ(copy->m_serial, fresh.m_serial);
        EXPECT_EQ(copy->m_srcEncoding, fresh.m_srcEncoding);
        EXPECT_EQ(copy->m_dstEncoding, fresh.m_dstEncoding);
        EXPECT_EQ(copy->m_next, nullptr);
        EXPECT_EQ(copy->m_file, nullptr);
        EXPECT_EQ(DumpParams(*copy), "a=[va]");
        copy->AppendParam("d");  // the tail is right
        EXPECT_EQ(DumpParams(*copy), "a=[va] d=[]");

        CPooledNode named(pool, pool.Take("p"));
        EXPECT_EQ(named->m_name, "p");
        EXPECT_EQ(named->m_params, nullptr);
        EXPECT_EQ(named->m_lastParam, nullptr);
        EXPECT_EQ(named->m_kind, NodeKind::UserMacro);
    }
}

TEST(NodePoolTest, KeepsLittle)
{
    CNodePool pool;
    // A huge value is not held on to by a spare node.
    CMacroNode* big = pool.Take("m");
    big->m_value.assign(1 << 20, 'x');
    big->AppendParam("a");
    big->m_params->m_value.assign(1 << 20, 'y');
    pool.Give(big);
    CMacroNode* again = pool.Take("m");
    EXPECT_LT(again->m_value.capacity(), std::size_t{1} << 20);
    CMacroNode entry("e", nullptr);
    entry.AppendParam("a");
    CMacroNode* copy = pool.TakeCopy(entry);
    EXPECT_LT(copy->m_params->m_value.capacity(), std::size_t{1} << 20);
    pool.Give(again);
    pool.Give(copy);

    // Nor are spare nodes kept without end.
    std::vector<CMacroNode*> nodes;
    for (int i = 0; i < 5000; ++i) nodes.push_back(new CMacroNode("n", nullptr));
    for (CMacroNode* node : nodes) pool.Give(node);
    EXPECT_LT(pool.SpareNodes(), nodes.size());
    EXPECT_GT(pool.SpareNodes(), 256u);  // as many as the deepest input stack
    pool.Give(nullptr);

    // A holder reset hands back what it held.
    {
        CPooledNode holder(pool, nullptr);
        holder.Reset(pool.Take("r"));
        const std::size_t spare = pool.SpareNodes();
        holder.Reset(pool.Take("s"));
        EXPECT_EQ(pool.SpareNodes(), spare);  // one taken, one handed back
        EXPECT_EQ(holder->m_name, "s");
    }

    // A holder released hands nothing back.
    CMacroNode* kept = nullptr;
    {
        CPooledNode holder(pool, pool.Take("k"));
        kept = holder.Release();
    }
    EXPECT_EQ(kept->m_name, "k");
    delete kept;
}

// The built-in directives, told by what a page can do with each: the name is defined in any
// letter case, belongs to the system (no #undef, no #define over it), binds exactly its own
// parameters by name and by position, and does its job.
struct Builtin {
    const char* m_name;
    std::vector<const char*> m_params;  // in positional order
    std::string m_page;                 // uses the directive, values given by position
    std::string m_namedPage;            // the same with the values given by name
    std::string m_output;               // of either page
};

std::string Upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

class BuiltinTableTest : public enginetest::EngineTest {
protected:
    // The message of the error the page stops with: the last line of the error text.
    std::string MessageOf(const std::string& page)
    {
        const std::string error = enginetest::OneLine(Run(page).m_error);
        const std::size_t bar = error.rfind('|');
        return bar == std::string::npos ? error : error.substr(bar + 1);
    }
};

TEST_F(BuiltinTableTest, EveryDirectiveIsASystemMacroWithItsParameters)
{
    WriteFile("part.txt", "\xc1P");  // KOI8 small a
    WriteFile("a.gif", "GIF89a" + std::string("\x2c\x01\x78\x00\xf0", 5) + std::string(10, '\0'));
    const std::string block = "y<#else>n<#endif>";
    // A closer ends the inner block only: the #else that follows belongs to the outer one.
    const auto closes = [](const std::string& closer) {
        return "<#ifdef tag=#calc><#ifdef tag=zz>a<" + closer + ">b<#else>c<#endif>d";
    };
    const Builtin builtins[] = {
        // KOI8 to CP866 only in this order of the values; swapped, the letter becomes a space
        {"#include",
         {"src", "srcenc", "dstenc"},
         "[<#include part.txt koi dos>]",
         "[<#include dstenc=dos src=part.txt srcenc=koi>]",
         "[\xa0P]"},
        {"#imgwid", {"src"}, "<#imgwid a.gif>", "<#imgwid src=a.gif>", "300"},
        {"#imghei", {"src"}, "<#imghei a.gif>", "<#imghei src=a.gif>", "120"},
        {"#calc", {"exp", "fmt"}, "<#calc 7/2 %05.1f>", "<#calc fmt=%05.1f exp=7/2>", "003.5"},
        {"/#define", {}, "<#define m>x</#define><m>", "", "x"},
        {"/#def", {}, "<#define m>x</#def><m>", "", "x"},
        // a lone text1 compares with an empty text2; a lone text2 is an incomplete #if
        {"#ifequ",
         {"text1", "text2"},
         "<#ifequ a A>" + block + "<#ifequ a>" + block,
         "<#ifequ text2=A text1=a>" + block + "<#ifequ text1=a>" + block,
         "yn"},
        {"#ifnequ",
         {"text1", "text2"},
         "<#ifnequ a A>" + block + "<#ifnequ a>" + block,
         "<#ifnequ text2=A text1=a>" + block + "<#ifnequ text1=a>" + block,
         "ny"},
        {"#ifdef",
         {"tag"},
         "<#ifdef #calc>" + block + "<#ifdef zz>" + block,
         "<#ifdef tag=#calc>" + block + "<#ifdef tag=zz>" + block,
         "yn"},
        {"#ifndef",
         {"tag"},
         "<#ifndef #calc>" + block + "<#ifndef zz>" + block,
         "<#ifndef tag=#calc>" + block + "<#ifndef tag=zz>" + block,
         "ny"},
        {"#else", {}, "<#ifdef tag=zz>a<#else>b<#endif>", "", "b"},
        {"#endif", {}, closes("#endif"), "", "bd"},
        {"/#endif", {}, closes("/#endif"), "", "bd"},
        {"/#if", {}, closes("/#if"), "", "bd"},
        {"/#ifdef", {}, closes("/#ifdef"), "", "bd"},
        {"/#ifndef", {}, closes("/#ifndef"), "", "bd"},
        {"#undef",
         {"tag"},
         "<#define m>x</#define><m><#undef m><m>",
         "<#define m>x</#define><m><#undef tag=m><m>",
         "x<m>"},
    };
    for (const Builtin& b : builtins) {
        const std::string name = b.m_name;
        SCOPED_TRACE(name);
        for (const std::string& page : {b.m_page, b.m_namedPage}) {
            if (page.empty()) continue;
            const enginetest::RunResult use = Run(page);
            EXPECT_EQ(use.m_output, b.m_output) << page;
            EXPECT_EQ(use.m_error, "") << page;
        }

        EXPECT_EQ(Run("<#ifdef tag=" + name + ">" + block).m_output, "y");
        EXPECT_EQ(Run("<#ifdef tag=" + Upper(name) + ">" + block).m_output, "y");
        EXPECT_EQ(MessageOf("<#undef tag=" + Upper(name) + ">"),
                  "Can't undefine system macros \"" + name + "\"");
        EXPECT_EQ(MessageOf("<#define " + name + ">"), "Macros \"" + name + "\" already defined");

        // Every parameter is known by its name, and no other name is.
        std::string named = "<" + name;
        for (const char* param : b.m_params) named += std::string(" ") + param + "=v";
        EXPECT_EQ(MessageOf(named + " zz=1>"),
                  b.m_params.empty() ? "Unexpected parameter in macros \"" + name + "\""
                                     : "Unknown parameter \"zz\" in macros \"" + name + "\"");
        // One positional value more than it has parameters finds none left.
        std::string positional = "<" + name;
        for (std::size_t i = 0; i <= b.m_params.size(); ++i) positional += " v";
        EXPECT_EQ(MessageOf(positional + ">"),
                  "Unexpected nameless parameter in macros \"" + name + "\"");
    }
}

TEST_F(BuiltinTableTest, DefineAndDefAreNotEntries)
{
    EXPECT_EQ(
        Run("<#ifdef tag=#define>y<#else>n<#endif><#ifdef tag=#def>y<#else>n<#endif>").m_output,
        "nn");
    EXPECT_EQ(Run("<#define #define>x</#define><#define>").m_output, "x");
}

}  // namespace
