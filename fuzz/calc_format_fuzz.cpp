// Fuzz target for the #calc format checker and formatter: any format text with any double. The
// checker must never accept what the formatter then fails on for a reason other than the width
// cap or the int range, and an accepted format must give at most width, precision and literal
// text can explain, never touching memory it should not.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expr/calc_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(double)) return 0;
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    const std::string format(reinterpret_cast<const char*>(data) + sizeof value,
                             size - sizeof value);  // up to its first NUL, as a page gives it
    const char* text = format.c_str();
    const bool valid = IsCalcFormatValid(text);
    std::string result = "untouched";
    const bool formatted = FormatCalcValue(text, value, result);
    if (formatted && !valid) std::abort();  // only checked formats reach the formatter
    if (!formatted && !result.empty()) std::abort();
    if (formatted) {
        // Literal text, sign, 309 integer digits, the point and two capped numbers at the most.
        const std::size_t most = std::strlen(text) + 1 + 309 + 1 + 2 * kMaxCalcWidth + 8;
        if (result.size() > most) std::abort();
        if (result.find('\0') != std::string::npos) std::abort();
    }
    return 0;
}
