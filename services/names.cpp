// Case folding for names: ASCII and the Russian letters of Windows-1251, as a table of all 256
// byte values built at compile time from the rules.

#include "services/names.h"

namespace {

constexpr unsigned char FoldByRule(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + ('a' - 'A'));
    if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 0x20);
    if (c == 0xA8) return 0xB8;  // Ё -> ё
    return c;
}

constexpr std::array<unsigned char, 256> FoldTable()
{
    std::array<unsigned char, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = FoldByRule(static_cast<unsigned char>(c));
    }
    return table;
}

}  // namespace

constinit const std::array<unsigned char, 256> g_foldedCase = FoldTable();
