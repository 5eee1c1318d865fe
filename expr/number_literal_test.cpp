#include "expr/number_literal.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "expr/expr_symbols.h"
#include "expr/expr_test_util.h"
#include "expr/expression.h"

TEST(NumberLiteral, ConvertsEveryNotation)
{
    const double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
    } const cases[] = {
        {"", 0},
        // hexadecimal suffix, before anything else
        // clang-format off
        {"0FFh", 255},
        {"0DEADh", 57005},
        {"1.5h", 1},             // the hexadecimal text 1.5 stops at the '.'
        {".5h", 0},              // no digit: 0 without an error
        {"$h", 0},
        {"ffH", 255},
        {"0x1Fh", 31},           // the hexadecimal reading takes an optional 0x
        {"0b1h", 0xB1},          // a suffix h comes before the 0b prefix
        // clang-format on
        // dollar prefix
        // clang-format off
        {"$1F", 31},
        {"$", 0},
        {"$FFFFFFFFFFFFFFFF", -1},  // sixteen digits fill the 64 bits, taken as signed
        {"$8000000000000000", -9223372036854775808.0},
        {"$7FFFFFFFFFFFFFFF", 9223372036854775807.0},  // rounds to 2^63 as a double
        {"$0x10", 16},
        {"$1G", 1},
        {"$1FFFFFFFFFFFFFFFF", -1},  // digits beyond 64 bits: the low 64 bits stay
        // clang-format on
        // 0x prefix
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x1e", 30},
        {"0xFFFFFFFFFFFFFFFF", -1},
        // binary
        // clang-format off
        {"0b101", 5},
        {"0B101", 5},
        {"0b12", 3},             // every character but '0' is a 1 bit
        {"0b", 0},
        {"101b", 5},
        {"12b", 3},
        {"1.5b", 7},
        {"1B", 1},
        {"0b1111111111111111111111111111111111111111111111111111111111111111", -1},
        {"0b10000000000000000000000000000000000000000000000000000000000000001", 1},  // top bit lost
        // clang-format on
        // decimal floating point
        // clang-format off
        {"2.5", 2.5},
        {".5", 0.5},
        {"5.", 5},
        {".", 0},
        {"..5", 0},
        {"2e3", 2000},
        {"1E5", 100000},
        {"2e-3", 0.002},
        {"2E+3", 2000},
        {"1e", 1},               // an exponent marker without digits is not part of the number
        {"1e+", 1},
        {"1.5e", 1.5},
        {"0E1", 0},
        {"1.5e2", 150},
        {"007.5", 7.5},          // a leading zero does not make a decimal number octal
        {"1e400", kInf},         // beyond the range of a double
        {"1e-400", 0},
        {"1e99999999999999999999", kInf},
        {"1e-99999999999999999999", 0},
        {"1xe5", 1},             // second character x: an integer, not a decimal number
        // clang-format on
        // integers
        // clang-format off
        {"42", 42},
        {"017", 15},             // octal
        {"09", 0},
        {"0", 0},
        {"1x5", 1},
        {"1A", 1},
        {"9223372036854775807", 9223372036854775807.0},
        {"18446744073709551615", -1},  // wraps in 64 bits
        // clang-format on
    };
    for (const Case& c : cases) {
        g_exprError = ErrNone;
        EXPECT_EQ(CompareExactly(ParseNumberLiteral(c.text), c.value), "") << "text: " << c.text;
        EXPECT_EQ(g_exprError, ErrNone) << "text: " << c.text;
    }
}

TEST(NumberLiteral, HexPrefixWithoutDigitIsAnError)
{
    for (const char* text : {"0x", "0X", "0xg", "0x+", "0x.5"}) {
        g_exprError = ErrNone;
        EXPECT_EQ(CompareExactly(ParseNumberLiteral(text), 0.0), "") << text;
        EXPECT_EQ(g_exprError, ErrBadHexLiteral) << text;
    }
}

TEST(NumberLiteral, LongDecimalsKeepTheirMagnitude)
{
    const double kInf = std::numeric_limits<double>::infinity();
    const std::string zeros(400, '0');
    struct Case {
        std::string text;
        double value;
    } const cases[] = {
        // clang-format off
        {"0." + zeros + "1", 0},                  // below the smallest double
        {"1" + zeros + ".0", kInf},               // above the largest double
        {"1" + zeros + ".0e-400", 1},             // the exponent brings it back into range
        {"0." + zeros + "1e401", 1},
        {"0." + std::string(300, '0') + "1", 1e-301},
        // clang-format on
    };
    for (const Case& c : cases) {
        g_exprError = ErrNone;
        EXPECT_EQ(CompareExactly(ParseNumberLiteral(c.text), c.value), "") << "text: " << c.text;
        EXPECT_EQ(g_exprError, ErrNone);
    }
}
