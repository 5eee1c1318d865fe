// Name comparison without regard to letter case, for directive, macro, parameter and encoding
// names and for #ifequ texts: ASCII letters and the Windows-1251 Cyrillic letters.
#ifndef VELLUMIX_SERVICES_NAMES_H
#define VELLUMIX_SERVICES_NAMES_H

#include <string_view>

// The lower-case form of byte `c`: A-Z to a-z, 0xC0-0xDF to 0xE0-0xFF, 0xA8 to 0xB8.
unsigned char FoldCase(unsigned char c);

// True when `a` and `b` are the same whole name under FoldCase.
bool NamesEqual(std::string_view a, std::string_view b);

#endif  // VELLUMIX_SERVICES_NAMES_H
