// Numeric-literal converter: the text of a number token to a double. Reads decimal, octal,
// hexadecimal and binary integers and decimal floating-point numbers.
#ifndef VELLUMIX_EXPR_NUMBER_LITERAL_H
#define VELLUMIX_EXPR_NUMBER_LITERAL_H

#include <string_view>

// The value of the number token `text`; 0 for an empty text or one without digits. Sets
// g_exprError to ErrBadHexLiteral for "0x" without a hexadecimal digit after it.
double ParseNumberLiteral(std::string_view text);

#endif  // VELLUMIX_EXPR_NUMBER_LITERAL_H
