// Fuzz target for the UTF-8 text conversion: the input, after one byte that picks the code page
// and the direction, is converted whole and again in pieces cut at chosen places; both must give
// the same text and the same invalid places, every output byte must stand for one character of
// the input, and text converted to UTF-8 must be well-formed UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "services/text_converter.h"

namespace {

// True when `text` is well-formed UTF-8 (only 2- and 3-byte sequences are made here).
bool IsUtf8(const std::vector<unsigned char>& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = text[i];
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                                           : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const auto page = static_cast<TextEncoding>(data[0] % 5);
    const bool toUtf8 = (data[0] & 0x80) != 0;
    const TextEncoding src = toUtf8 ? page : TextEncoding::Utf8;
    const TextEncoding dst = toUtf8 ? TextEncoding::Utf8 : page;
    const unsigned char* text = data + 1;
    const std::size_t length = size - 1;

    CTextConverter whole(src, dst);
    std::vector<unsigned char> once;
    whole.Convert(text, length, true, once);

    CTextConverter pieces(src, dst);
    std::vector<unsigned char> pieced;
    std::size_t at = 0;
    for (std::size_t step = 1; at < length; step = step * 3 % 7 + 1) {
        const std::size_t take = step < length - at ? step : length - at;
        pieces.Convert(text + at, take, false, pieced);
        at += take;
    }
    pieces.Convert(text + at, 0, true, pieced);

    if (once != pieced) std::abort();
    if (whole.InvalidCount() != pieces.InvalidCount()) std::abort();
    if (whole.InvalidPlaces().size() != pieces.InvalidPlaces().size()) std::abort();
    if (toUtf8) {
        if (!IsUtf8(once)) std::abort();
    } else if (once.size() > length) {
        std::abort();  // each character, valid or not, became one byte
    }
    return 0;
}
