// Name comparison without regard to letter case, for directive, macro, parameter and encoding
// names and for #ifequ texts: ASCII letters and the Windows-1251 Cyrillic letters.
#ifndef VELLUMIX_SERVICES_NAMES_H
#define VELLUMIX_SERVICES_NAMES_H

#include <array>
#include <cstddef>
#include <string_view>

// FoldCase of every byte value, filled before the program starts.
extern const std::array<unsigned char, 256> g_foldedCase;

// The lower-case form of byte `c`: A-Z to a-z, 0xC0-0xDF to 0xE0-0xFF, 0xA8 to 0xB8.
inline unsigned char FoldCase(unsigned char c) { return g_foldedCase[c]; }

// True when `a` and `b` are the same whole name under FoldCase. Inline: every tag's name is
// compared with each entry of the macro table, and most differ in length.
inline bool NamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(static_cast<unsigned char>(a[i])) !=
            FoldCase(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

#endif  // VELLUMIX_SERVICES_NAMES_H
