// #calc output format: a small scanner for the one-conversion contract, and a two-pass
// snprintf (measure, then write) of the conversion alone, between its literal texts. The decimal
// point is always '.', whatever locale the host program has set.
#include "expr/calc_format.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint64_t kSaturated = 1ull << 40;  // far beyond int, far from overflowing

struct CalcConversion {
    bool alternate = false;  // the '#' flag
    bool hasPrecision = false;
    std::uint64_t width = 0;      // saturated at kSaturated
    std::uint64_t precision = 0;  // saturated at kSaturated
    char letter = 0;              // f, e, E, g or G
    std::size_t begin = 0;        // offset of its '%' in the format
    std::size_t end = 0;          // offset just after its letter
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* ReadCount(const char* p, std::uint64_t& count)
{
    count = 0;
    for (; IsDigit(*p); ++p)
        if (count < kSaturated) count = count * 10 + static_cast<std::uint64_t>(*p - '0');
    return p;
}

// Reads one conversion after its '%'; null when it is not of the accepted form.
const char* ReadConversion(const char* p, CalcConversion& conv)
{
    for (; *p != '\0' && std::strchr("-+ #0", *p) != nullptr; ++p)
        if (*p == '#') conv.alternate = true;
    p = ReadCount(p, conv.width);
    if (*p == '.') {
        conv.hasPrecision = true;
        p = ReadCount(p + 1, conv.precision);
    }
    if (*p == 'l') ++p;
    if (*p == '\0' || std::strchr("feEgG", *p) == nullptr) return nullptr;
    conv.letter = *p;
    return p + 1;
}

// True when `format` holds exactly one accepted conversion; `literalLength` counts the other
// characters it writes.
bool ParseCalcFormat(const char* format, CalcConversion& conv, std::uint64_t& literalLength)
{
    int conversions = 0;
    literalLength = 0;
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            ++p;
        } else if (p[1] == '%') {
            p += 2;
        } else {
            conv.begin = static_cast<std::size_t>(p - format);
            p = ReadConversion(p + 1, conv);
            if (p == nullptr) return false;
            conv.end = static_cast<std::size_t>(p - format);
            ++conversions;
            continue;
        }
        ++literalLength;
    }
    return conversions == 1;
}

// The fewest characters the conversion can write for `value`; enough to see that a result cannot
// fit the formatter's int length without running it.
std::uint64_t MinimumLength(const CalcConversion& conv, double value)
{
    std::uint64_t length = 3;  // "inf", "nan", or at least one digit
    if (std::isfinite(value)) {
        const std::uint64_t precision = conv.hasPrecision ? conv.precision : 6;
        const std::uint64_t point = (precision > 0 || conv.alternate) ? 1 : 0;
        const double magnitude = std::fabs(value);
        // Integer digits of %f: floor(log10) is one short of the count, a safe lower bound.
        const std::uint64_t digits =
            magnitude >= 10 ? static_cast<std::uint64_t>(std::floor(std::log10(magnitude))) : 1;
        if (conv.letter == 'f')
            length = digits + point + precision;
        else if (conv.letter == 'e' || conv.letter == 'E')
            length = 1 + point + precision + 4;  // e+dd
        else
            length = 1;
    }
    if (std::signbit(value)) ++length;
    return length > conv.width ? length : conv.width;
}

// Appends the literal text [begin, end) of a format, "%%" read as one '%'.
void AppendLiteral(const char* begin, const char* end, std::string& text)
{
    for (const char* p = begin; p < end; ++p) {
        text.push_back(*p);
        if (*p == '%') ++p;  // the second '%' of the pair
    }
}

// Formats `value` with `conversion`, a NUL-terminated text holding nothing but one conversion.
bool FormatConversion(const char* conversion, double value, std::string& number)
{
    const int length = std::snprintf(nullptr, 0, conversion, value);
    if (length < 0) return false;
    number.resize(static_cast<std::size_t>(length));
    const int written = std::snprintf(number.data(), number.size() + 1, conversion, value);
    if (written != length) return false;
    UseDotAsDecimalPoint(number, std::localeconv()->decimal_point);
    return true;
}

}  // namespace

bool IsCalcFormatValid(const char* format)
{
    CalcConversion conv;
    std::uint64_t literalLength = 0;
    return ParseCalcFormat(format, conv, literalLength);
}

bool FormatCalcValue(const char* format, double value, std::string& text)
{
    text.clear();
    CalcConversion conv;
    std::uint64_t literalLength = 0;
    if (!ParseCalcFormat(format, conv, literalLength)) return false;
    if (conv.width > kMaxCalcWidth || conv.precision > kMaxCalcWidth) return false;
    if (literalLength + MinimumLength(conv, value) > static_cast<std::uint64_t>(INT_MAX))
        return false;
    const std::string conversion(format + conv.begin, conv.end - conv.begin);
    std::string number;
    if (!FormatConversion(conversion.c_str(), value, number)) return false;
    AppendLiteral(format, format + conv.begin, text);
    text += number;
    AppendLiteral(format + conv.end, format + std::strlen(format), text);
    return true;
}

void UseDotAsDecimalPoint(std::string& number, const char* point)
{
    if (point == nullptr || *point == '\0' || std::strcmp(point, ".") == 0) return;
    const std::size_t at = number.find(point);
    if (at == std::string::npos) return;
    number[at] = '.';
    number.erase(at + 1, std::strlen(point) - 1);  // a point of several bytes
}
