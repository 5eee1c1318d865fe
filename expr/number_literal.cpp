// Numeric-literal conversion. Integer readings accumulate in 64 unsigned bits (digits beyond the
// range wrap), then read as signed; decimal numbers go through std::from_chars, which ignores the
// locale.
#include "expr/number_literal.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "expr/expr_symbols.h"
#include "expr/expression.h"

namespace {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool HasPrefix0x(std::string_view t)
{
    return t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
}

double FromBits(std::uint64_t bits)
{
    return static_cast<double>(static_cast<std::int64_t>(bits));  // two's complement, then nearest
}

// Digits of `base` from the start of `t` up to the first character that is not one.
double ReadDigits(std::string_view t, unsigned base)
{
    std::uint64_t bits = 0;
    for (char c : t) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
        bits = bits * base + static_cast<unsigned>(digit);
    }
    return FromBits(bits);
}

// An optional "0x", then hexadecimal digits.
double ReadHexInteger(std::string_view t)
{
    if (HasPrefix0x(t)) t.remove_prefix(2);
    return ReadDigits(t, 16);
}

// "0x" and hexadecimal digits, "0" and octal digits, or decimal digits.
double ReadInteger(std::string_view t)
{
    if (HasPrefix0x(t)) return ReadDigits(t.substr(2), 16);
    if (!t.empty() && t[0] == '0') return ReadDigits(t.substr(1), 8);
    return ReadDigits(t, 10);
}

// Every character but '0' is a 1 bit; bits shifted out at the top are lost.
double ReadBinary(std::string_view t)
{
    std::uint64_t bits = 0;
    for (char c : t) bits = (bits << 1) | (c != '0' ? 1u : 0u);
    return FromBits(bits);
}

// The value of an out-of-range decimal number: +inf when its magnitude is at least 1, else 0.
double OutOfRangeDecimal(std::string_view mantissa, std::string_view exponent)
{
    long long scale = 0;  // the power of ten of the first non-zero digit, plus one
    bool seenPoint = false;
    bool seenNonZero = false;
    for (char c : mantissa) {
        if (c == '.') {
            seenPoint = true;
        } else if (!seenNonZero && c == '0') {
            if (seenPoint) --scale;
        } else if (!seenNonZero) {
            seenNonZero = true;
            if (!seenPoint) ++scale;
        } else if (!seenPoint) {
            ++scale;
        }
    }
    long long power = 0;
    bool negative = false;
    for (char c : exponent) {
        if (c == '-')
            negative = true;
        else if (IsDigit(c) && power < 1000000000)
            power = power * 10 + (c - '0');
    }
    scale += negative ? -power : power;
    return scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Digits with an optional '.', and an optional exponent with digits, up to the first character
// that does not fit; 0 when there is no digit.
double ReadDecimal(std::string_view t)
{
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    const std::size_t mantissaEnd = i;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        if (j < t.size() && IsDigit(t[j])) {
            while (j < t.size() && IsDigit(t[j])) ++j;
            i = j;
        }
    }
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(t.data(), t.data() + i, value);
    if (r.ec == std::errc::result_out_of_range)
        return OutOfRangeDecimal(t.substr(0, mantissaEnd), t.substr(mantissaEnd, i - mantissaEnd));
    return value;
}

bool EndsWith(std::string_view t, char lower)
{
    return !t.empty() && (t.back() == lower || t.back() == lower - 'a' + 'A');
}

bool Contains(std::string_view t, char c) { return t.find(c) != std::string_view::npos; }

}  // namespace

double ParseNumberLiteral(std::string_view text)
{
    if (text.empty()) return 0.0;
    if (EndsWith(text, 'h')) return ReadHexInteger(text.substr(0, text.size() - 1));
    if (text[0] == '$') return ReadHexInteger(text.substr(1));
    if (HasPrefix0x(text)) {
        if (text.size() < 3 || HexDigitValue(text[2]) < 0) {
            g_exprError = ErrBadHexLiteral;
            return 0.0;
        }
        return ReadInteger(text);
    }
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        return ReadBinary(text.substr(2));
    if (EndsWith(text, 'b')) return ReadBinary(text.substr(0, text.size() - 1));
    if (Contains(text, '.')) return ReadDecimal(text);
    const bool secondIsX = text.size() >= 2 && (text[1] == 'x' || text[1] == 'X');
    if ((Contains(text, 'e') || Contains(text, 'E')) && !secondIsX) return ReadDecimal(text);
    return ReadInteger(text);
}
