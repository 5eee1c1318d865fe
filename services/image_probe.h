// Image dimension probe: width and height in pixels of GIF, BMP and JPEG files (and, when asked,
// PNG, WebP, AVIF and SVG), read from their headers through the file services and remembered in a
// process-wide cache of 100 entries, safe between threads: an entry serves while the file at its
// path is the same file, of the same size and modification time.
#ifndef VELLUMIX_SERVICES_IMAGE_PROBE_H
#define VELLUMIX_SERVICES_IMAGE_PROBE_H

#include <cstdint>
#include <string>

#include "services/file_io.h"

constexpr std::int32_t kImageMalformed = -2;  // ProbeImageSize: a PNG, WebP, AVIF or SVG of no size

// The image formats a probe recognises.
enum class ImageKinds : int {
    Classic = 0,  // GIF, BMP and JPEG
    All = 1,      // also PNG, WebP (lossy, lossless, extended), AVIF and SVG
};

// The height of the image at `path` if `wantHeight`, else its width; 0 for a file of no known
// format; -1 when the file cannot be opened or read (LastFileError tells why); kImageMalformed for
// a malformed file of one of the kinds only ImageKinds::All recognises. Safe to call from several
// threads.
std::int32_t ProbeImageSize(const std::string& path, bool wantHeight,
                            ImageKinds kinds = ImageKinds::Classic);

struct ImageSize {
    std::int32_t width = 0;   // pixels; 0 when unknown
    std::int32_t height = 0;  // pixels; 0 when unknown
};

// The bytes of an image from its first one on, as MeasureImage reads them.
class CImageBytes {
public:
    virtual ~CImageBytes() = default;
    // The next byte; End after the last one, Failed when it could not be read.
    virtual ReadResult ReadByte(unsigned char& byte) = 0;
};

// The size a GIF, BMP or JPEG header gives, reading no further than needed; 0 and 0 for other
// bytes and for a header cut short before its numbers. False only when reading failed.
bool MeasureImage(CImageBytes& bytes, ImageSize& size);

enum class MeasureOutcome : int {
    Measured = 0,   // `size` holds the result (0 and 0 for a file of no recognised kind)
    Failed = 1,     // reading failed
    Malformed = 2,  // a PNG, WebP, AVIF or SVG file that gives no size
};

// MeasureImage for the formats `kinds` names. With ImageKinds::Classic the same as above.
MeasureOutcome MeasureImage(CImageBytes& bytes, ImageSize& size, ImageKinds kinds);

// Empties the size cache: a watch does it before each rebuild, since an image may have changed,
// and tests to start from a known state.
void ForgetImageSizes();

#endif  // VELLUMIX_SERVICES_IMAGE_PROBE_H
