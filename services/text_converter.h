// Text conversion between the five Cyrillic code pages and UTF-8, for included files read with
// UTF-8 on one side. The whole repertoire of each code page is mapped; a character the code page
// lacks becomes '?', and so does an invalid UTF-8 sequence, whose place is noted.
#ifndef VELLUMIX_SERVICES_TEXT_CONVERTER_H
#define VELLUMIX_SERVICES_TEXT_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/code_pages.h"

// True when text read in `src` and wanted in `dst` goes through CTextConverter: the codes differ
// and one of them is UTF-8.
bool NeedsTextConverter(TextEncoding src, TextEncoding dst);

// A place in a text: line from 1, column from 1, counted in characters (a UTF-8 sequence, or a
// byte of a code page, is one).
struct TextPlace {
    std::int64_t m_line = 1;
    std::int64_t m_column = 1;
};

// Converts a text piece by piece, as it is read; a UTF-8 sequence cut between two pieces is taken
// whole from both.
class CTextConverter {
public:
    static constexpr std::size_t kMaxNotedPlaces = 20;  // invalid sequences whose place is kept

    // For a pair of codes NeedsTextConverter accepts.
    CTextConverter(TextEncoding src, TextEncoding dst) : m_src(src), m_dst(dst) {}

    // Appends the conversion of the next `count` bytes of the text to `out`. `last`: no bytes
    // follow, so a sequence still open is invalid.
    void Convert(const unsigned char* bytes, std::size_t count, bool last,
                 std::vector<unsigned char>& out);
    void Reset();  // back to the start of a text
    // Where the first invalid UTF-8 sequences begin (at most kMaxNotedPlaces), and how many there
    // were in all.
    const std::vector<TextPlace>& InvalidPlaces() const { return m_invalidPlaces; }
    std::int64_t InvalidCount() const { return m_invalidCount; }

private:
    void DecodeByte(unsigned char b, std::vector<unsigned char>& out);
    void EmitCharacter(std::uint32_t codePoint, std::vector<unsigned char>& out);
    void EmitInvalid(const TextPlace& place, std::vector<unsigned char>& out);

    TextEncoding m_src;
    TextEncoding m_dst;
    // Decoding UTF-8: continuation bytes still expected, the range the next one must lie in, the
    // code point so far and where the sequence began.
    int m_needed = 0;
    unsigned char m_lowest = 0x80;
    unsigned char m_highest = 0xBF;
    std::uint32_t m_codePoint = 0;
    TextPlace m_sequenceStart;
    TextPlace m_place;  // of the next character
    std::vector<TextPlace> m_invalidPlaces;
    std::int64_t m_invalidCount = 0;
};

// The Unicode code point of byte `b` of code page `code` (not UTF-8); U+FFFD for a byte the page
// leaves undefined.
std::uint32_t CodePageToUnicode(unsigned char b, TextEncoding code);

#endif  // VELLUMIX_SERVICES_TEXT_CONVERTER_H
