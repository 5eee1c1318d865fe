// Image sizes of PNG (IHDR), WebP (VP8, VP8L and VP8X chunks), AVIF (the ispe property of the
// primary item) and SVG (width and height of the root element, else its viewBox).

#include "services/image_modern.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t kUnbounded = UINT64_MAX;    // room of the top level of an AVIF file
constexpr std::size_t kSvgScanLimit = 64 * 1024;    // the root start tag must begin and end here
constexpr std::size_t kMaxAvifAssociations = 4096;  // property links kept from one ipma box
constexpr std::size_t kMaxAvifSizes = 256;          // ispe properties kept from one ipco box

bool StartsWith(const std::vector<unsigned char>& head, std::size_t offset, std::string_view text)
{
    if (head.size() < offset + text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (head[offset + i] != static_cast<unsigned char>(text[i])) return false;
    }
    return true;
}

bool IsXmlSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A pixel count read from a file, when it is one we can write: 1 to INT32_MAX.
bool StoreDimension(std::uint64_t value, std::int32_t& out)
{
    if (value == 0 || value > INT32_MAX) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

MeasureOutcome Broken(const CHeaderReader& reader)
{
    return reader.IsFailed() ? MeasureOutcome::Failed : MeasureOutcome::Malformed;
}

// PNG: the signature, then the IHDR chunk (length 13) with width and height, big-endian.
MeasureOutcome MeasurePng(CHeaderReader& reader, ImageSize& size)
{
    std::uint32_t length = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!reader.Expect("\x89PNG\r\n\x1A\n") || !reader.ReadNumber(4, true, length) ||
        length != 13 || !reader.Expect("IHDR") || !reader.ReadNumber(4, true, width) ||
        !reader.ReadNumber(4, true, height)) {
        return Broken(reader);
    }
    if (!StoreDimension(width, size.width) || !StoreDimension(height, size.height)) {
        return MeasureOutcome::Malformed;
    }
    return MeasureOutcome::Measured;
}

// WebP: "RIFF", size, "WEBP", then the first chunk tells the kind of bitstream.
MeasureOutcome MeasureWebp(CHeaderReader& reader, ImageSize& size)
{
    std::uint32_t chunkSize = 0;
    if (!reader.Expect("RIFF") || !reader.Skip(4) || !reader.Expect("WEBP")) return Broken(reader);
    unsigned char fourcc[4] = {};
    for (unsigned char& byte : fourcc) {
        if (!reader.Next(byte)) return Broken(reader);
    }
    if (!reader.ReadNumber(4, false, chunkSize)) return Broken(reader);
    const std::string_view kind(reinterpret_cast<const char*>(fourcc), 4);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (kind == "VP8 ") {
        // Lossy: a key frame's tag (bit 0 clear), the start code, then 14-bit width and height.
        unsigned char tag = 0;
        std::uint32_t raw = 0;
        if (chunkSize < 10 || !reader.Next(tag) || (tag & 1) != 0 || !reader.Skip(2) ||
            !reader.Expect("\x9D\x01\x2A")) {
            return Broken(reader);
        }
        if (!reader.ReadNumber(2, false, raw)) return Broken(reader);
        width = raw & 0x3FFF;
        if (!reader.ReadNumber(2, false, raw)) return Broken(reader);
        height = raw & 0x3FFF;
    } else if (kind == "VP8L") {
        // Lossless: the signature byte, then width - 1 and height - 1 in 14 bits each, version 0.
        unsigned char signature = 0;
        std::uint32_t bits = 0;
        if (chunkSize < 5 || !reader.Next(signature) || signature != 0x2F ||
            !reader.ReadNumber(4, false, bits) || (bits >> 29) != 0) {
            return Broken(reader);
        }
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (kind == "VP8X") {
        // Extended: flags and three reserved bytes, then canvas width - 1 and height - 1 in 24
        // bits.
        if (chunkSize < 10 || !reader.Skip(4) || !reader.ReadNumber(3, false, width) ||
            !reader.ReadNumber(3, false, height)) {
            return Broken(reader);
        }
        ++width;
        ++height;
    } else {
        return MeasureOutcome::Malformed;
    }
    if (!StoreDimension(width, size.width) || !StoreDimension(height, size.height)) {
        return MeasureOutcome::Malformed;
    }
    return MeasureOutcome::Measured;
}

// The part of an AVIF box not yet read; every read is checked against it, so a count in a box
// can never make the parser read past the box.
class CBoxBody {
public:
    CBoxBody(CHeaderReader& reader, std::uint64_t room) : m_reader(reader), m_room(room) {}

    bool Read(std::size_t count, std::uint64_t& value)
    {
        if (m_room < count) return false;
        m_room -= count;
        return m_reader.ReadNumber(count, true, value);
    }
    bool Skip(std::uint64_t count)
    {
        if (m_room < count) return false;
        m_room -= count;
        return m_reader.Skip(count);
    }
    // Skips what is left of the box; for a box that runs to the end of the file, the rest of it.
    bool SkipRest()
    {
        if (m_room != kUnbounded) return Skip(m_room);
        m_room = 0;
        unsigned char ignored = 0;
        while (m_reader.Next(ignored)) {
        }
        return !m_reader.IsFailed();
    }
    // Reads the header of the next box inside this one; `body` becomes the room of its contents,
    // which the caller must use up (or skip) before reading on here.
    bool ReadChild(std::uint32_t& type, std::uint64_t& body)
    {
        std::uint64_t size = 0;
        std::uint64_t fourcc = 0;
        if (!Read(4, size) || !Read(4, fourcc)) return false;
        std::uint64_t header = 8;
        if (size == 1) {
            if (!Read(8, size)) return false;
            header = 16;
        } else if (size == 0) {
            body = m_room;  // the box runs to the end of its parent
            m_room = 0;
            type = static_cast<std::uint32_t>(fourcc);
            return true;
        }
        if (size < header) return false;
        body = size - header;
        if (m_room != kUnbounded) {
            if (body > m_room) return false;
            m_room -= body;
        }
        type = static_cast<std::uint32_t>(fourcc);
        return true;
    }
    bool IsEmpty() const { return m_room == 0; }
    CHeaderReader& Reader() { return m_reader; }

private:
    CHeaderReader& m_reader;
    std::uint64_t m_room;
};

constexpr std::uint32_t FourCC(const char (&text)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

struct AvifSizes {
    std::uint64_t m_primary = 0;  // item id of the primary item; 0 when not given
    struct Property {
        std::uint64_t m_index;  // from 1, in the ipco box
        std::uint64_t m_width;
        std::uint64_t m_height;
    };
    std::vector<Property> m_sizes;  // the ispe properties, in order
    struct Link {
        std::uint64_t m_item;
        std::uint64_t m_index;
    };
    std::vector<Link> m_links;  // which item has which property (ipma)
};

bool ReadAvifProperties(CBoxBody& ipco, AvifSizes& sizes)
{
    for (std::uint64_t index = 1; !ipco.IsEmpty(); ++index) {
        std::uint32_t type = 0;
        std::uint64_t room = 0;
        if (!ipco.ReadChild(type, room)) return false;
        CBoxBody property(ipco.Reader(), room);
        if (type == FourCC("ispe") && sizes.m_sizes.size() < kMaxAvifSizes) {
            std::uint64_t width = 0;
            std::uint64_t height = 0;
            if (!property.Skip(4) || !property.Read(4, width) || !property.Read(4, height)) {
                return false;
            }
            sizes.m_sizes.push_back({index, width, height});
        }
        if (!property.SkipRest()) return false;
    }
    return true;
}

bool ReadAvifLinks(CBoxBody& ipma, AvifSizes& sizes)
{
    std::uint64_t version = 0;
    std::uint64_t flags = 0;
    std::uint64_t entries = 0;
    if (!ipma.Read(1, version) || !ipma.Read(3, flags) || !ipma.Read(4, entries)) return false;
    for (; entries > 0; --entries) {
        std::uint64_t item = 0;
        std::uint64_t count = 0;
        if (!ipma.Read(version < 1 ? 2 : 4, item) || !ipma.Read(1, count)) return false;
        for (; count > 0; --count) {
            std::uint64_t link = 0;
            const bool wide = (flags & 1) != 0;
            if (!ipma.Read(wide ? 2 : 1, link)) return false;
            const std::uint64_t index = link & (wide ? 0x7FFF : 0x7F);
            if (sizes.m_links.size() < kMaxAvifAssociations) sizes.m_links.push_back({item, index});
        }
    }
    return ipma.SkipRest();
}

bool ReadAvifItemProperties(CBoxBody& iprp, AvifSizes& sizes)
{
    while (!iprp.IsEmpty()) {
        std::uint32_t type = 0;
        std::uint64_t room = 0;
        if (!iprp.ReadChild(type, room)) return false;
        CBoxBody child(iprp.Reader(), room);
        if (type == FourCC("ipco")) {
            if (!ReadAvifProperties(child, sizes)) return false;
        } else if (type == FourCC("ipma")) {
            if (!ReadAvifLinks(child, sizes)) return false;
        } else if (!child.SkipRest()) {
            return false;
        }
    }
    return true;
}

bool ReadAvifMeta(CBoxBody& meta, AvifSizes& sizes)
{
    if (!meta.Skip(4)) return false;  // version and flags
    while (!meta.IsEmpty()) {
        std::uint32_t type = 0;
        std::uint64_t room = 0;
        if (!meta.ReadChild(type, room)) return false;
        CBoxBody child(meta.Reader(), room);
        if (type == FourCC("pitm")) {
            std::uint64_t version = 0;
            if (!child.Read(1, version) || !child.Skip(3) ||
                !child.Read(version == 0 ? 2 : 4, sizes.m_primary) || !child.SkipRest()) {
                return false;
            }
        } else if (type == FourCC("iprp")) {
            if (!ReadAvifItemProperties(child, sizes)) return false;
        } else if (!child.SkipRest()) {
            return false;
        }
    }
    return true;
}

// The ispe property of the primary item, or the first one when no link names it; null if none.
const AvifSizes::Property* ChooseAvifSize(const AvifSizes& sizes)
{
    for (const AvifSizes::Link& link : sizes.m_links) {
        if (sizes.m_primary == 0 || link.m_item != sizes.m_primary) continue;
        for (const AvifSizes::Property& property : sizes.m_sizes) {
            if (property.m_index == link.m_index) return &property;
        }
    }
    return sizes.m_sizes.empty() ? nullptr : &sizes.m_sizes.front();
}

// AVIF: an ftyp box naming the avif or avis brand, then the meta box with its item properties.
// A file of another ISO media brand is no image of ours: 0 by 0.
MeasureOutcome MeasureAvif(CHeaderReader& reader, ImageSize& size)
{
    CBoxBody file(reader, kUnbounded);
    std::uint32_t type = 0;
    std::uint64_t room = 0;
    if (!file.ReadChild(type, room) || type != FourCC("ftyp") || room < 8 || room % 4 != 0) {
        return Broken(reader);
    }
    CBoxBody ftyp(reader, room);
    bool isAvif = false;
    for (std::uint64_t i = 0; i < room / 4; ++i) {
        std::uint64_t brand = 0;
        if (!ftyp.Read(4, brand)) return Broken(reader);
        if (i != 1 && (brand == FourCC("avif") || brand == FourCC("avis"))) isAvif = true;
    }
    if (!isAvif) return MeasureOutcome::Measured;
    AvifSizes sizes;
    for (;;) {
        if (!file.ReadChild(type, room)) return Broken(reader);
        CBoxBody box(reader, room);
        if (type == FourCC("meta")) {
            if (!ReadAvifMeta(box, sizes)) return Broken(reader);
            break;
        }
        if (room == kUnbounded || !box.SkipRest()) return Broken(reader);
    }
    const AvifSizes::Property* chosen = ChooseAvifSize(sizes);
    if (chosen == nullptr || !StoreDimension(chosen->m_width, size.width) ||
        !StoreDimension(chosen->m_height, size.height)) {
        return MeasureOutcome::Malformed;
    }
    return MeasureOutcome::Measured;
}

// A length of the root element: a number, alone or in "px". False for other units, for
// percentages and for anything that is not a positive finite number.
bool ParseSvgLength(std::string_view text, double& value)
{
    while (!text.empty() && IsXmlSpace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return false;
    const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    if (!unit.empty() && unit != "px") return false;
    return std::isfinite(value) && value > 0;
}

// viewBox: four numbers apart by white space and/or a comma; its width and height must be
// positive.
bool ParseViewBox(std::string_view text, double& width, double& height)
{
    double numbers[4] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (double& number : numbers) {
        while (at < end && (IsXmlSpace(static_cast<unsigned char>(*at)) || *at == ',')) ++at;
        if (at < end && *at == '+') ++at;
        const auto [next, error] = std::from_chars(at, end, number);
        if (error != std::errc() || !std::isfinite(number)) return false;
        at = next;
    }
    while (at < end && IsXmlSpace(static_cast<unsigned char>(*at))) ++at;
    width = numbers[2];
    height = numbers[3];
    return at == end && width > 0 && height > 0;
}

bool StoreSvgDimension(double value, std::int32_t& out)
{
    const double rounded = std::floor(value + 0.5);
    if (!(rounded >= 0 && rounded <= INT32_MAX)) return false;
    out = static_cast<std::int32_t>(rounded);
    return true;
}

// The attributes of the root element's start tag from `at` on (just after its name); false when
// the tag does not end before the text does.
bool ReadSvgAttributes(std::string_view text, std::size_t at, ImageSize& size)
{
    double width = 0;
    double height = 0;
    double boxWidth = 0;
    double boxHeight = 0;
    bool hasWidth = false;
    bool hasHeight = false;
    bool hasBox = false;
    for (;;) {
        while (at < text.size() && IsXmlSpace(static_cast<unsigned char>(text[at]))) ++at;
        if (at >= text.size()) return false;
        if (text[at] == '>' || text[at] == '/') break;
        const std::size_t nameStart = at;
        while (at < text.size() && !IsXmlSpace(static_cast<unsigned char>(text[at])) &&
               text[at] != '=' && text[at] != '>' && text[at] != '/') {
            ++at;
        }
        const std::string_view name = text.substr(nameStart, at - nameStart);
        while (at < text.size() && IsXmlSpace(static_cast<unsigned char>(text[at]))) ++at;
        if (at >= text.size() || text[at] != '=') return false;
        ++at;
        while (at < text.size() && IsXmlSpace(static_cast<unsigned char>(text[at]))) ++at;
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return false;
        const char quote = text[at++];
        const std::size_t valueEnd = text.find(quote, at);
        if (valueEnd == std::string_view::npos) return false;
        const std::string_view value = text.substr(at, valueEnd - at);
        at = valueEnd + 1;
        if (name == "width") hasWidth = ParseSvgLength(value, width);
        if (name == "height") hasHeight = ParseSvgLength(value, height);
        if (name == "viewBox") hasBox = ParseViewBox(value, boxWidth, boxHeight);
    }
    // A missing or unusable side follows the viewBox, scaled to the side that is given.
    if (!hasWidth || !hasHeight) {
        if (!hasBox) return false;
        if (hasWidth) {
            height = width * boxHeight / boxWidth;
        } else if (hasHeight) {
            width = height * boxWidth / boxHeight;
        } else {
            width = boxWidth;
            height = boxHeight;
        }
    }
    return StoreSvgDimension(width, size.width) && StoreSvgDimension(height, size.height);
}

// SVG: the first element after the XML declaration, comments, processing instructions and the
// document type must be "svg" (any prefix); a file whose first element is another is no image of
// ours (0 by 0), as is one with text before it.
MeasureOutcome MeasureSvg(CHeaderReader& reader, ImageSize& size)
{
    std::string text;
    unsigned char byte = 0;
    while (text.size() < kSvgScanLimit && reader.Next(byte))
        text.push_back(static_cast<char>(byte));
    if (reader.IsFailed()) return MeasureOutcome::Failed;
    const std::string_view view(text);
    std::size_t at = view.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (;;) {
        while (at < view.size() && IsXmlSpace(static_cast<unsigned char>(view[at]))) ++at;
        if (at >= view.size() || view[at] != '<') return MeasureOutcome::Measured;
        std::size_t end = std::string_view::npos;
        if (view.substr(at, 4) == "<!--") {
            end = view.find("-->", at + 4);
            if (end != std::string_view::npos) end += 3;
        } else if (view.substr(at, 2) == "<?") {
            end = view.find("?>", at + 2);
            if (end != std::string_view::npos) end += 2;
        } else if (view.substr(at, 2) == "<!") {
            // A document type, its internal subset in brackets skipped as a whole.
            std::size_t from = at + 2;
            const std::size_t subset = view.find('[', from);
            const std::size_t close = view.find('>', from);
            if (subset != std::string_view::npos && subset < close) from = view.find(']', subset);
            if (from != std::string_view::npos) end = view.find('>', from);
            if (end != std::string_view::npos) end += 1;
        } else {
            end = 0;  // an element
        }
        if (end == std::string_view::npos) return MeasureOutcome::Measured;
        if (end != 0) {
            at = end;
            continue;
        }
        const std::size_t nameStart = at + 1;
        std::size_t nameEnd = nameStart;
        while (nameEnd < view.size() && !IsXmlSpace(static_cast<unsigned char>(view[nameEnd])) &&
               view[nameEnd] != '>' && view[nameEnd] != '/') {
            ++nameEnd;
        }
        std::string_view name = view.substr(nameStart, nameEnd - nameStart);
        const std::size_t colon = name.rfind(':');
        if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
        if (name != "svg") return MeasureOutcome::Measured;
        return ReadSvgAttributes(view, nameEnd, size) ? MeasureOutcome::Measured
                                                      : MeasureOutcome::Malformed;
    }
}

}  // namespace

ModernKind IdentifyModernImage(const std::vector<unsigned char>& head)
{
    if (StartsWith(head, 0, "\x89PNG")) return ModernKind::Png;
    if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WEBP")) return ModernKind::Webp;
    if (StartsWith(head, 4, "ftyp")) return ModernKind::Avif;
    std::size_t at = StartsWith(head, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < head.size() && IsXmlSpace(head[at])) ++at;
    if (at < head.size() && head[at] == '<') return ModernKind::Svg;
    return ModernKind::None;
}

MeasureOutcome MeasureModernImage(CHeaderReader& reader, ModernKind kind, ImageSize& size)
{
    size = ImageSize{};
    MeasureOutcome outcome = MeasureOutcome::Measured;
    switch (kind) {
        case ModernKind::Png:
            outcome = MeasurePng(reader, size);
            break;
        case ModernKind::Webp:
            outcome = MeasureWebp(reader, size);
            break;
        case ModernKind::Avif:
            outcome = MeasureAvif(reader, size);
            break;
        case ModernKind::Svg:
            outcome = MeasureSvg(reader, size);
            break;
        case ModernKind::None:
            break;
    }
    if (outcome != MeasureOutcome::Measured) size = ImageSize{};
    return outcome;
}
