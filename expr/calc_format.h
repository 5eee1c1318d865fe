// The output format of #calc, which a page supplies: checked against the one-double contract
// before it reaches the formatter, then applied with width and precision capped at kMaxCalcWidth.
#ifndef VELLUMIX_EXPR_CALC_FORMAT_H
#define VELLUMIX_EXPR_CALC_FORMAT_H

#include <string>

// The format used when a page gives none: up to 30 significant digits, trailing zeros dropped.
inline constexpr const char* kDefaultCalcFormat = "%.30lg";

// True when the NUL-terminated `format` consumes exactly one double: any literal text, "%%", and
// exactly one conversion "%" [flags of "-+ #0"] [width digits] ["." [precision digits]] ["l"]
// followed by one of f, e, E, g, G. No "*", no other length letter, no other conversion.
bool IsCalcFormatValid(const char* format);

// The largest width and the largest precision a format may ask for: far above any real use, and
// small enough that no format makes the formatter work long or the result grow large.
inline constexpr unsigned kMaxCalcWidth = 4096;

// Formats `value` with `format`, which IsCalcFormatValid accepted, into `text`. False when the
// format asks for a width or precision above kMaxCalcWidth, or the formatter cannot produce the
// result (a length beyond its int range).
// The decimal point is always '.', whatever locale the host program has set.
bool FormatCalcValue(const char* format, double value, std::string& text);

// Turns the first `point` in `number`, the output of one conversion, into '.'; `point` is the
// current locale's decimal point (a host toolkit may take LC_NUMERIC from the environment).
// Nothing changes when `point` is null, empty or ".".
void UseDotAsDecimalPoint(std::string& number, const char* point);

#endif  // VELLUMIX_EXPR_CALC_FORMAT_H
