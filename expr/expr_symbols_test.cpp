/*
 * Checks the expression language's symbol table and its integer conversion, mostly from outside:
 * expressions are evaluated as text and compared with values worked out independently here. The
 * word tables at the top drive the evaluation tests, and the same tables then form the full
 * vocabulary that the symbol table must match, so a new word needs an entry here as well as there.
 * The remaining tests look at table entries directly, for lookup by name, shared functions of
 * synonyms and the symbol for numbers.
 */
#include "expr/expr_symbols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "expr/expr_lexer.h"
#include "expr/expr_test_util.h"
#include "expr/expression.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Each call replaces the thread's error code, so LastExprError has to be read before the next
// Eval.
double Eval(const std::string& text) { return EvaluateExpression(text.c_str()); }

// The functions as the language defines them, each applied to one operand.
struct UnaryWord {
    const char* m_name;
    double (*m_meaning)(double);
};

// The operand is cut to an integer before its bits are flipped: 2.5 becomes 2 and gives -3, while
// -1.5 becomes -1 and gives 0.
double Not(double x) { return static_cast<double>(~ToExprInteger(x)); }
double RoundHalfDown(double x)
{
    const double f = std::floor(x);
    return x - f > 0.5 ? f + 1 : f;
}
double Abs(double x) { return x < 0 ? -x : x; }

// clang-format off
const UnaryWord kUnaryWords[] = {
    {"not",   Not},
    {"~",     Not},
    {"sqrt",  [](double x) { return std::sqrt(x); }},
    {"sqr",   [](double x) { return x * x; }},
    {"abs",   Abs},
    {"fabs",  Abs},
    {"ln",    [](double x) { return std::log(x); }},
    {"log",   [](double x) { return std::log(x); }},
    {"log10", [](double x) { return std::log10(x); }},
    {"exp",   [](double x) { return std::exp(x); }},
    {"floor", [](double x) { return std::floor(x); }},
    {"ceil",  [](double x) { return std::ceil(x); }},
    {"round", RoundHalfDown},
    {"atan",  [](double x) { return std::atan(x); }},
    {"acos",  [](double x) { return std::acos(x); }},
    {"asin",  [](double x) { return std::asin(x); }},
    {"tanh",  [](double x) { return std::tanh(x); }},
    {"cosh",  [](double x) { return std::cosh(x); }},
    {"sinh",  [](double x) { return std::sinh(x); }},
    {"tan",   [](double x) { return std::tan(x); }},
    {"cos",   [](double x) { return std::cos(x); }},
    {"sin",   [](double x) { return std::sin(x); }},
};
// clang-format on

// The binary operators by binding level, loosest first: an operator of a higher level takes its
// operands first, and operators of one level take them from the left.
const std::vector<std::vector<std::string>> kLevels = {
    {"and", "or", "xor", "&", "|", "^", "<<", ">>"},
    {"+", "-"},
    {"*", "/", "%", "mod"},
    {"pow", "**"},
};

// What each binary operator makes of 6 and 3, and of 7.5 and 2.
struct BinaryWord {
    // The second operand pair separates integer operators from floating-point ones. The bitwise
    // words and shifts cut 7.5 to 7, so 7.5 << 2 is 28 and 7.5 >> 2 is 1, while % keeps the
    // fraction and leaves 1.5.
    const char* m_name;
    double m_sixThree;
    double m_sevenHalfTwo;
};

// clang-format off
const BinaryWord kBinaryWords[] = {
    {"and", 2, 2},   {"&", 2, 2},       {"or", 7, 7},        {"|", 7, 7},
    {"xor", 5, 5},   {"^", 5, 5},       {"<<", 48, 28},      {">>", 0, 1},
    {"+", 9, 9.5},   {"-", 3, 5.5},     {"*", 18, 15},       {"/", 2, 3.75},
    {"%", 0, 1.5},   {"mod", 0, 1.5},   {"pow", 216, 56.25}, {"**", 216, 56.25},
};
// clang-format on

const char* const kOpeners[] = {"(", "[", "{"};
const char* const kClosers[] = {")", "]", "}"};

}  // namespace

TEST(ExprSymbols, EveryFunctionAppliesItsMeaningToOneOperand)
{
    for (const UnaryWord& word : kUnaryWords) {
        // Some operands lie outside a function's domain, such as sqrt of -1.5 or acos of 2.5. The
        // result is then NaN with no error code, and CompareExactly accepts NaN against NaN. The
        // operands 0.5, -1.5 and 2.5 also hit the half case of round.
        for (const char* operand : {"0.5", "0.75", "-1.5", "2.5", "3"}) {
            const std::string text = std::string(word.m_name) + " " + operand;
            const double value = Eval(text);
            EXPECT_EQ(LastExprError(), ErrNone) << text;
            EXPECT_EQ(CompareExactly(value, word.m_meaning(std::strtod(operand, nullptr))), "")
                << text;
        }
        // It takes its operand before any binary operator does.
        const std::string text = std::string(word.m_name) + " 0.5 + 10";
        // For sqr this expects 0.25 + 10 = 10.25; taking the whole sum as operand would give
        // 110.25.
        EXPECT_EQ(CompareExactly(Eval(text), word.m_meaning(0.5) + 10), "") << text;
    }
}

TEST(ExprSymbols, EveryBinaryOperatorComputesItsResult)
{
    for (const BinaryWord& word : kBinaryWords) {
        const std::pair<std::string, double> cases[] = {
            {std::string("6 ") + word.m_name + " 3", word.m_sixThree},
            {std::string("7.5 ") + word.m_name + " 2", word.m_sevenHalfTwo},
        };
        for (const auto& [text, expected] : cases) {
            const double value = Eval(text);
            EXPECT_EQ(LastExprError(), ErrNone) << text;
            EXPECT_EQ(CompareExactly(value, expected), "") << text;
        }
    }
}

// Brackets decide the grouping, so they tell what the same chain without them must give.
TEST(ExprSymbols, BinaryOperatorsBindByLevelThenFromTheLeft)
{
    // Several triples are needed because one may hide the grouping of a given operator pair. With
    // 7, 3, 2 both groupings of & and | give 3, but with 6, 5, 3 they give 7 and 6.
    const char* const operands[][3] = {{"7", "3", "2"}, {"2", "3", "5"},  {"6", "5", "3"},
                                       {"1", "2", "3"}, {"12", "5", "2"}, {"100", "2", "3"}};
    // For each operator: the levels it was told apart from, as the first (1) and as the second
    // (2) operator of a chain.
    std::map<std::string, std::set<std::pair<std::size_t, int>>> shown;
    for (std::size_t pLevel = 0; pLevel < kLevels.size(); ++pLevel) {
        for (const std::string& p : kLevels[pLevel]) {
            for (std::size_t qLevel = 0; qLevel < kLevels.size(); ++qLevel) {
                for (const std::string& q : kLevels[qLevel]) {
                    for (const auto& o : operands) {
                        const std::string x = o[0], y = o[1], z = o[2];
                        const double left = Eval("(" + x + " " + p + " " + y + ") " + q + " " + z);
                        const double right = Eval(x + " " + p + " (" + y + " " + q + " " + z + ")");
                        // When both groupings agree, the chain proves nothing about binding, so it
                        // is neither checked nor recorded.
                        if (CompareExactly(left, right).empty()) continue;
                        const std::string chain = x + " " + p + " " + y + " " + q + " " + z;
                        // Only a tighter second operator takes the middle operand: 7 + 3 * 2 must
                        // be 13, not 20. On equal levels the left grouping wins, also for powers,
                        // so 2 ** 3 ** 5 is 8 ** 5 = 32768.
                        EXPECT_EQ(CompareExactly(Eval(chain), qLevel > pLevel ? right : left), "")
                            << chain;
                        // One telling chain is evidence for both operators, each filed under the
                        // level of its partner.
                        shown[p].insert({qLevel, 1});
                        shown[q].insert({pLevel, 2});
                    }
                }
            }
        }
    }
    // Within one level, x + y - z cannot show the grouping; one of the two orders must.
    for (std::size_t level = 0; level < kLevels.size(); ++level) {
        for (const std::string& op : kLevels[level]) {
            for (std::size_t other = 0; other < kLevels.size(); ++other) {
                // Indexing the map creates an empty set for an operator without evidence, so such
                // an operator fails below instead of being passed over.
                const bool first = shown[op].count({other, 1}) == 1;
                const bool second = shown[op].count({other, 2}) == 1;
                // Against its own level, + can only be shown as the second operator, as in 7 - 3 +
                // 2, which is 6 or 2 by grouping. Against other levels both positions are
                // required.
                EXPECT_TRUE(other == level ? first || second : first && second)
                    << op << " was never told apart from level " << other + 1;
            }
        }
    }
}

TEST(ExprSymbols, EveryOpenerPairsWithEveryCloser)
{
    for (const char* open : kOpeners) {
        for (const char* close : kClosers) {
            // The result 6 depends on the brackets: without them the two texts would give 5 and 4.
            for (const std::string& text : {std::string(open) + "1+2" + close + "*2",
                                            std::string("2*") + open + "1+2" + close}) {
                const double value = Eval(text);
                EXPECT_EQ(LastExprError(), ErrNone) << text;
                EXPECT_EQ(value, 6) << text;
            }
        }
    }
    for (const char* close : kClosers) {
        Eval(std::string(close) + "1");
        EXPECT_EQ(LastExprError(), ErrUnexpectedToken) << close;
    }
}

TEST(ExprSymbols, PiIsTheNearestDouble)
{
    for (const char* text : {"pi", "PI", "Pi"}) {
        EXPECT_EQ(CompareExactly(Eval(text), 3.141592653589793), "") << text;
        EXPECT_EQ(LastExprError(), ErrNone) << text;
    }
    EXPECT_EQ(Eval("2*pi"), 2 * kPi);
}

// Every entry of the table is a word that the tests above give a meaning to, and no word is
// missing from it.
TEST(ExprSymbols, TableHoldsJustTheWordsOfTheLanguage)
{
    std::set<std::string> words = {"pi"};
    for (const UnaryWord& word : kUnaryWords) words.insert(word.m_name);
    for (const BinaryWord& word : kBinaryWords) words.insert(word.m_name);
    for (const auto& level : kLevels) words.insert(level.begin(), level.end());
    words.insert(std::begin(kOpeners), std::end(kOpeners));
    words.insert(std::begin(kClosers), std::end(kClosers));
    std::set<std::string> entries;
    for (const ExprSymbol& s : g_exprSymbols) {
        entries.insert(s.name);
        // The function pointers must agree with the kind: an entry that is neither a binary
        // operator nor a unary function has both null.
        EXPECT_EQ(s.func.binary != nullptr, s.kind == ExprSymbolKind::BinaryOperator) << s.name;
        EXPECT_EQ(s.func.unary != nullptr, s.kind == ExprSymbolKind::UnaryFunction) << s.name;
    }
    EXPECT_EQ(entries, words);
    // The set merges equal names, so its size also reveals a name entered twice.
    EXPECT_EQ(entries.size(), kExprSymbolCount);
}

TEST(ExprSymbols, EveryNameIsFoundAsItselfAndOnlyThat)
{
    for (const ExprSymbol& s : g_exprSymbols) {
        std::string upper = s.name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // Comparing addresses demands the very entry, so a lookup that returned a synonym such as
        // log for ln would fail.
        EXPECT_EQ(FindExprSymbol(s.name), &s) << s.name;
        EXPECT_EQ(FindExprSymbol(upper), &s) << upper;
    }
    EXPECT_EQ(FindExprSymbol(""), nullptr);
    // A name with something after it, or only the beginning of one, must not match.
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
        // A missing name has to end the test here, since both pointers are dereferenced below.
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Both pointers are compared so that one loop serves operators and functions alike; the
        // pointer that a kind does not use is null on both sides.
        EXPECT_EQ(a->func.binary, b->func.binary) << p.a << " " << p.b;
        EXPECT_EQ(a->func.unary, b->func.unary) << p.a << " " << p.b;
    }
}

TEST(ExprSymbols, NumberSymbolIsANamelessConstant)
{
    EXPECT_STREQ(g_numberSymbol.name, "");
    EXPECT_EQ(g_numberSymbol.kind, ExprSymbolKind::Constant);
    // The empty name must not make this symbol reachable through lookup.
    EXPECT_EQ(FindExprSymbol(""), nullptr);
}

TEST(ExprSymbols, IntegerConversionTruncatesAndSaturatesToMin)
{
    // Stands for every value that does not fit, including those too large on the positive side and
    // NaN. The result alone therefore cannot tell an out-of-range operand from a true -2^63.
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
