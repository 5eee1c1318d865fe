// Expression lexer. A token is a view into the expression text, so it needs no buffer and has no
// length limit; numbers are converted by ParseNumberLiteral, everything else is looked up by name.
#include "expr/expr_lexer.h"

#include <algorithm>
#include <cstring>

#include "expr/number_literal.h"

namespace {

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsIdentifierChar(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool IsBracket(unsigned char c) { return c != 0 && std::strchr("[{()}]", c) != nullptr; }
bool IsOperatorChar(unsigned char c)
{
    return c != 0 && std::strchr("+-*/<>=?:|!^&%~", c) != nullptr;
}

unsigned char ByteAt(const char* p) { return static_cast<unsigned char>(*p); }

unsigned char LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The end of the number token that starts at `start`; its first byte is taken without a test.
const char* ScanNumber(const char* start)
{
    const char* p = start + 1;
    bool haveDot = false;
    bool haveExponent = false;
    bool haveX = false;
    bool lastWasExponent = false;  // the byte taken just before is the exponent marker
    for (;; ++p) {
        const unsigned char c = ByteAt(p);
        if (c < 0x20 || c >= 0x80) return p;
        bool taken = true;
        bool marker = false;
        if (c == '.') {
            if (haveDot || haveExponent) return p;
            haveDot = true;
        } else if ((c == 'e' || c == 'E') && !haveX) {
            if (haveExponent) return p;
            haveExponent = true;
            marker = true;
        } else if (c == '+' || c == '-') {
            taken = lastWasExponent;
        } else if (c == 'x' || c == 'X') {
            if (haveExponent || haveX) return p;
            haveX = true;
        } else if (c == 'h' || c == 'H') {
            if (haveX) return p;
            return p + 1;  // the suffix ends the token
        } else {
            taken = IsHexDigit(c);
        }
        if (!taken) return p;
        lastWasExponent = marker;
    }
}

const char* ScanIdentifier(const char* start)
{
    const char* p = start + 1;
    while (IsIdentifierChar(ByteAt(p))) ++p;
    return p;
}

// The length of the longest name in the table: no longer prefix of an operator run can match.
std::size_t LongestSymbolName()
{
    std::size_t longest = 0;
    for (const ExprSymbol& symbol : g_exprSymbols)
        longest = std::max(longest, std::strlen(symbol.name));
    return longest;
}

// The end of the operator run at `start`, or of its first `limit` characters when it is longer.
const char* ScanOperatorRun(const char* start, std::size_t limit)
{
    const char* p = start + 1;
    while (static_cast<std::size_t>(p - start) < limit && IsOperatorChar(ByteAt(p))) ++p;
    return p;
}

}  // namespace

const char* SkipExprBlanks(const char* pos)
{
    while (*pos != '\0' && (ByteAt(pos) <= 0x20 || ByteAt(pos) >= 0x80)) ++pos;
    return pos;
}

const ExprSymbol* FindExprSymbol(std::string_view text)
{
    for (const ExprSymbol& symbol : g_exprSymbols) {
        const std::size_t length = std::strlen(symbol.name);
        if (length != text.size()) continue;
        std::size_t i = 0;
        while (i < length && LowerAscii(static_cast<unsigned char>(text[i])) ==
                                 LowerAscii(static_cast<unsigned char>(symbol.name[i])))
            ++i;
        if (i == length) return &symbol;
    }
    return nullptr;
}

const char* ReadExprToken(const char* pos, const ExprSymbol** symbol)
{
    *symbol = nullptr;
    const char* start = SkipExprBlanks(pos);
    const unsigned char first = ByteAt(start);
    if (first == '\0') return nullptr;

    if (IsDigit(first) || first == '$' || first == '.') {
        const char* end = ScanNumber(start);
        g_numberSymbol.value = ParseNumberLiteral(std::string_view(start, end - start));
        *symbol = &g_numberSymbol;
        return end;
    }
    if (IsLetter(first) || first == '_') {
        const char* end = ScanIdentifier(start);
        *symbol = FindExprSymbol(std::string_view(start, end - start));
        return end;
    }
    if (IsBracket(first)) {
        *symbol = FindExprSymbol(std::string_view(start, 1));
        return start + 1;
    }
    // An operator run resolves to its longest prefix that names a symbol; the rest is read again.
    static const std::size_t kLongest = LongestSymbolName();
    for (const char* end = ScanOperatorRun(start, kLongest); end > start; --end) {
        *symbol = FindExprSymbol(std::string_view(start, end - start));
        if (*symbol != nullptr) return end;
    }
    return start + 1;
}
