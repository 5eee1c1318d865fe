// Image dimension probe: reads the width and height from the first bytes of GIF, BMP and JPEG files
// and keeps them in a process-wide cache of 100 entries. Files are read through the file services.

#include "services/image_probe.h"

#include <array>
#include <cstddef>
#include <mutex>

namespace {

constexpr std::size_t kCacheEntries = 100;

struct CachedSize {
    std::string path;  // full path of the image
    ImageSize size;
};

std::mutex g_sizeCacheLock;                         // guards the two below
std::array<CachedSize, kCacheEntries> g_sizeCache;  // entries 0 .. g_sizeCacheUsed - 1 in use
std::size_t g_sizeCacheUsed = 0;

// Reads through CImageBytes and stops for good at the end or at a failure.
class CHeaderReader {
public:
    explicit CHeaderReader(CImageBytes& bytes) : m_bytes(bytes) {}

    // The next byte; false at the end or after a failure (IsFailed tells which).
    bool Next(unsigned char& byte)
    {
        if (m_stopped) return false;
        ReadResult result = m_bytes.ReadByte(byte);
        if (result == ReadResult::Byte) return true;
        m_stopped = true;
        m_failed = result == ReadResult::Failed;
        return false;
    }

    bool Skip(std::size_t count)
    {
        unsigned char ignored = 0;
        for (; count > 0; --count) {
            if (!Next(ignored)) return false;
        }
        return true;
    }

    // `count` bytes as one unsigned number, the first byte most significant when `bigEndian`.
    bool ReadNumber(std::size_t count, bool bigEndian, std::uint32_t& value)
    {
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char byte = 0;
            if (!Next(byte)) return false;
            if (bigEndian)
                value = (value << 8) | byte;
            else
                value |= static_cast<std::uint32_t>(byte) << (8 * i);
        }
        return true;
    }

    bool IsFailed() const { return m_failed; }

private:
    CImageBytes& m_bytes;
    bool m_stopped = false;
    bool m_failed = false;
};

// GIF: after "GIF8", the logical screen size at offsets 6 and 8, 16-bit little-endian, unsigned.
void MeasureGif(CHeaderReader& reader, ImageSize& size)
{
    unsigned char byte = 0;
    if (!reader.Next(byte) || byte != 'F') return;
    if (!reader.Next(byte) || byte != '8') return;
    std::uint32_t value = 0;
    if (!reader.Skip(2)) return;
    if (!reader.ReadNumber(2, false, value)) return;
    size.width = static_cast<std::int32_t>(value);
    if (!reader.ReadNumber(2, false, value)) return;
    size.height = static_cast<std::int32_t>(value);
}

// BMP: the info header's width and height at offsets 18 and 22, 32-bit little-endian, signed.
// A top-down bitmap stores its height negated; the number of rows is the same.
void MeasureBmp(CHeaderReader& reader, ImageSize& size)
{
    std::uint32_t value = 0;
    if (!reader.Skip(16)) return;
    if (!reader.ReadNumber(4, false, value)) return;
    size.width = static_cast<std::int32_t>(value);
    if (!reader.ReadNumber(4, false, value)) return;
    std::int32_t height = static_cast<std::int32_t>(value);
    if (height < 0 && height != INT32_MIN) height = -height;
    size.height = height;
}

// JPEG: walks the marker segments after the start marker; each start-of-frame segment (0xC0
// baseline, 0xC2 progressive) gives the height and width, the last one met wins. The walk ends at
// the first byte that is not 0xFF (the entropy-coded data after the scan header), at the end
// marker or at the end of the file. Every step reads at least four bytes, so it always ends.
void MeasureJpeg(CHeaderReader& reader, ImageSize& size)
{
    for (;;) {
        unsigned char byte = 0;
        if (!reader.Next(byte) || byte != 0xFF) return;
        unsigned char marker = 0;
        if (!reader.Next(marker) || marker == 0xD9) return;
        std::uint32_t length = 0;
        if (!reader.ReadNumber(2, true, length) || length < 2) return;
        if (marker == 0xC0 || marker == 0xC2) {
            if (length < 7) return;
            if (!reader.Skip(1)) return;  // sample precision
            std::uint32_t height = 0;
            std::uint32_t width = 0;
            if (!reader.ReadNumber(2, true, height)) return;
            size.height = static_cast<std::int32_t>(height);
            size.width = 0;
            if (!reader.ReadNumber(2, true, width)) return;
            size.width = static_cast<std::int32_t>(width);
            if (!reader.Skip(length - 7)) return;
        } else {
            if (!reader.Skip(length - 2)) return;
        }
    }
}

class CFileImageBytes : public CImageBytes {
public:
    explicit CFileImageBytes(CInputFile& file) : m_file(file) {}
    ReadResult ReadByte(unsigned char& byte) override { return m_file.ReadByte(byte); }

private:
    CInputFile& m_file;
};

// The cached size of `fullPath`; false when it has not been measured.
bool FindCachedSize(const std::string& fullPath, ImageSize& size)
{
    std::lock_guard<std::mutex> lock(g_sizeCacheLock);
    for (std::size_t i = 0; i < g_sizeCacheUsed; ++i) {
        if (g_sizeCache[i].path == fullPath) {
            size = g_sizeCache[i].size;
            return true;
        }
    }
    return false;
}

// Remembers a new measurement: in the next free entry, or in entry 0 once all are used.
void CacheSize(const std::string& fullPath, const ImageSize& size)
{
    std::lock_guard<std::mutex> lock(g_sizeCacheLock);
    for (std::size_t i = 0; i < g_sizeCacheUsed; ++i) {
        if (g_sizeCache[i].path == fullPath) return;  // another thread measured it meanwhile
    }
    std::size_t slot = g_sizeCacheUsed < kCacheEntries ? g_sizeCacheUsed++ : 0;
    g_sizeCache[slot].path = fullPath;
    g_sizeCache[slot].size = size;
}

}  // namespace

bool MeasureImage(CImageBytes& bytes, ImageSize& size)
{
    size = ImageSize{};
    CHeaderReader reader(bytes);
    unsigned char first = 0;
    unsigned char second = 0;
    if (reader.Next(first) && reader.Next(second)) {
        if (first == 'G' && second == 'I')
            MeasureGif(reader, size);
        else if (first == 'B' && second == 'M')
            MeasureBmp(reader, size);
        else if (first == 0xFF && second == 0xD8)
            MeasureJpeg(reader, size);
    }
    if (reader.IsFailed()) {
        size = ImageSize{};
        return false;
    }
    return true;
}

std::int32_t ProbeImageSize(const std::string& path, bool wantHeight)
{
    std::string fullPath;
    if (!FullPath(path, fullPath)) return -1;
    CInputFile file;
    if (!file.Open(fullPath)) return -1;

    ImageSize size;
    if (!FindCachedSize(fullPath, size)) {
        CFileImageBytes bytes(file);
        if (!MeasureImage(bytes, size)) return -1;
        CacheSize(fullPath, size);
    }
    return wantHeight ? size.height : size.width;
}

void ForgetImageSizes()
{
    std::lock_guard<std::mutex> lock(g_sizeCacheLock);
    for (std::size_t i = 0; i < g_sizeCacheUsed; ++i) g_sizeCache[i] = CachedSize{};
    g_sizeCacheUsed = 0;
}
