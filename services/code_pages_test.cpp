/*
 * Checks ConvertChar against the C library's iconv, used as an independent reference. Expected
 * decodes a byte to its Unicode character, keeps it only if it is a Russian letter and encodes it
 * in the target page; the tests compare that with ConvertChar for every pair of different pages. A
 * second test counts the letters of each page, so that a shared mistake in the letter range would
 * show. The last one uses fixed bytes without iconv and covers equal and out-of-range codes, which
 * the reference does not model.
 */
#include "services/code_pages.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <iconv.h>

namespace {

// Indexed by the value of TextEncoding, so the order must follow the enum. There is no entry for
// Utf8 (5), and NameOf checks nothing: pass it only the codes in kAll.
const char* const kIconvNames[] = {"CP1251", "CP866", "KOI8-R", "MAC-CYRILLIC", "ISO-8859-5"};

constexpr TextEncoding kAll[] = {TextEncoding::Win1251, TextEncoding::Dos866, TextEncoding::Koi8,
                                 TextEncoding::MacCyrillic, TextEncoding::Iso88595};

const char* NameOf(TextEncoding code) { return kIconvNames[static_cast<int>(code)]; }

// Runs one conversion through the C library's converter. False when it has no answer.
bool Iconv(const char* from, const char* to, const char* in, std::size_t inSize, char* out,
           std::size_t outSize, std::size_t& produced)
{
    // iconv_open takes the target first and the source second, the reverse of this function's
    // parameters.
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv's parameter is not const, though it only moves the pointer and does not write to the
    // input.
    char* inPtr = const_cast<char*>(in);
    char* outPtr = out;
    std::size_t inLeft = inSize;
    std::size_t outLeft = outSize;
    std::size_t result = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    produced = outSize - outLeft;
    // Both conditions matter: -1 means an invalid, incomplete or unwritable character, and
    // leftover input means the answer covers only part of it.
    return result != static_cast<std::size_t>(-1) && inLeft == 0;
}

// The character `b` stands for in `code`, or 0 when the code page has none there.
std::uint32_t DecodeByte(unsigned char b, TextEncoding code)
{
    char in = static_cast<char>(b);
    char out[8];
    std::size_t produced = 0;
    // One character is exactly 4 bytes of UTF-32. Naming the byte order in "UTF-32LE" keeps iconv
    // from putting a byte order mark before it, which would make 8.
    if (!Iconv(NameOf(code), "UTF-32LE", &in, 1, out, sizeof out, produced) || produced != 4)
        return 0;
    std::uint32_t cp = 0;
    std::memcpy(&cp, out, 4);  // the test machines are little-endian, as UTF-32LE is
    return cp;
}

// The byte of `cp` in `code`, or -1 when the code page cannot write it.
int EncodeChar(std::uint32_t cp, TextEncoding code)
{
    char in[4];
    std::memcpy(in, &cp, 4);
    char out[8];
    std::size_t produced = 0;
    // All five pages are single-byte, so any other length is no answer.
    if (!Iconv("UTF-32LE", NameOf(code), in, 4, out, sizeof out, produced) || produced != 1)
        return -1;
    return static_cast<unsigned char>(out[0]);
}

bool IsRussianLetter(std::uint32_t cp)
{
    // U+0410 to U+044F are the 64 letters from A to ya in both cases; capital and small yo lie
    // outside that run and bring the count to 66.
    return (cp >= 0x410 && cp <= 0x44F) || cp == 0x401 || cp == 0x451;
}

// What the conversion must give, told by the C library: a Russian letter keeps its identity,
// everything else high becomes a space.
unsigned char Expected(unsigned char b, TextEncoding src, TextEncoding dst)
{
    if (b < 0x80) return b;
    std::uint32_t cp = DecodeByte(b, src);
    // A byte with no character decodes to 0, which is no letter, so it becomes a space as well.
    if (!IsRussianLetter(cp)) return 0x20;
    int out = EncodeChar(cp, dst);
    return out < 0 ? 0x20 : static_cast<unsigned char>(out);
}

}  // namespace

TEST(ConvertChar, AgreesWithTheCLibraryForEveryByteAndPair)
{
    for (TextEncoding src : kAll) {
        for (TextEncoding dst : kAll) {
            // Equal codes are skipped because ConvertChar then keeps every byte, while Expected
            // would turn a box-drawing byte into a space. That leaves 20 pairs of 256 bytes.
            if (src == dst) continue;
            // The counter is an int because an unsigned char would wrap from 255 to 0 and never
            // end the loop.
            for (int b = 0; b < 256; ++b) {
                auto byte = static_cast<unsigned char>(b);
                EXPECT_EQ(ConvertChar(byte, src, dst), Expected(byte, src, dst))
                    << NameOf(src) << " -> " << NameOf(dst) << " byte 0x" << std::hex << b;
            }
        }
    }
}

TEST(ConvertChar, EveryCodePageHoldsTheSixtySixLetters)
{
    for (TextEncoding code : kAll) {
        int letters = 0;
        for (int b = 0x80; b < 256; ++b) {
            if (IsRussianLetter(DecodeByte(static_cast<unsigned char>(b), code))) ++letters;
        }
        EXPECT_EQ(letters, 66) << NameOf(code);
        // From 1251 to itself nothing is translated, so all 128 high bytes would count as mapped
        // instead of 66.
        if (code == TextEncoding::Win1251) continue;
        int mapped = 0;
        for (int b = 0x80; b < 256; ++b) {
            // No letter is stored at 0x20 in Windows-1251, so a result other than a space means
            // the byte was translated as a letter.
            if (ConvertChar(static_cast<unsigned char>(b), code, TextEncoding::Win1251) != 0x20)
                ++mapped;
        }
        EXPECT_EQ(mapped, 66) << NameOf(code);
    }
}

// Expected bytes are written out by hand. For example, KOI8-R 0xC1 is a small a: 0xE0 in
// Windows-1251 and 0xA0 in CP866.
TEST(ConvertChar, KnownCases)
{
    struct Case {
        const char* what;
        unsigned char in;
        TextEncoding src;
        TextEncoding dst;
        unsigned char out;
    } const cases[] = {
        {"koi a to 1251", 0xC1, TextEncoding::Koi8, TextEncoding::Win1251, 0xE0},
        {"koi A to 1251", 0xE1, TextEncoding::Koi8, TextEncoding::Win1251, 0xC0},
        {"koi yo to 1251", 0xA3, TextEncoding::Koi8, TextEncoding::Win1251, 0xB8},
        {"koi YO to 1251", 0xB3, TextEncoding::Koi8, TextEncoding::Win1251, 0xA8},
        {"koi a to 866", 0xC1, TextEncoding::Koi8, TextEncoding::Dos866, 0xA0},
        {"1251 ZHE to iso", 0xC6, TextEncoding::Win1251, TextEncoding::Iso88595, 0xB6},
        {"1251 ZHE to 866", 0xC6, TextEncoding::Win1251, TextEncoding::Dos866, 0x86},
        {"866 box to 1251", 0xB3, TextEncoding::Dos866, TextEncoding::Win1251, 0x20},
        {"866 box to koi", 0xB3, TextEncoding::Dos866, TextEncoding::Koi8, 0x20},
        {"866 box to mac", 0xB3, TextEncoding::Dos866, TextEncoding::MacCyrillic, 0x20},
        {"866 box to iso", 0xB3, TextEncoding::Dos866, TextEncoding::Iso88595, 0x20},
        {"1251 Ukrainian ie to koi", 0xBA, TextEncoding::Win1251, TextEncoding::Koi8, 0x20},
        {"1251 euro to 866", 0x88, TextEncoding::Win1251, TextEncoding::Dos866, 0x20},
        {"mac ya to 1251", 0xDF, TextEncoding::MacCyrillic, TextEncoding::Win1251, 0xFF},
        {"1251 ya to mac", 0xFF, TextEncoding::Win1251, TextEncoding::MacCyrillic, 0xDF},
        {"iso YO to koi", 0xA1, TextEncoding::Iso88595, TextEncoding::Koi8, 0xB3},
        {"ascii kept", 'A', TextEncoding::Koi8, TextEncoding::Dos866, 'A'},
        {"control kept", 0x7F, TextEncoding::Win1251, TextEncoding::Koi8, 0x7F},
        {"equal codes keep high bytes", 0xB3, TextEncoding::Dos866, TextEncoding::Dos866, 0xB3},
        {"equal 1251 keeps", 0x88, TextEncoding::Win1251, TextEncoding::Win1251, 0x88},
        {"source code 5 turns it off", 0xC1, static_cast<TextEncoding>(5), TextEncoding::Win1251,
         0xC1},
        {"destination code 9 turns it off", 0xC1, TextEncoding::Koi8, static_cast<TextEncoding>(9),
         0xC1},
        {"negative code turns it off", 0xC1, static_cast<TextEncoding>(-1), TextEncoding::Koi8,
         0xC1},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertChar(c.in, c.src, c.dst), c.out) << c.what;
}
