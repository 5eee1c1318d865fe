// The symbol table and the operations behind it. Every operation works on doubles; the bitwise
// ones go through 64-bit integers with fully defined conversions and shifts.
#include "expr/expr_symbols.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

// Being a Constant, it passes through the same case of ParseOperand as pi, which copies the value
// out before another token is read.
constinit thread_local ExprSymbol g_numberSymbol = {"", ExprSymbolKind::Constant, 0.0, {}};
// Constant initialisation gives each new thread 0 here, so LastExprError reports no error before
// the first evaluation.
constinit thread_local int g_exprError = 0;

std::int64_t ToExprInteger(double x)
{
    // 2^63 is exact as a double, whereas INT64_MAX is not and would round up to it. The upper
    // bound is therefore tested with >= against 2^63.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Comparisons with NaN are false, so the range test below would let it through to a cast that
    // is undefined for it.
    if (std::isnan(x)) return kMin;
    const double t = std::trunc(x);
    // Catches the infinities too. -2^63 itself passes, as it fits.
    if (t < -kTwoTo63 || t >= kTwoTo63) return kMin;
    return static_cast<std::int64_t>(t);
}

namespace {

// Above 2^53 in magnitude the result may round to the nearest double: 2^63-1 comes back as 2^63.
double FromInteger(std::int64_t n) { return static_cast<double>(n); }

// The low 8 bits of the right operand's integer form, 0 to 255.
unsigned ShiftCount(double right)
{
    // The cast to unsigned keeps the two's complement bits, so -1 gives 255 and -252 gives 4.
    return static_cast<unsigned>(static_cast<std::uint64_t>(ToExprInteger(right)) & 0xFFu);
}

double BitAnd(double l, double r) { return FromInteger(ToExprInteger(l) & ToExprInteger(r)); }
double BitOr(double l, double r) { return FromInteger(ToExprInteger(l) | ToExprInteger(r)); }
double BitXor(double l, double r) { return FromInteger(ToExprInteger(l) ^ ToExprInteger(r)); }

double ShiftLeft(double l, double r)
{
    const unsigned count = ShiftCount(r);
    // Shifting a 64-bit value by 64 or more is undefined in C++, and the count can be as high as
    // 255.
    if (count >= 64) return 0.0;
    // Shifts as unsigned so that bits may drop off the top. 3 << 62 sets the two highest bits,
    // which read as signed are -2^62.
    const std::uint64_t bits = static_cast<std::uint64_t>(ToExprInteger(l)) << count;
    return FromInteger(static_cast<std::int64_t>(bits));
}

double ShiftRight(double l, double r)
{
    const std::int64_t n = ToExprInteger(l);
    const unsigned count = ShiftCount(r);
    // By now every bit would be a copy of the sign bit, which is -1 for a negative number and 0
    // otherwise.
    if (count >= 64) return n < 0 ? -1.0 : 0.0;
    return FromInteger(n >> count);  // arithmetic: the sign bit fills the vacated bits
}

double Add(double l, double r) { return l + r; }
double Subtract(double l, double r) { return l - r; }
double Multiply(double l, double r) { return l * r; }
// A zero divisor gives an infinity or NaN as the result; g_exprError stays as it is.
double Divide(double l, double r) { return l / r; }
double Remainder(double l, double r) { return std::fmod(l, r); }  // exact, sign of the left
double Power(double l, double r) { return std::pow(l, r); }

// Equals -n - 1 for the truncated n: 1.9 becomes 1 and gives -2.
double BitNot(double x) { return FromInteger(~ToExprInteger(x)); }
double SquareRoot(double x) { return std::sqrt(x); }
double Square(double x) { return x * x; }
double Absolute(double x) { return x < 0 ? -x : x; }  // -0 stays -0
double NaturalLog(double x) { return std::log(x); }
double DecimalLog(double x) { return std::log10(x); }
double Exponential(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }

// Rounds to the nearest integer, with halves going down: 1.5 gives 1 and -0.5 gives -1.
double RoundHalfDown(double x)
{
    const double f = std::floor(x);
    // Comparing the fraction keeps large integers exact; ceil(x - 0.5) would turn 4503599627370497
    // into 4503599627370496. For an infinity the difference is NaN, the test is false and the
    // infinity is returned.
    return x - f > 0.5 ? f + 1.0 : f;
}

// Angles are in radians, here and in the functions below that take one.
double ArcTangent(double x) { return std::atan(x); }
double ArcCosine(double x) { return std::acos(x); }
double ArcSine(double x) { return std::asin(x); }
double HypTangent(double x) { return std::tanh(x); }
double HypCosine(double x) { return std::cosh(x); }
double HypSine(double x) { return std::sinh(x); }
double Tangent(double x) { return std::tan(x); }
double Cosine(double x) { return std::cos(x); }
double Sine(double x) { return std::sin(x); }

constexpr ExprSymbolKind kConst = ExprSymbolKind::Constant;
constexpr ExprSymbolKind kOpen = ExprSymbolKind::OpenBracket;
constexpr ExprSymbolKind kClose = ExprSymbolKind::CloseBracket;
// A row of this kind needs a precedence above 0. The outermost chain starts with a minimum of 0
// and stops at anything not above it, so an operator with 0 would end the evaluation there without
// an error.
constexpr ExprSymbolKind kBinary = ExprSymbolKind::BinaryOperator;
constexpr ExprSymbolKind kUnary = ExprSymbolKind::UnaryFunction;

}  // namespace

// ORDER ExprSymbolKind
const ExprSymbol g_exprSymbols[kExprSymbolCount] = {
    // clang-format off
    {"pi",    kConst,  std::numbers::pi, {}},
    {"{",     kOpen,   0, {}},
    {"[",     kOpen,   0, {}},
    {"(",     kOpen,   0, {}},
    {"}",     kClose,  0, {}},
    {"]",     kClose,  0, {}},
    {")",     kClose,  0, {}},
    {"and",   kBinary, 1, BitAnd},
    {"or",    kBinary, 1, BitOr},
    {"xor",   kBinary, 1, BitXor},
    {"&",     kBinary, 1, BitAnd},
    {"|",     kBinary, 1, BitOr},
    {"^",     kBinary, 1, BitXor},      // exclusive OR, not a power
    {"<<",    kBinary, 1, ShiftLeft},
    {">>",    kBinary, 1, ShiftRight},
    {"+",     kBinary, 2, Add},         // also the unary sign
    {"-",     kBinary, 2, Subtract},    // also the unary sign
    {"*",     kBinary, 3, Multiply},
    {"/",     kBinary, 3, Divide},
    {"%",     kBinary, 3, Remainder},
    {"mod",   kBinary, 3, Remainder},
    {"pow",   kBinary, 4, Power},
    {"**",    kBinary, 4, Power},
    {"not",   kUnary,  0, BitNot},
    {"~",     kUnary,  0, BitNot},
    {"sqrt",  kUnary,  0, SquareRoot},
    {"sqr",   kUnary,  0, Square},
    {"abs",   kUnary,  0, Absolute},
    {"fabs",  kUnary,  0, Absolute},
    {"ln",    kUnary,  0, NaturalLog},
    {"log",   kUnary,  0, NaturalLog},  // natural, not base 10
    {"log10", kUnary,  0, DecimalLog},
    {"exp",   kUnary,  0, Exponential},
    {"floor", kUnary,  0, Floor},
    {"ceil",  kUnary,  0, Ceil},
    {"round", kUnary,  0, RoundHalfDown},
    {"atan",  kUnary,  0, ArcTangent},
    {"acos",  kUnary,  0, ArcCosine},
    {"asin",  kUnary,  0, ArcSine},
    {"tanh",  kUnary,  0, HypTangent},
    {"cosh",  kUnary,  0, HypCosine},
    {"sinh",  kUnary,  0, HypSine},
    {"tan",   kUnary,  0, Tangent},
    {"cos",   kUnary,  0, Cosine},
    {"sin",   kUnary,  0, Sine},
    // clang-format on
};
