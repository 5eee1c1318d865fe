// Cyrillic code page conversion between Windows-1251, CP866, KOI8-R, Mac Cyrillic and ISO 8859-5,
// through Windows-1251. Only the 66 Russian letters are translated; other high bytes become spaces.
#ifndef VELLUMIX_SERVICES_CODE_PAGES_H
#define VELLUMIX_SERVICES_CODE_PAGES_H

// ORDER TextEncoding: the codes are stored in pages' #include tags' meaning and must not change.
enum class TextEncoding : int {
    Win1251 = 0,
    Dos866 = 1,
    Koi8 = 2,
    MacCyrillic = 3,
    Iso88595 = 4,
};

// `b` read in code page `src`, as the byte of code page `dst`. Equal codes, or a code above 4 on
// either side, leave `b` as it is. Safe to call from several threads.
unsigned char ConvertChar(unsigned char b, TextEncoding src, TextEncoding dst);

#endif  // VELLUMIX_SERVICES_CODE_PAGES_H
