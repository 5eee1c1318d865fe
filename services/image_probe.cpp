// Image dimension probe: reads the width and height from the first bytes of GIF, BMP and JPEG files
// (PNG, WebP, AVIF and SVG in image_modern.cpp) and keeps them in a process-wide cache of 100
// entries. Files are read through the file services.

#include "services/image_probe.h"

#include <array>
#include <cstddef>
#include <mutex>

#include "services/image_modern.h"
#include "services/image_reader.h"

namespace {

constexpr std::size_t kCacheEntries = 100;

struct CachedSize {
    std::string path;  // full path of the image
    FileInfo file;     // the file it was then: a changed one is measured again
    ImageKinds kinds = ImageKinds::Classic;  // the kinds it was measured for
    ImageSize size;
};

std::mutex g_sizeCacheLock;                         // guards the two below
std::array<CachedSize, kCacheEntries> g_sizeCache;  // entries 0 .. g_sizeCacheUsed - 1 in use
std::size_t g_sizeCacheUsed = 0;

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

// True when `cached` is the measurement of `fullPath` as the file `file` stands now: the same
// file (device and inode), of the same size and modification time.
bool IsCachedFor(const CachedSize& cached, const std::string& fullPath, const FileInfo& file,
                 ImageKinds kinds)
{
    return cached.path == fullPath && cached.kinds == kinds && cached.file.IsSameFile(file) &&
           cached.file.m_size == file.m_size && cached.file.m_modified == file.m_modified;
}

// The cached size of `fullPath` as `file` is now; false when it has not been measured so.
bool FindCachedSize(const std::string& fullPath, const FileInfo& file, ImageKinds kinds,
                    ImageSize& size)
{
    std::lock_guard<std::mutex> lock(g_sizeCacheLock);
    for (std::size_t i = 0; i < g_sizeCacheUsed; ++i) {
        if (IsCachedFor(g_sizeCache[i], fullPath, file, kinds)) {
            size = g_sizeCache[i].size;
            return true;
        }
    }
    return false;
}

// Remembers a new measurement: in place of an older one of the same path, else in the next free
// entry, or in entry 0 once all are used.
void CacheSize(const std::string& fullPath, const FileInfo& file, ImageKinds kinds,
               const ImageSize& size)
{
    std::lock_guard<std::mutex> lock(g_sizeCacheLock);
    std::size_t slot = g_sizeCacheUsed < kCacheEntries ? g_sizeCacheUsed : 0;
    for (std::size_t i = 0; i < g_sizeCacheUsed; ++i) {
        // Another thread measured it meanwhile.
        if (IsCachedFor(g_sizeCache[i], fullPath, file, kinds)) return;
        if (g_sizeCache[i].path == fullPath && g_sizeCache[i].kinds == kinds) slot = i;
    }
    if (slot == g_sizeCacheUsed) ++g_sizeCacheUsed;
    g_sizeCache[slot].path = fullPath;
    g_sizeCache[slot].file = file;
    g_sizeCache[slot].kinds = kinds;
    g_sizeCache[slot].size = size;
}

}  // namespace

namespace {

// GIF, BMP or JPEG by the first two bytes; false when reading failed.
bool MeasureClassic(CHeaderReader& reader, ImageSize& size)
{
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

}  // namespace

bool MeasureImage(CImageBytes& bytes, ImageSize& size)
{
    size = ImageSize{};
    CHeaderReader reader(bytes);
    return MeasureClassic(reader, size);
}

MeasureOutcome MeasureImage(CImageBytes& bytes, ImageSize& size, ImageKinds kinds)
{
    if (kinds == ImageKinds::Classic) {
        return MeasureImage(bytes, size) ? MeasureOutcome::Measured : MeasureOutcome::Failed;
    }
    size = ImageSize{};
    CHeaderReader reader(bytes);
    const std::vector<unsigned char> head = reader.LookAhead(kModernHeadSize);
    if (reader.IsFailed()) return MeasureOutcome::Failed;
    const ModernKind kind = IdentifyModernImage(head);
    if (kind == ModernKind::None) {
        // Bytes of the classic kinds (or of none): measured by the same rules as always.
        return MeasureClassic(reader, size) ? MeasureOutcome::Measured : MeasureOutcome::Failed;
    }
    return MeasureModernImage(reader, kind, size);
}

std::int32_t ProbeImageSize(const std::string& path, bool wantHeight, ImageKinds kinds)
{
    std::string fullPath;
    if (!FullPath(path, fullPath)) return -1;
    CInputFile file;
    if (!file.Open(fullPath)) return -1;

    ImageSize size;
    const FileInfo* info = file.Info();
    const FileInfo now = info != nullptr ? *info : FileInfo{};
    if (info == nullptr || !FindCachedSize(fullPath, now, kinds, size)) {
        CFileImageBytes bytes(file);
        const MeasureOutcome outcome = MeasureImage(bytes, size, kinds);
        if (outcome == MeasureOutcome::Malformed) return kImageMalformed;
        if (outcome != MeasureOutcome::Measured) return -1;
        if (info != nullptr) CacheSize(fullPath, now, kinds, size);
    }
    return wantHeight ? size.height : size.width;
}

void ForgetImageSizes()
{
    std::lock_guard<std::mutex> lock(g_sizeCacheLock);
    for (std::size_t i = 0; i < g_sizeCacheUsed; ++i) g_sizeCache[i] = CachedSize{};
    g_sizeCacheUsed = 0;
}
