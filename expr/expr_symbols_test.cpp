#include "expr/expr_symbols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "expr/expr_lexer.h"

namespace {

constexpr auto kConst = ExprSymbolKind::Constant;
constexpr auto kOpen = ExprSymbolKind::OpenBracket;
constexpr auto kClose = ExprSymbolKind::CloseBracket;
constexpr auto kBinary = ExprSymbolKind::BinaryOperator;
constexpr auto kUnary = ExprSymbolKind::UnaryFunction;

}  // namespace

TEST(ExprSymbols, TableHoldsTheVocabularyInOrder)
{
    struct Row {
        const char* name;
        ExprSymbolKind kind;
        double value;
    } const rows[kExprSymbolCount] = {
        // clang-format off
        {"pi", kConst, std::numbers::pi}, {"{", kOpen, 0},     {"[", kOpen, 0},
        {"(", kOpen, 0},                  {"}", kClose, 0},    {"]", kClose, 0},
        {")", kClose, 0},                 {"and", kBinary, 1}, {"or", kBinary, 1},
        {"xor", kBinary, 1},              {"&", kBinary, 1},   {"|", kBinary, 1},
        {"^", kBinary, 1},                {"<<", kBinary, 1},  {">>", kBinary, 1},
        {"+", kBinary, 2},                {"-", kBinary, 2},   {"*", kBinary, 3},
        {"/", kBinary, 3},                {"%", kBinary, 3},   {"mod", kBinary, 3},
        {"pow", kBinary, 4},              {"**", kBinary, 4},  {"not", kUnary, 0},
        {"~", kUnary, 0},                 {"sqrt", kUnary, 0}, {"sqr", kUnary, 0},
        {"abs", kUnary, 0},               {"fabs", kUnary, 0}, {"ln", kUnary, 0},
        {"log", kUnary, 0},               {"log10", kUnary, 0}, {"exp", kUnary, 0},
        {"floor", kUnary, 0},             {"ceil", kUnary, 0}, {"round", kUnary, 0},
        {"atan", kUnary, 0},              {"acos", kUnary, 0}, {"asin", kUnary, 0},
        {"tanh", kUnary, 0},              {"cosh", kUnary, 0}, {"sinh", kUnary, 0},
        {"tan", kUnary, 0},               {"cos", kUnary, 0},  {"sin", kUnary, 0},
        // clang-format on
    };
    for (std::size_t i = 0; i < kExprSymbolCount; ++i) {
        const ExprSymbol& s = g_exprSymbols[i];
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + rows[i].name);
        EXPECT_STREQ(s.name, rows[i].name);
        EXPECT_EQ(s.kind, rows[i].kind);
        EXPECT_EQ(s.value, rows[i].value);
        EXPECT_EQ(s.func.binary != nullptr, s.kind == kBinary);
        EXPECT_EQ(s.func.unary != nullptr, s.kind == kUnary);
    }
}

TEST(ExprSymbols, PiIsTheNearestDouble)
{
    EXPECT_EQ(g_exprSymbols[0].value, 3.141592653589793);
    EXPECT_EQ(g_exprSymbols[0].value, std::numbers::pi);
}

TEST(ExprSymbols, EveryNameIsFoundAsItselfAndOnlyThat)
{
    for (const ExprSymbol& s : g_exprSymbols) {
        std::string upper = s.name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        EXPECT_EQ(FindExprSymbol(s.name), &s) << s.name;
        EXPECT_EQ(FindExprSymbol(upper), &s) << upper;
    }
    EXPECT_EQ(FindExprSymbol(""), nullptr);
    EXPECT_EQ(FindExprSymbol("sin2"), nullptr);
    EXPECT_EQ(FindExprSymbol("si"), nullptr);
}

TEST(ExprSymbols, SynonymsShareOneFunction)
{
    struct Pair {
        const char* a;
        const char* b;
    } const pairs[] = {{"and", "&"},  {"or", "|"},  {"xor", "^"},    {"%", "mod"},
                       {"pow", "**"}, {"not", "~"}, {"abs", "fabs"}, {"ln", "log"}};
    for (const Pair& p : pairs) {
        const ExprSymbol* a = FindExprSymbol(p.a);
        const ExprSymbol* b = FindExprSymbol(p.b);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->func.binary, b->func.binary) << p.a << " " << p.b;
        EXPECT_EQ(a->func.unary, b->func.unary) << p.a << " " << p.b;
    }
}

TEST(ExprSymbols, NumberSymbolIsANamelessConstant)
{
    EXPECT_STREQ(g_numberSymbol.name, "");
    EXPECT_EQ(g_numberSymbol.kind, kConst);
    EXPECT_EQ(FindExprSymbol(""), nullptr);
}

TEST(ExprSymbols, IntegerConversionTruncatesAndSaturatesToMin)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        double x;
        std::int64_t n;
    } const cases[] = {
        // clang-format off
        {5.9, 5},
        {-5.9, -5},
        {-0.0, 0},
        {9223372036854774784.0, 9223372036854774784LL},  // largest double below 2^63
        {9223372036854775808.0, kMin},                   // 2^63 is out of range
        {-9223372036854775808.0, kMin},                  // -2^63 itself
        {-9223372036854777856.0, kMin},                  // below -2^63
        {1e30, kMin},
        {std::numeric_limits<double>::infinity(), kMin},
        {-std::numeric_limits<double>::infinity(), kMin},
        {std::numeric_limits<double>::quiet_NaN(), kMin},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(ToExprInteger(c.x), c.n) << c.x;
}
