// The bytes of the tag language that end and open tokens, shared by the tokenizer and the fast
// paths that read a whole tag where it stands in the input.
#ifndef VELLUMIX_ENGINE_TAG_SYNTAX_H
#define VELLUMIX_ENGINE_TAG_SYNTAX_H

#include <array>
#include <cstddef>
#include <string_view>

#include "services/names.h"

// The bytes that end a bare word: NUL and "\t\r\n \"'<>{}[]()=,".
inline constexpr std::array<bool, 256> kEndsBareWord = [] {
    std::array<bool, 256> table{};
    table[0] = true;
    for (const char c : std::string_view("\t\r\n \"'<>{}[]()=,")) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

inline bool EndsBareWord(unsigned char c) { return kEndsBareWord[c]; }

// The closing character of a delimited token opened by `c`, or 0 when `c` opens none.
inline char ClosingCharOf(unsigned char c)
{
    switch (c) {
        case '"':
            return '"';
        case '\'':
            return '\'';
        case '(':
            return ')';
        case '{':
            return '}';
        case '[':
            return ']';
        default:
            return 0;
    }
}

// True when the tag at `bytes` (its '<' first, `count` bytes to look at) may be a conditional one:
// their names all begin with "#if", "#el", "#en", "/#if" or "/#en" in some letter case. Other
// directives are turned away before their name is read.
inline bool MayBeConditionalTag(const unsigned char* bytes, std::size_t count)
{
    const std::size_t hash = bytes[1] == '/' ? 2 : 1;
    if (count < hash + 4 || bytes[hash] != '#') return false;
    const unsigned char a = FoldCase(bytes[hash + 1]);
    const unsigned char b = FoldCase(bytes[hash + 2]);
    if (a == 'i') return b == 'f';
    return a == 'e' && (b == 'n' || (b == 'l' && hash == 1));
}

#endif  // VELLUMIX_ENGINE_TAG_SYNTAX_H
