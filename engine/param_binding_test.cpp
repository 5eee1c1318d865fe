// Tag parameter binding: positional and named values into the working copy of an entry, and every
// binding error.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"
#include "services/file_io.h"

namespace {

using enginetest::EngineTest;

// The message of an error text: what follows the last line end of its location header.
std::string MessageOf(const std::string& errorText)
{
    const std::size_t at = errorText.rfind("\r\n");
    return at == std::string::npos ? errorText : errorText.substr(at + 2);
}

class ParamBindingTest : public EngineTest {
protected:
    // Binds `rest` (the tag after its name) into a copy of the entry `entryName`:
    // "src=[a.htm] srcenc=[] dstenc=[]", or "error: message".
    // With `head`, the rest is read from a text source holding its first bytes, then the file.
    std::string Bind(const std::string& entryName, const std::string& rest, std::size_t head = 0)
    {
        CPreprocessor engine;
        Feed(engine, rest.substr(head));
        if (head > 0) engine.PushText(rest.substr(0, head), NodeKind::MacroText, "head");
        AddMacro(engine, "m", {});
        AddMacro(engine, "Menu", {"title"});
        AddMacro(engine, "p", {"a", "b"});
        const CMacroNode* entry = FindNamed(engine.Macros(), entryName);
        if (entry == nullptr) return "no entry " + entryName;
        CMacroNode copy(*entry, nullptr);
        engine.BindTagParams(&copy);
        if (engine.HasFailed()) return "error: " + MessageOf(engine.ErrorText());
        return Dump(copy);
    }

    // The error text of a run of `page`; empty for success.
    std::string RunPageText(const std::string& page)
    {
        WriteFile("page.htm", page);
        CPreprocessor engine;
        (void)engine.ProcessFile(Path("page.htm"), Path("out.htm"), nullptr);
        return engine.ErrorText();
    }

    static std::string Dump(const CMacroNode& copy)
    {
        std::string dump;
        for (const CNamedValue* param = copy.m_params; param != nullptr; param = param->m_next) {
            if (!dump.empty()) dump += ' ';
            dump += param->m_name + "=[" + param->m_value + "]";
        }
        return dump;
    }

    static void AddMacro(CPreprocessor& engine, const std::string& name,
                         std::initializer_list<const char*> params)
    {
        engine.DefineMacro(name, std::vector<std::string>(params.begin(), params.end()), {});
    }
};

struct BindCase {
    const char* m_name;
    const char* m_entry;
    const char* m_rest;
    const char* m_expected;
};

const std::vector<BindCase>& ValueCases()
{
    static const std::vector<BindCase> cases = {
        {"positional_first", "#include", " \"a.htm\">", "src=[a.htm] srcenc=[] dstenc=[]"},
        {"named_only", "#include", " dstenc=dos src=a.htm>", "src=[a.htm] srcenc=[] dstenc=[dos]"},
        {"positional_after_named", "#include", " src=a.htm srcenc=koi dos>",
         "src=[a.htm] srcenc=[koi] dstenc=[dos]"},
        {"positional_fills_next_after_named", "#include", " srcenc=koi a.htm>",
         "src=[] srcenc=[koi] dstenc=[a.htm]"},
        {"later_value_stands", "#calc", " 1+1 exp=2+2>", "exp=[2+2] fmt=[]"},
        {"name_case_ignored", "#calc", " EXP=1 FMT=%g>", "exp=[1] fmt=[%g]"},
        {"no_params_no_values", "m", ">", ""},
        {"quoted_equals_makes_name", "p", " a \"=\" z>", "a=[z] b=[]"},
        {"equals_as_value", "p", " a==b>", "a=[=] b=[b]"},
        {"quoted_value_with_spaces", "p", " a='x y' 'z'>", "a=[x y] b=[z]"},
        {"nothing_given", "#include", ">", "src=[] srcenc=[] dstenc=[]"},
        {"spaces_and_lines", "p", "\r\n  1\r\n  2 \r\n>", "a=[1] b=[2]"},
        {"bracketed_values", "p", " (x y) {z}>", "a=[x y] b=[z]"},
    };
    return cases;
}

const std::vector<BindCase>& ErrorCases()
{
    static const std::vector<BindCase> cases = {
        {"too_many_positional", "#include", " srcenc=koi a.htm b.htm>",
         "error: Unexpected nameless parameter in macros \"#include\""},
        {"positional_to_macro_without_params", "m", " x>",
         "error: Unexpected nameless parameter in macros \"m\""},
        {"positional_overflow_before_next", "m", " x y>",
         "error: Unexpected nameless parameter in macros \"m\""},
        {"named_to_macro_without_params", "m", " a=1>",
         "error: Unexpected parameter in macros \"m\""},
        {"name_without_value", "#calc", " exp=>",
         "error: Expected value for parameter \"exp\" in macros #calc"},
        {"quoted_value_starting_with_gt", "Menu", " title=\">>\">",
         "error: Expected value for parameter \"title\" in macros Menu"},
        {"table_spelling_in_message", "MENU", " a b>",
         "error: Unexpected nameless parameter in macros \"Menu\""},
        {"unknown_name", "#calc", " foo=1>",
         "error: Unknown parameter \"foo\" in macros \"#calc\""},
        {"empty_quoted_value", "#ifequ", " text1=\"\">", "error: Internal error #2"},
        {"empty_brackets", "p", " ()>", "error: Internal error #2"},
        {"input_ends_in_tag", "#calc", " exp=1",
         "error: Unexpected EOF while reading macros #calc"},
        {"input_ends_after_name", "#calc", " exp",
         "error: Unexpected EOF while reading macros #calc"},
        {"closer_takes_no_params", "/#define", " x>",
         "error: Unexpected nameless parameter in macros \"/#define\""},
        {"else_takes_no_named", "#else", " a=b>",
         "error: Unexpected parameter in macros \"#else\""},
    };
    return cases;
}

TEST_F(ParamBindingTest, ValuesPerTag)
{
    for (const BindCase& c : ValueCases()) {
        EXPECT_EQ(Bind(c.m_entry, c.m_rest), c.m_expected) << c.m_name << ": " << c.m_rest;
    }
}

TEST_F(ParamBindingTest, ErrorsPerTag)
{
    for (const BindCase& c : ErrorCases()) {
        EXPECT_EQ(Bind(c.m_entry, c.m_rest), c.m_expected) << c.m_name << ": " << c.m_rest;
    }
}

TEST_F(ParamBindingTest, SameValuesWhereverTheSourcesSplit)
{
    // Values taken where they stand and values read byte by byte across two sources, with the
    // token held back across the change, bind alike.
    for (const auto* cases : {&ValueCases(), &ErrorCases()}) {
        for (const BindCase& c : *cases) {
            const std::string rest = c.m_rest;
            for (std::size_t head = 1; head <= rest.size(); ++head) {
                EXPECT_EQ(Bind(c.m_entry, rest, head), c.m_expected)
                    << c.m_name << " split at " << head;
            }
        }
    }
}

TEST_F(ParamBindingTest, EmptiesValuesBeforeBinding)
{
    CPreprocessor engine;
    Feed(engine, " b=2>");
    engine.DefineMacro("p", {"a", "b"}, {});
    CMacroNode copy(*engine.Macros(), nullptr);
    copy.m_params->m_value = "old";
    engine.BindTagParams(&copy);
    EXPECT_FALSE(engine.HasFailed()) << engine.ErrorText();
    EXPECT_EQ(Dump(copy), "a=[] b=[2]");
}

TEST_F(ParamBindingTest, TagsCutByTheReadersBlockBindAlike)
{
    // The k-th use of the macro is cut by the end of a block of the reader k bytes after its '<'
    // (the last ones end before it): every cut gives the same values, line, column and progress.
    const std::string define = "<#define m a b>[<a>|<b>]</#define>";
    const std::string use = "<m  one\r\n a = \"two words\" (3)>";
    std::string page = define;
    std::string expected;
    for (std::size_t k = 1; k <= use.size() + 2; ++k) {
        const std::size_t filler = kBlockSize * k - k - page.size();
        page += std::string(filler, ' ') + use;
        expected += std::string(filler, ' ') + "[two words|3]";
    }
    WriteFile("page.htm", page);
    CPreprocessor engine;
    engine.SetFilters(OutputFilters{false, false, false, false});
    enginetest::CRecordingProgress progress;
    const PageResult result = engine.ProcessFile(Path("page.htm"), Path("out.htm"), &progress);
    ASSERT_TRUE(result.m_ok) << engine.ErrorText();
    EXPECT_TRUE(ReadFile("out.htm") == expected);
    const auto last = static_cast<std::int64_t>(page.size() / 8 * 8);
    ASSERT_EQ(progress.m_positions.size(), page.size() / 8);
    EXPECT_EQ(progress.m_positions.back(), last);

    // An error in a cut tag names the place it names in a whole one.
    const std::string wrong = "<m  one\r\n c = 2>";
    const std::string whole = Relative(RunPageText(define + "  " + wrong));
    EXPECT_NE(whole.find("Line: 2; Column: 8\r\nUnknown parameter \"c\" in macros \"m\""),
              std::string::npos)
        << whole;
    for (std::size_t k = 1; k <= wrong.size(); ++k) {
        const std::string cut = define + std::string(kBlockSize - k - define.size(), ' ') + wrong;
        EXPECT_EQ(Relative(RunPageText(cut)), whole) << "cut " << k << " bytes after the '<'";
    }
}

TEST_F(ParamBindingTest, NoCopyIsAnInternalError)
{
    CPreprocessor engine;
    Feed(engine, ">");
    engine.BindTagParams(nullptr);
    EXPECT_EQ(MessageOf(engine.ErrorText()), "Internal error #1");
}

}  // namespace
