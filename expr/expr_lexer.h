// Expression lexer: cuts the text of an expression into tokens, one per call, and resolves each
// to a symbol of g_exprSymbols or, for a number, to g_numberSymbol. Never modifies the text.
#ifndef VELLUMIX_EXPR_EXPR_LEXER_H
#define VELLUMIX_EXPR_EXPR_LEXER_H

#include <string_view>

#include "expr/expr_symbols.h"

// The first position at or after `pos` whose byte is NUL or lies in 0x21-0x7F.
const char* SkipExprBlanks(const char* pos);

// Reads the token at `pos` (after blanks). Null at the end of the text (only blanks or nothing
// left), with `*symbol` null. Otherwise the position just after the token, and `*symbol` is the
// symbol it names, or null for an unknown token. A token is read whole whatever its length.
const char* ReadExprToken(const char* pos, const ExprSymbol** symbol);

// The first entry of g_exprSymbols whose name equals `text` without regard to ASCII case, or null.
const ExprSymbol* FindExprSymbol(std::string_view text);

#endif  // VELLUMIX_EXPR_EXPR_LEXER_H
