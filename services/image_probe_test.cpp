/*
 * Checks the image probe at two levels: MeasureImage on bytes held in memory, and ProbeImageSize
 * on files written to a temporary folder. Small builders assemble image files byte by byte in a
 * std::string, and the tests cut or alter these to get damaged ones. Two byte sources stand
 * between such a string and MeasureImage: one counts the reads, the other fails at a chosen byte.
 * The file tests share the probe's process-wide cache, so their fixture empties it around each
 * test. Those tests tell a cached answer from a fresh one by rewriting a file so that its
 * identity, length and time stay the same.
 */
#include "services/image_probe.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// Appends the low `count` bytes of `value`, lowest first: 300 (0x012C) in two bytes becomes 2C 01.
// Higher bits are dropped, and `count` must not exceed 4, since a shift by 32 is undefined for a
// 32-bit value.
void PutLittle(Bytes& out, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Appends the low 16 bits, high byte first, as JPEG stores its numbers: 640 (0x0280) becomes 02
// 80.
void PutBig16(Bytes& out, std::uint32_t value)
{
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

// Puts the width at offset 6 and the height at offset 8. The result is 20 bytes long whatever the
// sizes are, and the cache tests need that to swap one image for another unnoticed.
Bytes Gif(std::uint32_t width, std::uint32_t height)
{
    Bytes out = "GIF89a";
    PutLittle(out, width, 2);
    PutLittle(out, height, 2);
    // The length is given because the literal holds zero bytes; without it the string would end at
    // the first of them.
    out += Bytes("\x80\x00\x00", 3);  // flags, background, aspect
    out += Bytes(6, '\0');            // a two-entry colour table
    out += ";";
    return out;
}

// The fields before the width add up to 18 bytes, so the width lands at offset 18 and the height
// at 22. Negative values keep their bit pattern through the unsigned cast: -16 is stored as
// 0xFFFFFFF0 and reads back as -16.
Bytes Bmp(std::int32_t width, std::int32_t height)
{
    Bytes out = "BM";
    PutLittle(out, 62, 4);  // file size, roughly
    PutLittle(out, 0, 4);   // reserved
    PutLittle(out, 54, 4);  // pixel data offset
    PutLittle(out, 40, 4);  // info header size
    PutLittle(out, static_cast<std::uint32_t>(width), 4);
    PutLittle(out, static_cast<std::uint32_t>(height), 4);
    PutLittle(out, 1, 2);   // planes
    PutLittle(out, 24, 2);  // bits per pixel
    out += Bytes(24, '\0');
    out += Bytes(8, '\x7F');
    return out;
}

// The length field counts its own two bytes but not the marker: a frame body of 15 bytes gets the
// length 17.
Bytes Segment(unsigned char marker, const Bytes& body)
{
    Bytes out;
    out += '\xFF';
    out += static_cast<char>(marker);
    PutBig16(out, static_cast<std::uint32_t>(body.size() + 2));
    out += body;
    return out;
}

// Takes the height first, the order in the file and the reverse of Jpeg's parameters. The 15 bytes
// give a segment length of 17, so after the two numbers MeasureJpeg has 17 - 7 = 10 bytes of
// components to skip.
Bytes FrameBody(std::uint32_t height, std::uint32_t width)
{
    Bytes body;
    body += '\x08';  // precision
    PutBig16(body, height);
    PutBig16(body, width);
    body += Bytes("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);  // three components
    return body;
}

// Start marker, an APP0 segment, a frame header of `marker`, a scan header and coded data.
Bytes Jpeg(std::uint32_t width, std::uint32_t height, unsigned char marker = 0xC0)
{
    Bytes out("\xFF\xD8", 2);
    out += Segment(0xE0, Bytes("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
    // A long segment that is no frame; the walk reaches the frame header only if it skips this one
    // by its exact length.
    out += Segment(0xDB, Bytes(65, '\x01'));
    out += Segment(marker, FrameBody(height, width));
    out += Segment(0xDA, Bytes("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10));
    // The first coded byte must differ from 0xFF, because that is what ends the walk in
    // MeasureJpeg.
    out += Bytes("\x12\x34\xFF\x00\x56", 5);  // entropy-coded data
    out += Bytes("\xFF\xD9", 2);
    return out;
}

// Takes 64 bits so that a string's size can be passed without a cast; only the low 32 bits are
// written, high byte first.
void PutBig32(Bytes& out, std::uint64_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Signature, chunk length and chunk name take 16 bytes, so the width is at offset 16 and the
// height at 20. Cutting the file to 20 bytes therefore keeps the width and loses the whole height.
Bytes Png(std::uint64_t width, std::uint64_t height)
{
    Bytes out("\x89PNG\r\n\x1A\n", 8);
    PutBig32(out, 13);
    out += "IHDR";
    PutBig32(out, width);
    PutBig32(out, height);
    // Bit depth, colour type, compression, filter and interlace: with the two sizes they make up
    // the 13 bytes announced above.
    out += Bytes("\x08\x02\x00\x00\x00", 5);
    PutBig32(out, 0);  // the CRC is not checked
    return out;
}

// Wraps one chunk as a WebP file. The outer size covers what follows it: "WEBP", the chunk's name
// and its size field, 12 bytes, plus the chunk. No padding byte is added, so `chunk` must have an
// even length; the callers pass 8, 10 or 14 bytes.
Bytes Riff(const Bytes& fourcc, const Bytes& chunk)
{
    Bytes out = "RIFF";
    PutLittle(out, static_cast<std::uint32_t>(chunk.size() + 12), 4);
    out += "WEBP" + fourcc;
    PutLittle(out, static_cast<std::uint32_t>(chunk.size()), 4);
    return out + chunk;
}

// A clear lowest bit in `frameTag` marks a key frame, so 0x50 is one and 0x51 is not. The start
// code 9D 01 2A comes before the sizes, which use 14 bits each with a scale in the top two: 0xC258
// carries scale bits and the height 0x0258, or 600.
Bytes WebpLossy(std::uint32_t width, std::uint32_t height, char frameTag = '\x50')
{
    Bytes chunk = Bytes(1, frameTag) + Bytes("\x02\x00\x9D\x01\x2A", 5);
    PutLittle(chunk, width, 2);
    PutLittle(chunk, height, 2);
    return Riff("VP8 ", chunk + Bytes(4, '\0'));
}

// Packs both sizes, each less one, into 14 bits apiece: 5x3 becomes 4 | (2 << 14) = 0x8004. Sizes
// must lie in 1 to 16384, as a larger width would spill into the height's bits and a zero would
// wrap around.
Bytes WebpLossless(std::uint32_t width, std::uint32_t height, char signature = '\x2F')
{
    Bytes chunk(1, signature);
    PutLittle(chunk, (width - 1) | ((height - 1) << 14), 4);
    return Riff("VP8L", chunk + Bytes(3, '\0'));
}

// After four bytes of flags, each size is stored less one in 24 bits, so 16777216 is the largest
// that fits and is stored as FF FF FF.
Bytes WebpExtended(std::uint32_t width, std::uint32_t height)
{
    Bytes chunk("\x10\x00\x00\x00", 4);
    PutLittle(chunk, width - 1, 3);
    PutLittle(chunk, height - 1, 3);
    return Riff("VP8X", chunk);
}

// The size field counts the eight bytes of the box header too: an ispe body of 12 bytes makes a
// box of 20.
Bytes Box(const Bytes& type, const Bytes& body)
{
    Bytes out;
    PutBig32(out, body.size() + 8);
    return out + type + body;
}

// The four zero bytes are the version and flags that precede the two sizes.
Bytes Ispe(std::uint32_t width, std::uint32_t height)
{
    Bytes body(4, '\0');
    PutBig32(body, width);
    PutBig32(body, height);
    return Box("ispe", body);
}

// An AVIF file with the properties `properties` in its ipco box, the primary item 1 linked to
// property `primaryProperty` (none when 0), and an ftyp box of `brands`.
Bytes Avif(const Bytes& properties, int primaryProperty, const Bytes& brands = "avifavifmif1")
{
    // The first four characters are the major brand and the rest the compatible ones; the
    // four-byte minor version goes between them.
    Bytes ftyp = brands.substr(0, 4) + Bytes(4, '\0') + brands.substr(4);
    Bytes pitm = Box("pitm", Bytes("\x00\x00\x00\x00\x00\x01", 6));
    Bytes ipma("\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01", 10);  // one entry: item 1
    // One association, or a count of 0 for none. The property's number sits in the low seven bits
    // below the "essential" bit, so property 3 is written as 0x83, and `primaryProperty` must stay
    // below 128. Numbers count the boxes inside ipco from 1.
    ipma += primaryProperty > 0 ? Bytes("\x01", 1) + static_cast<char>(0x80 | primaryProperty)
                                : Bytes(1, '\0');
    Bytes iprp = Box("iprp", Box("ipco", properties) + Box("ipma", ipma));
    // Unlike iprp and ipco, meta starts with four bytes of version and flags before its child
    // boxes.
    Bytes meta = Box("meta", Bytes(4, '\0') + Box("hdlr", Bytes(24, '\0')) + pitm + iprp);
    return Box("ftyp", ftyp) + meta + Box("mdat", Bytes(16, '\x55'));
}

// Serves bytes from memory and counts the calls, so that a test can tell how far a measurement
// read. It keeps a reference: the string must outlive it.
class CMemoryBytes : public CImageBytes {
public:
    explicit CMemoryBytes(const Bytes& bytes) : m_bytes(bytes) {}
    ReadResult ReadByte(unsigned char& byte) override
    {
        // Counted before the end check, so a read that returns End counts as well; a file read to
        // its end and once beyond gives its length plus one.
        ++m_reads;
        if (m_next >= m_bytes.size()) return ReadResult::End;
        byte = static_cast<unsigned char>(m_bytes[m_next++]);
        return ReadResult::Byte;
    }
    std::size_t Reads() const { return m_reads; }

private:
    const Bytes& m_bytes;
    std::size_t m_next = 0;
    std::size_t m_reads = 0;
};

// Fails after handing out `good` bytes.
class CFailingBytes : public CImageBytes {
public:
    // Only `good` bounds the reads, not the length of `bytes`. A larger `good` is usable only
    // where the measurement stops sooner, as with the 20-byte GIF, which is read up to its tenth
    // byte.
    CFailingBytes(const Bytes& bytes, std::size_t good) : m_bytes(bytes), m_good(good) {}
    ReadResult ReadByte(unsigned char& byte) override
    {
        // The position does not move on a failure, so a further read fails again.
        if (m_next >= m_good) return ReadResult::Failed;
        byte = static_cast<unsigned char>(m_bytes[m_next++]);
        return ReadResult::Byte;
    }

private:
    const Bytes& m_bytes;
    std::size_t m_good;
    std::size_t m_next = 0;
};

// Puts both numbers in one string, so a failed comparison shows the whole size; signs are kept, as
// in "-5x3".
std::string Dump(const ImageSize& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Owns a newly made folder and deletes it with its contents on destruction. An empty m_path means
// that the folder could not be made, and then nothing is deleted.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vellumix-img-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer ending in a
        // zero.
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        if (::mkdtemp(text.data()) != nullptr) m_path = text.data();
    }
    ~TempFolder()
    {
        // The overload with an error code keeps a failed deletion from throwing out of the
        // destructor.
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    // A copy would delete the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Truncates an existing file instead of replacing it, so the file keeps its inode. The stream is
// closed on return, so a modification time set afterwards is not disturbed by a late write.
void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(MeasureImage, ReadsEachFormatAndTruncatedOrHostileHeaders)
{
    const Bytes jpeg = Jpeg(640, 480);
    // Offset of the frame's 0xFF, from which the cuts below are counted: length at +2, precision
    // at +4, height at +5 and width at +7. Keeping frameAt + 7 bytes thus leaves the height
    // without the width, and + 6 splits the height.
    const std::size_t frameAt = jpeg.find("\xFF\xC0");
    Bytes twoFrames = jpeg;
    twoFrames.insert(frameAt, Segment(0xC2, FrameBody(11, 22)));  // the later frame wins
    Bytes noFfAfterStart = jpeg;
    noFfAfterStart[2] = '\x00';
    Bytes shortFrame("\xFF\xD8", 2);
    shortFrame += Segment(0xC0, Bytes("\x08\x01\x00\x02", 4));  // length 6: below 7
    // A length of 1 cannot cover its own two bytes; taking 2 from it unsigned would wrap to a skip
    // of over four billion bytes.
    Bytes lengthOne("\xFF\xD8\xFF\xE0\x00\x01", 6);
    // Height 480 and width 640 do follow, but the zero length must stop the walk before they are
    // read.
    Bytes lengthZeroFrame("\xFF\xD8\xFF\xC0\x00\x00\x08\x01\xE0\x02\x80", 11);
    // The frame after the end marker is well formed, so 0x0 shows that the marker itself ended the
    // walk.
    Bytes endBeforeFrame("\xFF\xD8\xFF\xD9", 4);
    endBeforeFrame += Segment(0xC0, FrameBody(5, 6));
    Bytes hugeSkip("\xFF\xD8", 2);
    hugeSkip += Bytes("\xFF\xE1\xFF\xFF", 4);  // claims 65533 more bytes, has 3
    hugeSkip += "abc";
    Bytes unsignedJpeg = Jpeg(65535, 40000);

    struct Case {
        const char* what;
        Bytes bytes;
        const char* size;
    } const cases[] = {
        {"gif", Gif(300, 120), "300x120"},
        {"gif87a", Bytes("GIF87a\x05\x00\x06\x00", 10), "5x6"},
        {"gif sizes are unsigned", Gif(40000, 65535), "40000x65535"},
        {"gif cut before the height", Gif(300, 120).substr(0, 9), "300x0"},
        {"gif cut inside the width", Gif(300, 120).substr(0, 7), "0x0"},
        {"gif of four bytes", Bytes("GIF8"), "0x0"},
        {"not quite gif", Bytes("GIF7a\x05\x00\x06\x00"), "0x0"},
        {"bmp", Bmp(32, 16), "32x16"},
        {"bmp top-down", Bmp(32, -16), "32x16"},
        {"bmp large", Bmp(100000, 70000), "100000x70000"},
        {"bmp negative width kept", Bmp(-5, 3), "-5x3"},
        {"bmp lowest height kept", Bmp(2, INT32_MIN), "2x-2147483648"},
        {"bmp cut before the height", Bmp(32, 16).substr(0, 24), "32x0"},
        {"bmp of two bytes", Bytes("BM"), "0x0"},
        {"jpeg baseline", jpeg, "640x480"},
        {"jpeg progressive", Jpeg(800, 600, 0xC2), "800x600"},
        {"jpeg other frame kind", Jpeg(800, 600, 0xC1), "0x0"},
        {"jpeg unsigned sizes", unsignedJpeg, "65535x40000"},
        {"jpeg two frames", twoFrames, "640x480"},
        {"jpeg no 0xFF after start", noFfAfterStart, "0x0"},
        {"jpeg cut between height and width", jpeg.substr(0, frameAt + 7), "0x480"},
        {"jpeg cut inside the width", jpeg.substr(0, frameAt + 8), "0x480"},
        {"jpeg cut inside the height", jpeg.substr(0, frameAt + 6), "0x0"},
        {"jpeg cut after the frame", jpeg.substr(0, frameAt + 10), "640x480"},
        {"jpeg frame shorter than 7", shortFrame, "0x0"},
        {"jpeg length below 2", lengthOne, "0x0"},
        {"jpeg frame length 0", lengthZeroFrame, "0x0"},
        {"jpeg end marker first", endBeforeFrame, "0x0"},
        {"jpeg skip beyond the end", hugeSkip, "0x0"},
        {"jpeg start marker only", Bytes("\xFF\xD8", 2), "0x0"},
        {"jpeg marker missing", Bytes("\xFF\xD8\xFF", 3), "0x0"},
        {"png", Bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0\0\0\x01\0", 24), "0x0"},
        {"text", Bytes("<html>hello</html>"), "0x0"},
        {"one byte", Bytes("G"), "0x0"},
        {"empty", Bytes(), "0x0"},
    };
    for (const Case& c : cases) {
        CMemoryBytes bytes(c.bytes);
        // Starts at 1x1, so a result of 0x0 also proves that MeasureImage resets the size.
        ImageSize size{1, 1};
        EXPECT_TRUE(MeasureImage(bytes, size)) << c.what;
        EXPECT_EQ(Dump(size), c.size) << c.what;
        EXPECT_LE(bytes.Reads(), c.bytes.size() + 1) << c.what;  // nothing asked for past the end
    }
}

// The segments before the coded data take 2 + 18 + 69 + 19 + 14 = 122 bytes, so exactly 123 reads
// are expected: those and the first coded byte.
TEST(MeasureImage, JpegScanStopsAtTheCodedData)
{
    const Bytes jpeg = Jpeg(640, 480);
    Bytes withTail = jpeg + Bytes(100000, '\xFF');
    CMemoryBytes bytes(withTail);
    ImageSize size;
    EXPECT_TRUE(MeasureImage(bytes, size));
    EXPECT_EQ(Dump(size), "640x480");
    // The walk ends at the first coded byte after the scan header; the rest is never read.
    EXPECT_EQ(bytes.Reads(), jpeg.find("\x12\x34") + 1);
}

TEST(MeasureImage, AReadFailureIsAFailureWherever)
{
    const Bytes images[] = {Gif(300, 120), Bmp(32, 16), Jpeg(640, 480)};
    for (const Bytes& image : images) {
        // The GIF succeeds from 10 good bytes on and the BMP from 26; the JPEG's frame lies beyond
        // 30, so it fails each time. A GIF that fails after its width must give 0x0, where one
        // merely cut there gives 300x0.
        for (std::size_t good = 0; good < 30; ++good) {
            CFailingBytes bytes(image, good);
            ImageSize size{7, 7};
            bool ok = MeasureImage(bytes, size);
            // The small formats are read up to their numbers only; a failure after them is unseen.
            if (ok) {
                EXPECT_NE(Dump(size), "0x0") << "failing after " << good << " bytes";
            } else {
                EXPECT_EQ(Dump(size), "0x0") << "failing after " << good << " bytes";
            }
        }
        // The loop accepts either result as long as the size agrees with it; here a failure is
        // required outright.
        CFailingBytes never(image, 0);
        ImageSize size;
        EXPECT_FALSE(MeasureImage(never, size));
    }
}

class ProbeImageSizeTest : public ::testing::Test {
protected:
    // The cache outlives a test, and the test that fills it counts on starting from entry 0.
    void SetUp() override { ForgetImageSizes(); }
    void TearDown() override { ForgetImageSizes(); }

    // Writes `bytes` over the file at `path` (same size, in place) and sets its modification time
    // back: to the cache it is the file it measured, so a cached entry shows as the old size.
    static void RewriteUnnoticed(const std::string& path, const Bytes& bytes)
    {
        // Taken before the write, which would change it.
        const auto time = fs::last_write_time(path);
        WriteBytes(path, bytes);
        fs::last_write_time(path, time);
    }

    // GoogleTest builds a new fixture object for each test, so each gets its own empty folder.
    TempFolder m_dir;
};

TEST_F(ProbeImageSizeTest, MeasuresFilesOfEachKind)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t width;
        std::int32_t height;
    } const cases[] = {
        {"logo.gif", Gif(300, 120), 300, 120},
        {"wide.gif", Gif(40000, 2), 40000, 2},
        {"pic.bmp", Bmp(32, -16), 32, 16},
        {"photo.jpg", Jpeg(640, 480), 640, 480},
        {"photo.png", Bytes("\x89PNG\r\n\x1A\n", 8), 0, 0},
        {"notes.txt", Bytes("just text"), 0, 0},
        {"empty.gif", Bytes(), 0, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(m_dir.Path(c.name), c.bytes);
        // The width is measured and cached here; the height on the next line then comes from the
        // cached entry, so both paths are covered.
        EXPECT_EQ(ProbeImageSize(m_dir.Path(c.name), false), c.width) << c.name;
        EXPECT_EQ(ProbeImageSize(m_dir.Path(c.name), true), c.height) << c.name;
    }
}

TEST_F(ProbeImageSizeTest, RemembersAMeasurementWhileTheFileIsTheSame)
{
    const std::string path = m_dir.Path("logo.gif");
    WriteBytes(path, Gif(300, 120));
    EXPECT_EQ(ProbeImageSize(path, false), 300);
    RewriteUnnoticed(path, Gif(1, 2));  // same file, size and time: the entry is used
    EXPECT_EQ(ProbeImageSize(path, true), 120);
    // The same file by another spelling of its path is the same entry.
    const std::string dotted = m_dir.Path("sub/../logo.gif");
    // No folder "sub" exists, so opening the path as spelled would fail: it has to be reduced to
    // its plain form first. The file now holds 1x2, so 300 can only come from the cache.
    EXPECT_EQ(ProbeImageSize(dotted, false), 300);
    // Letter case counts: LOGO.GIF is another file, and here a missing one.
    EXPECT_EQ(ProbeImageSize(m_dir.Path("LOGO.GIF"), false), -1);
}

TEST_F(ProbeImageSizeTest, AChangedImageIsMeasuredAgain)
{
    const std::string path = m_dir.Path("logo.gif");
    WriteBytes(path, Gif(300, 120));
    EXPECT_EQ(ProbeImageSize(path, false), 300);
    const auto time = fs::last_write_time(path);
    WriteBytes(path, Gif(1, 2));  // the same size, a later time
    // Moved by a whole second, so the times differ even where two quick writes would get the same
    // one.
    fs::last_write_time(path, time + std::chrono::seconds(1));
    EXPECT_EQ(ProbeImageSize(path, false), 1);
    const Bytes longer = Gif(7, 8) + Bytes("trailing bytes");
    RewriteUnnoticed(path, longer);  // the same time, another size
    EXPECT_EQ(ProbeImageSize(path, false), 7);
    // Another file put in its place (a rename keeps the time and here the size too).
    const std::string other = m_dir.Path("other.gif");
    WriteBytes(other, Gif(5, 6) + Bytes("trailing bytes"));
    // Both files are now 34 bytes long with equal times, which leaves the inode as the only sign
    // of the change.
    fs::last_write_time(other, fs::last_write_time(path));
    fs::rename(other, path);
    EXPECT_EQ(ProbeImageSize(path, false), 5);
}

TEST_F(ProbeImageSizeTest, MissingFilesGiveMinusOneEvenWhenMeasuredBefore)
{
    const std::string path = m_dir.Path("gone.gif");
    EXPECT_EQ(ProbeImageSize(path, false), -1);
    WriteBytes(path, Gif(300, 120));
    EXPECT_EQ(ProbeImageSize(path, false), 300);
    fs::remove(path);
    // The entry for this path is still cached, but the file is opened before the cache is
    // searched, so the failed open decides.
    EXPECT_EQ(ProbeImageSize(path, false), -1);
    EXPECT_EQ(ProbeImageSize(m_dir.Path(""), false), -1);  // a folder is no image
}

TEST_F(ProbeImageSizeTest, AFileThatCannotBeReadGivesMinusOne)
{
    // Reading this file's first byte fails (nothing is mapped at address 0).
    EXPECT_EQ(ProbeImageSize("/proc/self/mem", false), -1);
    // A failed measurement is not cached, so this call tries the read again and fails the same
    // way.
    EXPECT_EQ(ProbeImageSize("/proc/self/mem", true), -1);
}

TEST_F(ProbeImageSizeTest, TooLongAPathGivesMinusOne)
{
    // The path is kMaxPath + 5 characters long.
    EXPECT_EQ(ProbeImageSize("/" + std::string(kMaxPath, 'a') + ".gif", false), -1);
}

TEST_F(ProbeImageSizeTest, AFullCacheReplacesEntryZeroForEveryNewImage)
{
    // 100 images fill the cache; each file is then rewritten unnoticed, so a fresh measurement
    // shows only where the entry was given up.
    std::vector<std::string> paths;
    // Two files more than the cache has entries. Image i is i + 1 wide, and below it is rewritten
    // as 1000 + i wide, so an answer of 1000 or more was measured afresh and a smaller one was
    // cached.
    for (int i = 0; i < 102; ++i) {
        paths.push_back(m_dir.Path("img" + std::to_string(i) + ".gif"));
        WriteBytes(paths.back(), Gif(static_cast<std::uint32_t>(i + 1), 1));
    }
    // Measured in order, so image i takes entry i.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ProbeImageSize(paths[i], false), i + 1) << i;
    for (int i = 0; i < 102; ++i)
        RewriteUnnoticed(paths[i], Gif(static_cast<std::uint32_t>(1000 + i), 1));

    EXPECT_EQ(ProbeImageSize(paths[100], false), 1100);  // the 101st takes the first one's entry
    EXPECT_EQ(ProbeImageSize(paths[1], false), 2);       // the others stay
    EXPECT_EQ(ProbeImageSize(paths[99], false), 100);
    EXPECT_EQ(ProbeImageSize(paths[101], false), 1101);  // the 102nd replaces the 101st
    EXPECT_EQ(ProbeImageSize(paths[100], false), 1100);  // measured again: replaces the 102nd
    // Image 0 lost its entry to image 100 at the first replacement, so its new width shows.
    EXPECT_EQ(ProbeImageSize(paths[0], false), 1000);    // the first is measured afresh
    // Still the old width after five replacements would have reached it in turn: new images
    // displace entry 0 alone.
    EXPECT_EQ(ProbeImageSize(paths[2], false), 3);
}

// Separates two kinds of "no size": a file recognised as PNG, WebP, AVIF or SVG but unusable is
// Malformed, while one of no recognised kind is Measured as 0x0. A PNG with a wrong byte late in
// its signature counts as recognised; the two bytes 89 50 alone do not.
TEST(MeasureImage, AllKindsReadsPngWebpAvifAndSvg)
{
    // Properties 1 and 3 are sizes and 2 is not, so linking the primary item to 3 must give
    // 300x200, and no link falls back to the first, 64x64.
    const Bytes twoSizes = Ispe(64, 64) + Box("pixi", Bytes(8, '\0')) + Ispe(300, 200);
    struct Case {
        const char* name;
        Bytes bytes;
        MeasureOutcome outcome;
        const char* size;
    } const cases[] = {
        // clang-format off
        {"png",                        Png(640, 480),              MeasureOutcome::Measured,  "640x480"},
        {"png cut in its header",      Png(640, 480).substr(0, 20), MeasureOutcome::Malformed, "0x0"},
        {"png signature broken",       "\x89PNG\r\n\x1B\n" + Png(1, 1).substr(8), MeasureOutcome::Malformed, "0x0"},
        {"png of width 0",             Png(0, 5),                  MeasureOutcome::Malformed, "0x0"},
        {"png wider than we can say",  Png(0x80000000u, 5),        MeasureOutcome::Malformed, "0x0"},
        {"webp lossy",                 WebpLossy(800, 0xC258),     MeasureOutcome::Measured,  "800x600"},
        {"webp lossy, no key frame",   WebpLossy(8, 6, '\x51'),    MeasureOutcome::Malformed, "0x0"},
        {"webp lossless",              WebpLossless(16383, 1),     MeasureOutcome::Measured,  "16383x1"},
        {"webp lossless, bad sign",    WebpLossless(5, 3, '\x2E'), MeasureOutcome::Malformed, "0x0"},
        {"webp extended",              WebpExtended(16777216, 9),  MeasureOutcome::Measured,  "16777216x9"},
        {"webp of another chunk",      Riff("VP8Z", Bytes(10, '\0')), MeasureOutcome::Malformed, "0x0"},
        {"webp cut after RIFF",        WebpLossy(8, 6).substr(0, 14), MeasureOutcome::Malformed, "0x0"},
        {"riff of no webp",            "RIFF\x04\0\0\0WAVEfmt ",   MeasureOutcome::Measured,  "0x0"},
        {"avif",                       Avif(Ispe(5, 3), 1),        MeasureOutcome::Measured,  "5x3"},
        {"avif primary item's ispe",   Avif(twoSizes, 3),          MeasureOutcome::Measured,  "300x200"},
        {"avif unlinked: first ispe",  Avif(twoSizes, 0),          MeasureOutcome::Measured,  "64x64"},
        {"avif as compatible brand",   Avif(Ispe(7, 2), 1, "mif1avifmif1"), MeasureOutcome::Measured, "7x2"},
        {"iso media of another brand", Avif(Ispe(7, 2), 1, "isomisommp41"), MeasureOutcome::Measured, "0x0"},
        {"avif without ispe",          Avif(Box("pixi", Bytes(8, '\0')), 1), MeasureOutcome::Malformed, "0x0"},
        {"avif cut in its meta box",   Avif(Ispe(5, 3), 1).substr(0, 60), MeasureOutcome::Malformed, "0x0"},
        {"avif box larger than file",  Box("ftyp", "avif\0\0\0\0") + "\xFF\xFF\xFF\xF0meta", MeasureOutcome::Malformed, "0x0"},
        {"avif ispe of size 0",        Avif(Ispe(0, 3), 1),        MeasureOutcome::Malformed, "0x0"},
        {"svg px",                     "<svg width='40px' height=\"30px\">", MeasureOutcome::Measured, "40x30"},
        {"svg unitless, rounded",      "\n <svg height=\"2.5\" width=\"1e2\"/>", MeasureOutcome::Measured, "100x3"},
        {"svg em: the viewBox",        "<svg width=\"3em\" height=\"2em\" viewBox=\"0 0 16 9\">", MeasureOutcome::Measured, "16x9"},
        {"svg one side: scaled box",   "<svg height=\"20\" viewBox=\"-5,-5,40,10\">", MeasureOutcome::Measured, "80x20"},
        {"svg after prolog",           "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- <svg width='1'> --><!DOCTYPE svg [<!ENTITY a \"b\">]><svg:svg width=\"9\" height=\"8\">", MeasureOutcome::Measured, "9x8"},
        {"svg without any size",       "<svg xmlns=\"http://www.w3.org/2000/svg\">", MeasureOutcome::Malformed, "0x0"},
        {"svg percent, no viewBox",    "<svg width=\"100%\" height=\"100%\">", MeasureOutcome::Malformed, "0x0"},
        {"svg broken viewBox",         "<svg viewBox=\"0 0 10\">", MeasureOutcome::Malformed, "0x0"},
        {"svg start tag not ended",    "<svg width=\"4\" height=\"4\"", MeasureOutcome::Malformed, "0x0"},
        {"svg attribute not quoted",   "<svg width=4 height=4>", MeasureOutcome::Malformed, "0x0"},
        {"svg too large a number",     "<svg width=\"1e300\" height=\"1\">", MeasureOutcome::Malformed, "0x0"},
        {"html is no image",           "<!DOCTYPE html><html><body>", MeasureOutcome::Measured, "0x0"},
        {"text is no image",           "  just <b>text</b>",       MeasureOutcome::Measured,  "0x0"},
        {"classic kinds as always",    Gif(300, 120),              MeasureOutcome::Measured,  "300x120"},
        {"a short file",               "\x89P",                    MeasureOutcome::Measured,  "0x0"},
        // clang-format on
    };
    // In the SVG rows 2.5 rounds up to 3 and 1e2 reads as 100. With only a height of 20 and a
    // viewBox of 40 by 10, the width is 20 * 40 / 10 = 80.
    for (const Case& c : cases) {
        CMemoryBytes bytes(c.bytes);
        ImageSize size;
        EXPECT_EQ(MeasureImage(bytes, size, ImageKinds::All), c.outcome) << c.name;
        EXPECT_EQ(Dump(size), c.size) << c.name;
        // A second source, because the first has already been read from.
        CMemoryBytes classic(c.bytes);
        // The GIF is the one row the classic kinds can measure, so it is left out; the others must
        // give 0x0 there, even those that are Malformed with all kinds.
        if (c.bytes.substr(0, 2) != "GI") {
            EXPECT_EQ(MeasureImage(classic, size, ImageKinds::Classic), MeasureOutcome::Measured)
                << c.name;
            EXPECT_EQ(Dump(size), "0x0") << c.name << ": only with all kinds";
        }
    }
}

TEST(MeasureImage, AllKindsTellsAReadFailureFromAMalformedFile)
{
    const Bytes images[] = {Png(5, 3), WebpLossless(5, 3), Avif(Ispe(5, 3), 1),
                            "<svg width=\"5\" height=\"3\">"};
    for (const Bytes& image : images) {
        // The failure always falls inside the file, at each of its bytes in turn. Malformed is
        // never accepted, so a failed read must not be taken for the end of a short file.
        for (std::size_t good = 0; good < image.size(); ++good) {
            CFailingBytes failing(image, good);
            ImageSize size;
            const MeasureOutcome outcome = MeasureImage(failing, size, ImageKinds::All);
            // Failed, unless every byte the size needs came before the failure.
            const bool sound = outcome == MeasureOutcome::Failed ||
                               (outcome == MeasureOutcome::Measured && Dump(size) == "5x3");
            EXPECT_TRUE(sound) << image.substr(0, 4) << " failing after " << good << " bytes";
        }
    }
}

TEST_F(ProbeImageSizeTest, AllKindsAreCachedApartFromTheClassicOnes)
{
    const std::string path = m_dir.Path("photo.png");
    WriteBytes(path, Png(5, 3));
    // Caches 0 for the classic kinds first; the next call must not be answered from that entry, as
    // the kinds are part of what an entry is matched by.
    EXPECT_EQ(ProbeImageSize(path, false), 0);
    EXPECT_EQ(ProbeImageSize(path, false, ImageKinds::All), 5);
    EXPECT_EQ(ProbeImageSize(path, true, ImageKinds::All), 3);
    // Measuring with all kinds must leave the classic entry as it was.
    EXPECT_EQ(ProbeImageSize(path, true), 0);
    const std::string broken = m_dir.Path("broken.svg");
    WriteBytes(broken, "<svg>");
    EXPECT_EQ(ProbeImageSize(broken, false), 0);
    // The preceding call cached 0x0 for the classic kinds; a malformed result is returned before
    // anything is stored, so it is worked out again at each call.
    EXPECT_EQ(ProbeImageSize(broken, false, ImageKinds::All), kImageMalformed);
}
