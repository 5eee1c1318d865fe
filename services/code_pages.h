// Cyrillic code page conversion between Windows-1251, CP866, KOI8-R, Mac Cyrillic and ISO 8859-5,
// through Windows-1251. Only the 66 Russian letters are translated; other high bytes become spaces.
#ifndef VELLUMIX_SERVICES_CODE_PAGES_H
#define VELLUMIX_SERVICES_CODE_PAGES_H

#include <string_view>

// ORDER TextEncoding: the codes are stored in pages' #include tags' meaning and must not change.
enum class TextEncoding : int {
    Win1251 = 0,
    Dos866 = 1,
    Koi8 = 2,
    MacCyrillic = 3,
    Iso88595 = 4,
    // Only with --utf8. Text with UTF-8 on one side is converted by CTextConverter as it is read
    // (services/text_converter.h); ConvertChar leaves its bytes alone.
    Utf8 = 5,
};

// The code of a standard code page name ("utf-8", "koi8-r", "windows-1251", ...; any letter
// case), the names #include accepts with --utf8 besides "dos", "koi", "mac" and "iso". False
// for any other name.
bool FindStandardCodePage(std::string_view name, TextEncoding& code);

// A high byte `b` (0x80 and above) of code page `src` as the byte of code page `dst`, for two
// different codes; ConvertChar is the entry point.
unsigned char ConvertHighByte(unsigned char b, TextEncoding src, TextEncoding dst);

// `b` read in code page `src`, as the byte of code page `dst`. Equal codes, or a code above 4 on
// either side, leave `b` as it is. Safe to call from several threads.
inline unsigned char ConvertChar(unsigned char b, TextEncoding src, TextEncoding dst)
{
    if (src == dst || b < 0x80) return b;  // every page is read through here: keep this cheap
    return ConvertHighByte(b, src, dst);
}

#endif  // VELLUMIX_SERVICES_CODE_PAGES_H
