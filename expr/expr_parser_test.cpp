/*
 * Runs whole expressions through EvaluateExpression and checks the returned double together with
 * the code LastExprError gives afterwards. Most tests are tables of texts handed to ExpectValues
 * or ExpectErrors, which read the code right after each evaluation, because the next non-null text
 * resets it. Results that are not plain numbers, such as sines, are computed in the table with the
 * matching std function, so the comparison can be exact. The tests for null text and for threads
 * call the evaluator directly, since they depend on a code left by an earlier call.
 */
#include "expr/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>

#include "expr/expr_test_util.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;
// -2^63, which a double holds exactly. ToExprInteger turns NaN, infinities and out-of-range values
// into it, so such an operand combined by "or" with 0 gives this value.
constexpr double kMin64 = -9223372036854775808.0;

// The text is an owned string so that a table can also build long inputs, such as a number of 499
// characters.
struct ValueCase {
    std::string text;
    double value;
};

// Has no expected value, because a failed evaluation must return +0 whatever the text.
struct ErrorCase {
    std::string text;
    int error;
};

template <std::size_t N>
void ExpectValues(const ValueCase (&cases)[N])
{
    for (const ValueCase& c : cases) {
        const double v = EvaluateExpression(c.text.c_str());
        // The code is checked besides the value because a failure also returns 0.0, which would go
        // unnoticed in a case that expects 0, such as "$".
        EXPECT_EQ(LastExprError(), ErrNone) << "text: " << c.text;
        // An empty string means a match. A plain == would fail for NaN against NaN and would
        // accept -0 for 0, and the tables expect both NaN and -0.
        EXPECT_EQ(CompareExactly(v, c.value), "") << "text: " << c.text;
    }
}

template <std::size_t N>
void ExpectErrors(const ErrorCase (&cases)[N])
{
    for (const ErrorCase& c : cases) {
        const double v = EvaluateExpression(c.text.c_str());
        EXPECT_EQ(LastExprError(), c.error) << "text: " << c.text;
        // An error can turn up after part of the work is done: "2*3 4" has already stored 2 in the
        // result when the 4 is refused. That partial value must not be returned.
        EXPECT_EQ(CompareExactly(v, 0.0), "") << "text: " << c.text;  // +0, never -0
    }
}

}  // namespace

// The notation decides where a number ends as well as its base. In "1e5+2" the plus follows a
// digit and is an operator, giving 100002; in "0x1e+5" the e is a hexadecimal digit, so the sum is
// 30 + 5. Sixteen F digits fill all 64 bits and read as signed -1.
TEST(EvaluateExpression, ReadsEveryLiteralNotation)
{
    const ValueCase cases[] = {
        // clang-format off
        {"42", 42},
        {"017", 15},
        {"09", 0},
        {"0x1F", 31},
        {"$1F", 31},
        {"$", 0},                         // no digit: 0, and no error
        {"0FFh", 255},
        {"0DEADh", 57005},
        {"1.5h", 1},
        {"0b101", 5},
        {"101b", 5},
        {"0b12", 3},
        {"1.5b", 7},
        {"2.5", 2.5},
        {".5", 0.5},
        {"..5", 0},
        {"2e3", 2000},
        {"1E5", 100000},
        {"2e-3", 0.002},
        {"2E+3", 2000},
        {"1e5+2", 100002},
        {"0x1e+5", 35},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"PI", kPi},
        {"Pi", kPi},
        {"pi", kPi},
        {"7 MOD 3", 1},
        {"1\xA0+\xA0" "2", 3},            // a no-break space separates tokens
        {"\x80 1 \xFF", 1},
        {"1 + " + std::string(498, '0') + "2", 3},  // a token of 499 characters is read whole
        // clang-format on
    };
    ExpectValues(cases);
}

// A chain stops at an operator whose precedence is not above its own minimum, so an equal one goes
// back to the caller. In "1-2-3" the inner level reads 2 and stops at the second minus; the outer
// level computes -1, then subtracts 3 to get -4.
TEST(EvaluateExpression, PrecedenceLevelsAssociateToTheLeft)
{
    // Bitwise operators and shifts share the lowest level, below addition: "1 << 2 + 1" is 1 << 3,
    // and "1 | 2 ^ 3" runs from left to right as 3 ^ 3, which is 0.
    const ValueCase cases[] = {
        // clang-format off
        {"1+2*3-4", 3},
        {"2*3+4", 10},
        {"1-2-3", -4},
        {"4 / 2 / 2", 1},
        {"2**3**2", 64},                  // left-associative: (2**3)**2
        {"2 pow 3 pow 2", 64},
        {"2 * 3 ** 2", 18},
        {"1 << 2 + 1", 8},
        {"1 + 2 & 3", 3},
        {"1 | 2 ^ 3", 0},
        {"2 + 3 * 4 ** 2 - 1", 49},       // every level in one chain
        {"2 ** 2 * 3 + 1 & 7", 5},
        {"1 + 2 * 3 ** 2 * 2 + 1", 38},   // a deep level hands back to a shallow one
        {"8 - 2 ** 2 - 1", 3},
        {"7 % 4 * 2", 6},
        {"100 / 10 mod 3", 1},
        // clang-format on
    };
    ExpectValues(cases);
}

// ParseOperand applies the sign before the chain sees an operator, so "-2**2" is (-2)**2. Negation
// also turns 0 into -0, which subtracting from 0 would not. In "1<<-2" the count becomes 254, and
// a count of 64 or more shifts out every bit.
TEST(EvaluateExpression, SignsApplyToOneOperand)
{
    const ValueCase cases[] = {
        {"-2**2", 4},  {"2*-3", -6},      {"2--3", 5},    {"2 * +3", 6}, {"+5", 5},
        {"-pi", -kPi}, {"PI*2", 2 * kPi}, {"-(1+2)", -3}, {"-0", -0.0},  {"1<<-2", 0},
    };
    ExpectValues(cases);
}

// A function takes the next operand and leaves the operators after it to the chain: "sin 1+2" adds
// 2 to sin(1). A sign before the function applies to its result, one after it to its argument,
// hence -9 for "-sqr 3" but 9 for "sqr -3".
TEST(EvaluateExpression, FunctionsTakeOneOperand)
{
    const ValueCase cases[] = {
        // clang-format off
        {"sin 1+2", std::sin(1.0) + 2},
        {"sqrt 4*2", 4},
        {"sin(1+2)", std::sin(3.0)},
        {"sqrt(2)", std::sqrt(2.0)},
        {"sqr -3", 9},
        {"sin cos 0", std::sin(1.0)},
        {"-sqr 3", -9},
        {"-~5", 6},
        {"SQRT 16", 4},
        {"log 100", std::log(100.0)},
        {"log10 100", 2},
        {"ln 1", 0},
        {"exp 0", 1},
        {"exp 1", std::exp(1.0)},
        {"atan 1 * 4", kPi},
        {"acos 1", 0},
        {"asin 1", std::asin(1.0)},
        {"tan 1", std::tan(1.0)},
        {"cos pi", -1},
        {"sinh 1", std::sinh(1.0)},
        {"cosh 0", 1},
        {"tanh 1", std::tanh(1.0)},
        {"floor -0.5", -1},
        {"floor 2.7", 2},
        {"ceil 1.2", 2},
        {"ceil -1.5", -1},
        {"abs -3", 3},
        {"fabs -2.5", 2.5},
        {"abs -0", -0.0},                 // -0 is not below 0
        {"abs 0/0", kNaN},
        // clang-format on
    };
    ExpectValues(cases);
}

// A half goes toward negative infinity, not toward zero: -2.5 has floor -3 and a remainder of
// exactly 0.5, so it stays at -3. In "round 1/0" the function takes the 1 alone, and the infinity
// comes from the division that follows.
TEST(EvaluateExpression, RoundSendsHalvesDown)
{
    const ValueCase cases[] = {
        // clang-format off
        {"round 1.5", 1},     {"round 2.5", 2},   {"round -2.5", -3},
        {"round 0.5", 0},     {"round 2.51", 3},  {"round -0.7", -1},
        {"round -0.5", -1},   {"round 2.4", 2},   {"round -0", -0.0},
        {"round 1/0", kInf},  {"round 0/0", kNaN}, {"round 4503599627370497", 4503599627370497.0},
        // clang-format on
    };
    ExpectValues(cases);
}

// Both operands are truncated to 64-bit integers and the result is turned back into a double. "not
// 1e30" inverts INT64_MIN to 2^63-1, which has no exact double; the result and the expected
// literal both round to 2^63.
TEST(EvaluateExpression, BitwiseOperatorsWorkOn64BitIntegers)
{
    const ValueCase cases[] = {
        // clang-format off
        {"6 ^ 3", 5},
        {"3 xor 5", 6},
        {"6 & 3", 2},
        {"6 and 3", 2},
        {"6|3", 7},
        {"6 or 3", 7},
        {"5.9 & 3", 1},                   // truncation toward zero
        {"-1 & 255", 255},
        {"-5.9 & 255", 251},              // -5
        {"not -1.5", 0},
        {"not 0", -1},
        {"not 1.9", -2},
        {"~0", -1},
        {"1e30 and 1", 0},                // out of range: -2^63
        {"1e30 or 0", kMin64},
        {"(1/0) or 0", kMin64},
        {"(0/0) or 0", kMin64},
        {"-(1/0) or 0", kMin64},
        {"not 1e30", 9223372036854775807.0},
        {"$7FFFFFFFFFFFFFFF | 0", kMin64},  // the literal rounds to 2^63, out of range again
        // clang-format on
    };
    ExpectValues(cases);
}

// The count is reduced to 0 to 255 first and compared with 64 afterwards. So 256 shifts by 0 and
// 260 by 4, while 64 and 255 clear a left shift and leave just the sign in a right shift.
TEST(EvaluateExpression, ShiftsUseTheLowEightBitsOfTheCount)
{
    const ValueCase cases[] = {
        // clang-format off
        {"1 << 256", 1},
        {"1 << -1", 0},                   // a count of 255
        {"1 << 63", kMin64},
        {"1 << 64", 0},
        {"3 << 62", -4611686018427387904.0},  // 0xC000000000000000 taken as signed
        {"-1 << 1", -2},
        {"-8 >> 1", -4},
        {"-1 >> 100", -1},
        {"5 >> 100", 0},
        {"16 >> 260", 1},
        {"-2.5 >> 1", -1},
        {"2.5 << 1", 4},
        {"1 << 2.9", 4},
        {"1 << 1e30", 1},                 // a count of -2^63 has low bits 0
        {"-16 >> -252", -1},              // -252 reads as 4
        // clang-format on
    };
    ExpectValues(cases);
}

// Division by zero and domain errors show in the value as infinity or NaN and set no error code.
// The sign belongs to the left operand, so "-8 ** (1/3)" has the base -8 and gives NaN.
TEST(EvaluateExpression, ArithmeticFollowsIeee)
{
    const ValueCase cases[] = {
        // clang-format off
        {"1/0", kInf},
        {"-1/0", -kInf},
        {"0/0", kNaN},
        {"sqrt -1", kNaN},
        {"2 mod 0", kNaN},
        {"2 % 0", kNaN},
        {"ln 0", -kInf},
        {"log -1", kNaN},
        {"acos 2", kNaN},
        {"asin -2", kNaN},
        {"-7 % 3", -1},
        {"7 % -3", 1},
        {"7.5 % 2", 1.5},
        {"-7.5 mod 2", -1.5},
        {"-0 % 5", -0.0},
        {"5 % (1/0)", 5},
        {"1e300 % 7", std::fmod(1e300, 7.0)},
        {"2 ** 0.5", std::sqrt(2.0)},
        {"2 ** -1", 0.5},
        {"-8 ** (1/3)", kNaN},            // a negative base, a non-integral exponent
        {"(-2) ** 3", -8},
        {"0 * -1", -0.0},
        {"1e308 * 10", kInf},
        // clang-format on
    };
    ExpectValues(cases);
}

// The parser looks at the kind of a bracket, not its shape, so "[1+2}" closes properly. Each open
// bracket starts a chain with its own closed flag: a close ends all precedence levels inside that
// bracket, and parsing goes on outside it. In "(1 + 2 * 3 ** 2) * 2" the inside ends at 19 and the
// last factor still applies.
TEST(EvaluateExpression, BracketsCloseAtAnyDepthAndTheEndClosesAll)
{
    const ValueCase cases[] = {
        // clang-format off
        {"[1+2}", 3},
        {"{1+2]*[3}", 9},
        {"(1+2*3)*2", 14},
        {"(1+2", 3},
        {"2*(1+2", 6},
        {"1 + (2", 3},
        {"((1))", 1},
        {"1+2)+5", 3},                    // the rest after a top-level close is ignored
        {"(1))+5", 1},
        {"2 ) 3", 2},
        {"(2 + 3 * (4 - 1)) * 2", 22},
        {"2 * (3 + 4 ** 2) + 1", 39},
        {"1 + 2 * 3 ** 2)", 19},          // a close at a deep level ends every level
        {"(1 + 2 * 3 ** 2) * 2", 38},
        {"-(2)", -2},
        {"sqrt(16) + 1", 5},
        {"1 + 2 ) garbage # !", 3},
        // clang-format on
    };
    ExpectValues(cases);
}

// The code depends on where a token stands. An unknown word is a missing operand at the start but
// an unknown operator after a number. "sin2" is a single unknown identifier, not a function call.
// A bad hexadecimal literal still counts as a number, so parsing continues and a later error can
// overwrite its code.
TEST(EvaluateExpression, ReportsEachErrorCode)
{
    const ErrorCase cases[] = {
        // clang-format off
        {"", ErrMissingOperand},
        {"   \t ", ErrMissingOperand},
        {"xyz", ErrMissingOperand},
        {"sin", ErrMissingOperand},
        {"1 and", ErrMissingOperand},
        {"1+", ErrMissingOperand},
        {"sin2", ErrMissingOperand},
        {"!1", ErrMissingOperand},
        {"(", ErrMissingOperand},
        {"*1", ErrBadPrefix},
        {"**2", ErrBadPrefix},
        {"and 1", ErrBadPrefix},
        {"1 + * 2", ErrBadPrefix},
        {"-", ErrMissingAfterSign},
        {"-xyz", ErrMissingAfterSign},
        {"+ ", ErrMissingAfterSign},
        {"- #", ErrMissingAfterSign},
        {"- )", ErrUnexpectedToken},
        {")", ErrUnexpectedToken},
        {"()", ErrUnexpectedToken},
        {"--3", ErrUnexpectedToken},
        {"-*3", ErrUnexpectedToken},
        {"2 + (]", ErrUnexpectedToken},
        {"1 xyz", ErrUnknownOperator},
        {"1 # 2", ErrUnknownOperator},
        {"1 < 2", ErrUnknownOperator},
        {"1 <> 2", ErrUnknownOperator},
        {"1 = 1", ErrUnknownOperator},
        {"0E1Eh", ErrUnknownOperator},
        {"1 2", ErrOperatorExpected},
        {"2*3 4", ErrOperatorExpected},
        {"1 (2)", ErrOperatorExpected},
        {"2pi", ErrOperatorExpected},
        {"2 sin 1", ErrOperatorExpected},
        {"1\xA0" "2", ErrOperatorExpected},
        {"0x", ErrBadHexLiteral},
        {"0x+1", ErrBadHexLiteral},
        {"1+0x", ErrBadHexLiteral},       // found when the right operand is checked
        {"0x*0", ErrBadHexLiteral},
        {"sin 0x", ErrBadHexLiteral},
        {"(0x)", ErrBadHexLiteral},
        {"0x)", ErrBadHexLiteral},
        {"0X 1", ErrOperatorExpected},    // a later error replaces 70
        {"0x xyz", ErrUnknownOperator},
        // clang-format on
    };
    ExpectErrors(cases);
}

// Null returns before the code is reset, so the failure of "*1" is still reported. The final "1"
// shows that a real text clears it.
TEST(EvaluateExpression, NullTextKeepsTheLastErrorCode)
{
    EvaluateExpression("*1");
    ASSERT_EQ(LastExprError(), ErrBadPrefix);
    EXPECT_EQ(CompareExactly(EvaluateExpression(nullptr), 0.0), "");
    EXPECT_EQ(LastExprError(), ErrBadPrefix);
    EvaluateExpression("1");
    EXPECT_EQ(LastExprError(), ErrNone);
}

TEST(EvaluateExpression, DepthIsBounded)
{
    // The outermost chain has depth 0 and each bracket or function adds one, so kMaxExprDepth of
    // them reach the limit exactly, which is still allowed. One more fails.
    const ValueCase fit[] = {
        {std::string(kMaxExprDepth, '(') + "1", 1},
        {std::string(kMaxExprDepth, '[') + "2" + std::string(kMaxExprDepth, ']'), 2},
        {[] {
             std::string s;
             for (int i = 0; i < kMaxExprDepth; ++i) s += "sqr ";
             return s + "1";
         }(),
         1},
    };
    ExpectValues(fit);

    auto repeat = [](const char* piece, int count, const char* tail) {
        std::string s;
        for (int i = 0; i < count; ++i) s += piece;
        return s + tail;
    };
    // Right operands count as well as brackets: each "1+(" adds two levels, and each "1 or 2 + 3 *
    // 4 ** (" adds five. A run of open brackets without an operand reports the depth, because the
    // limit is hit before the end of the text.
    const ErrorCase deep[] = {
        {std::string(kMaxExprDepth + 1, '(') + "1", ErrTooDeep},
        {std::string(100000, '(') + "1", ErrTooDeep},
        {std::string(100000, '('), ErrTooDeep},
        {repeat("sin ", kMaxExprDepth + 1, "0"), ErrTooDeep},
        {repeat("sin ", 100000, "0"), ErrTooDeep},
        {repeat("-(", 100000, "1"), ErrTooDeep},
        {repeat("1+(", 100000, "1"), ErrTooDeep},
        {repeat("1 or 2 + 3 * 4 ** (", 100000, "1"), ErrTooDeep},
        {repeat("~", 100000, "1"), ErrTooDeep},
    };
    ExpectErrors(deep);
}

TEST(EvaluateExpression, ErrorCodeIsPerThread)
{
    EvaluateExpression("*1");
    // Starts at a value that differs from ErrNone, so the check fails if the thread does not write
    // it.
    int otherError = -1;
    double otherValue = -1;
    std::thread other([&] {
        // Has to come before the evaluation, which would reset the code and hide a value shared
        // with the first thread.
        otherError = LastExprError();  // untouched on a fresh thread
        otherValue = EvaluateExpression("2*3");
    });
    // The thread writes to these locals by reference, so they may be read only after the join.
    other.join();
    EXPECT_EQ(otherError, ErrNone);
    EXPECT_EQ(otherValue, 6);
    EXPECT_EQ(LastExprError(), ErrBadPrefix);
}
