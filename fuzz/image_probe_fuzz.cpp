// Fuzz target for the image probe: measures the input from memory, for the classic kinds and for
// all kinds (PNG, WebP, AVIF, SVG too), then writes it to a file and probes that file; both must
// agree, and neither may read out of bounds or hang.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/image_probe.h"

namespace {

class CMemoryBytes : public CImageBytes {
public:
    CMemoryBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    ReadResult ReadByte(unsigned char& byte) override
    {
        if (m_next >= m_size) return ReadResult::End;
        byte = m_data[m_next++];
        return ReadResult::Byte;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};

// One scratch file per fuzzing process, removed when the process ends.
const std::string& ScratchPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/vellumix-fuzz-image-XXXXXX";
        int fd = ::mkstemp(name);
        std::FILE* made = fd < 0 ? nullptr : ::fdopen(fd, "wb");
        if (made == nullptr) std::abort();
        std::fclose(made);
        std::atexit([] { std::remove(ScratchPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CMemoryBytes bytes(data, size);
    ImageSize fromMemory;
    if (!MeasureImage(bytes, fromMemory)) std::abort();  // memory never fails to read
    CMemoryBytes allBytes(data, size);
    ImageSize allFromMemory;
    const MeasureOutcome outcome = MeasureImage(allBytes, allFromMemory, ImageKinds::All);
    if (outcome == MeasureOutcome::Failed) std::abort();
    if (outcome == MeasureOutcome::Malformed && (allFromMemory.width | allFromMemory.height) != 0)
        std::abort();

    std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (file == nullptr) return 0;
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return 0;

    ForgetImageSizes();  // the same path every time: measure it afresh
    std::int32_t width = ProbeImageSize(ScratchPath(), false);
    std::int32_t height = ProbeImageSize(ScratchPath(), true);
    if (width != fromMemory.width || height != fromMemory.height) std::abort();
    const bool measured = outcome == MeasureOutcome::Measured;
    width = ProbeImageSize(ScratchPath(), false, ImageKinds::All);
    height = ProbeImageSize(ScratchPath(), true, ImageKinds::All);
    if (width != (measured ? allFromMemory.width : kImageMalformed)) std::abort();
    if (height != (measured ? allFromMemory.height : kImageMalformed)) std::abort();
    return 0;
}
