// Text conversion with UTF-8: every byte of the five code pages against the C library's iconv,
// characters a page lacks, invalid UTF-8 and its places, sequences cut between pieces.
#include "services/text_converter.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Checks the converter's output byte for byte, either against what iconv makes of the same text or
// against strings written out by hand. Convert feeds a whole string as one final piece; tests that
// need the noted places or the count pass in their own converter and read it afterwards. The test
// of cut sequences calls the converter directly, since only there may a piece end without ending
// the text.
struct PageName {
    TextEncoding m_code;
    const char* m_iconvName;
};

// The names go to iconv_open as they stand. One that iconv does not know makes ConvertWithIconv
// return false, which the test of single bytes would take for an undefined byte.
const PageName kPages[] = {
    {TextEncoding::Win1251, "CP1251"},      {TextEncoding::Dos866, "CP866"},
    {TextEncoding::Koi8, "KOI8-R"},         {TextEncoding::MacCyrillic, "MAC-CYRILLIC"},
    {TextEncoding::Iso88595, "ISO-8859-5"},
};

// `text` converted by iconv; false when iconv refuses some of it.
bool ConvertWithIconv(const std::string& text, const char* from, const char* to,
                      std::string& result)
{
    // iconv_open wants the target first, the reverse of this function's parameters.
    iconv_t conversion = iconv_open(to, from);
    if (conversion == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv takes a pointer to non-const input and moves it forward, so it works on a copy.
    std::string in = text;
    // Four bytes of room for each input byte, plus some to spare: a single byte gets 20, while its
    // UTF-8 form takes at most three here.
    std::vector<char> out(text.size() * 4 + 16);
    char* inAt = in.data();
    std::size_t inLeft = in.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(conversion, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(conversion);
    // The descriptor is already closed, so neither way out leaks it. -1 covers malformed input as
    // well as a character the target page lacks.
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    // iconv lowers outLeft by what it wrote: a two-byte result in a buffer of 20 leaves 18, so 2
    // bytes are taken.
    result.assign(out.data(), out.size() - outLeft);
    return true;
}

// With `keep` given, `src` and `dst` have no effect on the result, so the caller must have built
// `keep` for the same pair. It is not reset either: its places and count stay readable after the
// call.
std::string Convert(const std::string& text, TextEncoding src, TextEncoding dst,
                    CTextConverter* keep = nullptr)
{
    CTextConverter local(src, dst);
    CTextConverter& converter = keep != nullptr ? *keep : local;
    std::vector<unsigned char> out;
    converter.Convert(reinterpret_cast<const unsigned char*>(text.data()), text.size(), true, out);
    return std::string(out.begin(), out.end());
}

// Gives the count, then each noted place as line:column, so two bad bytes opening a text read "2
// 1:1 1:2".
std::string DumpPlaces(const CTextConverter& converter)
{
    std::string text = std::to_string(converter.InvalidCount());
    for (const TextPlace& place : converter.InvalidPlaces()) {
        text += " " + std::to_string(place.m_line) + ":" + std::to_string(place.m_column);
    }
    return text;
}

TEST(TextConverter, EveryByteOfEachPageAsIconvHasItInUtf8)
{
    for (const PageName& page : kPages) {
        // The counter is an int because an unsigned char would wrap after 0xFF and the loop would
        // not end.
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::string byte(1, static_cast<char>(b));
            std::string expected;
            if (!ConvertWithIconv(byte, page.m_iconvName, "UTF-8", expected)) {
                // The one byte Windows-1251 leaves undefined.
                EXPECT_EQ(Convert(byte, page.m_code, TextEncoding::Utf8), "\xEF\xBF\xBD")
                    << page.m_iconvName << " " << b;
                // No way back to test: U+FFFD has no byte in the page and would come out as '?'.
                continue;
            }
            EXPECT_EQ(Convert(byte, page.m_code, TextEncoding::Utf8), expected)
                << page.m_iconvName << " " << b;
            // And back: every character of the page finds its byte.
            EXPECT_EQ(Convert(expected, TextEncoding::Utf8, page.m_code), byte)
                << page.m_iconvName << " " << b;
        }
    }
}

TEST(TextConverter, TextBothWaysAsIconvConvertsIt)
{
    // Only characters that all five pages hold may stand here; a long dash, which KOI8-R lacks,
    // would stop the test at the ASSERT below.
    const std::string russian =
        "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"
        "ЁЛКИ-ПАЛКИ <b>Щука</b> & жёлудь = 100%\n";
    for (const PageName& page : kPages) {
        std::string paged;
        ASSERT_TRUE(ConvertWithIconv(russian, "UTF-8", page.m_iconvName, paged));
        EXPECT_EQ(Convert(russian, TextEncoding::Utf8, page.m_code), paged) << page.m_iconvName;
        EXPECT_EQ(Convert(paged, page.m_code, TextEncoding::Utf8), russian) << page.m_iconvName;
    }
}

TEST(TextConverter, CharactersAPageLacksBecomeQuestionMarks)
{
    // Sequences of two, three and four bytes, then U+FFFD itself, which is valid UTF-8 when it
    // stands in the input.
    for (const char* missing : {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}) {
        for (const PageName& page : kPages) {
            std::string ignored;
            EXPECT_FALSE(ConvertWithIconv(missing, "UTF-8", page.m_iconvName, ignored));
            CTextConverter converter(TextEncoding::Utf8, page.m_code);
            // One '?' for the whole character, however many bytes it had, with both neighbours
            // kept.
            EXPECT_EQ(Convert(std::string("a") + missing + "b", TextEncoding::Utf8, page.m_code,
                              &converter),
                      "a?b")
                << page.m_iconvName;
            EXPECT_EQ(converter.InvalidCount(), 0) << "a lacking character is no invalid one";
        }
    }
}

TEST(TextConverter, InvalidUtf8BecomesQuestionMarksAtItsPlaces)
{
    // A sequence ends at the first byte that cannot continue it, and that byte is then looked at
    // afresh. After ED the next byte may be at most 9F, so ED A0 80 gives three marks, whereas E2
    // 80 is a proper beginning and gives one when the text ends. "\x9F" is split from "ab" because
    // the hex escape would otherwise take in both letters.
    const struct {
        const char* name;
        std::string input;
        std::string output;
        const char* places;
    } cases[] = {
        // clang-format off
        {"sequence broken off",     "a\xD0(b",              "a?(b",   "1 1:2"},
        {"stray continuation byte", "\x9F" "ab",            "?ab",    "1 1:1"},
        {"overlong form",           "\xC0\xAF",             "??",     "2 1:1 1:2"},
        {"surrogate",               "\xED\xA0\x80",         "???",    "3 1:1 1:2 1:3"},
        {"above U+10FFFF",          "\xF4\x90\x80\x80",     "????",   "4 1:1 1:2 1:3 1:4"},
        {"cut by the end",          "ok\xE2\x80",           "ok?",    "1 1:3"},
        {"place after lines",       "x\r\n\xD0\x9F\xFF",    "x\r\n\xCF?", "1 2:2"},
        {"valid multi-byte counts one column", "\xD0\x9F\xD0\x9F\xFE", "\xCF\xCF?", "1 1:3"},
        // clang-format on
    };
    for (const auto& c : cases) {
        // A new converter for each case, so that places and count start from nothing.
        CTextConverter converter(TextEncoding::Utf8, TextEncoding::Win1251);
        EXPECT_EQ(Convert(c.input, TextEncoding::Utf8, TextEncoding::Win1251, &converter), c.output)
            << c.name;
        EXPECT_EQ(DumpPlaces(converter), c.places) << c.name;
    }
}

TEST(TextConverter, SequencesCutBetweenPiecesAreTakenWhole)
{
    // Ten bytes, in sequences of two, three, four and one; cuts at 1, 3, 4, 6, 7 and 8 fall inside
    // a sequence.
    const std::string text = "\xD0\x9F\xE2\x80\x94\xF0\x9F\x98\x80z";  // П — 😀 z
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        CTextConverter converter(TextEncoding::Utf8, TextEncoding::Win1251);
        std::vector<unsigned char> out;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        // `last` is false, so an open sequence waits for the next piece: cut at 1, D0 is held
        // until 9F completes it. Cuts at 0 and 10 make one piece empty.
        converter.Convert(bytes, cut, false, out);
        converter.Convert(bytes + cut, text.size() - cut, true, out);
        EXPECT_EQ(std::string(out.begin(), out.end()), "\xCF\x97?z") << "cut at " << cut;
        EXPECT_EQ(converter.InvalidCount(), 0) << "cut at " << cut;
    }
}

TEST(TextConverter, KeepsTheFirstPlacesAndCountsAll)
{
    CTextConverter converter(TextEncoding::Utf8, TextEncoding::Koi8);
    // 0xFF occurs nowhere in UTF-8, so each of the 25 bytes is an invalid sequence of its own: 25
    // counted, 20 places kept.
    const std::string text(CTextConverter::kMaxNotedPlaces + 5, '\xFF');
    EXPECT_EQ(Convert(text, TextEncoding::Utf8, TextEncoding::Koi8, &converter),
              std::string(text.size(), '?'));
    EXPECT_EQ(converter.InvalidCount(), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(converter.InvalidPlaces().size(), CTextConverter::kMaxNotedPlaces);
}

TEST(TextConverter, StandardNamesAndWhichPairsAreConverted)
{
    const struct {
        const char* name;
        bool known;
        TextEncoding code;
    } names[] = {
        {"utf-8", true, TextEncoding::Utf8},
        {"UTF8", true, TextEncoding::Utf8},
        {"KOI8-R", true, TextEncoding::Koi8},
        {"cp866", true, TextEncoding::Dos866},
        {"IBM866", true, TextEncoding::Dos866},
        {"iso-8859-5", true, TextEncoding::Iso88595},
        {"Windows-1251", true, TextEncoding::Win1251},
        {"cp1251", true, TextEncoding::Win1251},
        {"x-mac-cyrillic", true, TextEncoding::MacCyrillic},
        {"MacCyrillic", true, TextEncoding::MacCyrillic},
        {"koi", false, TextEncoding::Win1251},
        {"utf-16", false, TextEncoding::Win1251},
        {"", false, TextEncoding::Win1251},
    };
    for (const auto& n : names) {
        // Unknown names expect this same starting value, which shows that a failed lookup leaves
        // the argument as it was.
        TextEncoding code = TextEncoding::Win1251;
        EXPECT_EQ(FindStandardCodePage(n.name, code), n.known) << n.name;
        EXPECT_EQ(code, n.code) << n.name;
    }
    EXPECT_TRUE(NeedsTextConverter(TextEncoding::Koi8, TextEncoding::Utf8));
    EXPECT_TRUE(NeedsTextConverter(TextEncoding::Utf8, TextEncoding::Win1251));
    EXPECT_FALSE(NeedsTextConverter(TextEncoding::Utf8, TextEncoding::Utf8));
    EXPECT_FALSE(NeedsTextConverter(TextEncoding::Koi8, TextEncoding::Dos866));
    // The byte-at-a-time conversion leaves a UTF-8 side alone.
    EXPECT_EQ(ConvertChar(0xD0, TextEncoding::Utf8, TextEncoding::Koi8), 0xD0);
    // In KOI8-R 0xC1 is a letter that takes two bytes in UTF-8, more than a single result byte
    // could hold.
    EXPECT_EQ(ConvertChar(0xC1, TextEncoding::Koi8, TextEncoding::Utf8), 0xC1);
}

}  // namespace
