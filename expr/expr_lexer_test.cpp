#include "expr/expr_lexer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "expr/expression.h"

namespace {

// Every token of `text`, space-separated: "n:TEXT=VALUE" for a number, "s:NAME" for a symbol of the
// table (its name as the table spells it), "u:TEXT" for an unknown token.
std::string DumpTokens(const char* text)
{
    std::string out;
    const char* pos = text;
    for (int guard = 0; guard < 1000; ++guard) {
        const ExprSymbol* symbol = nullptr;
        const char* start = SkipExprBlanks(pos);
        const char* end = ReadExprToken(pos, &symbol);
        if (end == nullptr) {
            EXPECT_EQ(symbol, nullptr);
            return out;
        }
        if (!out.empty()) out += ' ';
        const std::string token(start, end);
        if (symbol == &g_numberSymbol) {
            char value[64];
            std::snprintf(value, sizeof value, "%.17g", symbol->value);
            out += "n:" + token + "=" + value;
        } else if (symbol != nullptr) {
            out += std::string("s:") + symbol->name;
        } else {
            out += "u:" + token;
        }
        pos = end;
    }
    return out + " ...";
}

}  // namespace

TEST(ExprLexer, CutsTextIntoTokens)
{
    struct Case {
        const char* text;
        const char* tokens;
    } const cases[] = {
        // clang-format off
        {"", ""},
        {" \t\r\n", ""},                          // blanks only: the end at the first read
        {"\x01\x1F \x80\xFF", ""},                // control and high bytes are blanks
        {"1\xA0" "2", "n:1=1 n:2=2"},             // a no-break space separates two tokens
        {"ab\xE9" "cd", "u:ab u:cd"},             // a high byte ends an identifier
        {"12\x85" "3", "n:12=12 n:3=3"},          // ... and a number
        {"PI Pi pi", "s:pi s:pi s:pi"},
        {"MOD Mod", "s:mod s:mod"},
        {"log10 log", "s:log10 s:log"},
        {"sin2", "u:sin2"},                       // not sin followed by 2
        {"2pi", "n:2=2 s:pi"},
        {"_x1 a_b", "u:_x1 u:a_b"},
        {"2*-3", "n:2=2 s:* s:- n:3=3"},          // the run *- shortens to *
        {"1<<-2", "n:1=1 s:<< s:- n:2=2"},
        {"2**3", "n:2=2 s:** n:3=3"},             // ** stays whole
        {"***", "s:** s:*"},
        {"<> ! = #", "u:< u:> u:! u:= u:#"},      // unknown, one character at a time
        {"1 < 2", "n:1=1 u:< n:2=2"},
        {"#+1", "u:# s:+ n:1=1"},                 // any printable byte starts a run
        {",;\"@`\\\x7F", "u:, u:; u:\" u:@ u:` u:\\ u:\x7F"},
        {"-~5", "s:- s:~ n:5=5"},
        {"([{}])", "s:( s:[ s:{ s:} s:] s:)"},    // a bracket is always one character
        {"((", "s:( s:("},
        {"1e5+2", "n:1e5=100000 s:+ n:2=2"},
        {"2e-3", "n:2e-3=0.002"},
        {"2E+3", "n:2E+3=2000"},
        {"1E5", "n:1E5=100000"},
        {"1+-2", "n:1=1 s:+ s:- n:2=2"},          // a sign after a digit ends the number
        {"0x1e+5", "n:0x1e=30 s:+ n:5=5"},       // after x, e is a digit and + no sign
        {"0DEADh", "n:0DEADh=57005"},
        {"0E1Eh", "n:0E1=0 u:Eh"},               // a second exponent marker ends the number
        {"0FFh+1", "n:0FFh=255 s:+ n:1=1"},
        {"1hh", "n:1h=1 u:h"},                   // the suffix ends the token
        {"0xFh", "n:0xF=15 u:h"},                // h after x ends the token
        {"1.2.3", "n:1.2=1.2 n:.3=0.29999999999999999"},
        {"1e5.5", "n:1e5=100000 n:.5=0.5"},      // no '.' after an exponent
        {"1x2x3", "n:1x2=1 u:x3"},               // a second x ends the token
        {"1e2x3", "n:1e2=100 u:x3"},             // no x after an exponent
        {"..5", "n:..5=0"},                       // the first '.' counts for nothing
        {".5", "n:.5=0.5"},
        {"$", "n:$=0"},
        {"$1F", "n:$1F=31"},
        {"$e+5", "n:$e+5=14"},                    // e is the marker here, + its sign
        {"12g", "n:12=12 u:g"},                  // only hexadecimal letters join a number
        {"0b101 101b", "n:0b101=5 n:101b=5"},
        {"0x", "n:0x=0"},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(DumpTokens(c.text), c.tokens) << "text: " << c.text;
}

TEST(ExprLexer, SkipsBlanksUpToAPrintableByteOrTheEnd)
{
    const char text[] =
        " \x01\x20\x80\xFF"
        "a";
    EXPECT_EQ(SkipExprBlanks(text), text + 5);
    const char del[] = " \x7F";
    EXPECT_EQ(SkipExprBlanks(del), del + 1);  // 0x7F is printable for the lexer
    const char blanks[] = "  ";
    EXPECT_EQ(SkipExprBlanks(blanks), blanks + 2);
}

TEST(ExprLexer, UnknownOperatorAdvancesByOneCharacter)
{
    const char text[] = "<>=";
    const ExprSymbol* symbol = &g_exprSymbols[0];
    EXPECT_EQ(ReadExprToken(text, &symbol), text + 1);
    EXPECT_EQ(symbol, nullptr);
}

TEST(ExprLexer, BadHexLiteralIsStillANumberToken)
{
    const char text[] = "0x+1";
    const ExprSymbol* symbol = nullptr;
    EvaluateExpression("1");  // clears the error code
    EXPECT_EQ(ReadExprToken(text, &symbol), text + 2);
    EXPECT_EQ(symbol, &g_numberSymbol);
    EXPECT_EQ(g_numberSymbol.value, 0.0);
    EXPECT_EQ(LastExprError(), ErrBadHexLiteral);
}

// A token is a view into the text, so it is read whole at any length: exactly 499 characters (the
// longest a 500-byte buffer holds) as well as longer ones.
TEST(ExprLexer, LongTokensAreReadWhole)
{
    for (std::size_t length : {499u, 500u, 501u, 100000u}) {
        SCOPED_TRACE(length);
        const ExprSymbol* symbol = nullptr;

        const std::string name(length, 'a');
        EXPECT_EQ(ReadExprToken(name.c_str(), &symbol), name.c_str() + length);
        EXPECT_EQ(symbol, nullptr);

        const std::string digits = std::string(length - 1, '0') + "7";  // octal 7
        EXPECT_EQ(ReadExprToken(digits.c_str(), &symbol), digits.c_str() + length);
        EXPECT_EQ(symbol, &g_numberSymbol);
        EXPECT_EQ(g_numberSymbol.value, 7.0);

        const std::string decimal = std::string(length - 2, '0') + ".5";
        EXPECT_EQ(ReadExprToken(decimal.c_str(), &symbol), decimal.c_str() + length);
        EXPECT_EQ(g_numberSymbol.value, 0.5);

        const std::string run(length, '*');  // resolves to "**", the rest is read again
        EXPECT_EQ(ReadExprToken(run.c_str(), &symbol), run.c_str() + 2);
        ASSERT_NE(symbol, nullptr);
        EXPECT_STREQ(symbol->name, "**");

        const std::string unknownRun(length, '!');
        EXPECT_EQ(ReadExprToken(unknownRun.c_str(), &symbol), unknownRun.c_str() + 1);
        EXPECT_EQ(symbol, nullptr);
    }
}
