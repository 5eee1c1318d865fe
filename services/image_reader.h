// Image header reader: the byte-level helpers the image parsers share (numbers of either byte
// order, skipping, a look-ahead that is handed out again). Used by the image probe only.
#ifndef VELLUMIX_SERVICES_IMAGE_READER_H
#define VELLUMIX_SERVICES_IMAGE_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/image_probe.h"

// Reads through CImageBytes and stops for good at the end or at a failure. Bytes taken by
// LookAhead are handed out again, first, by Next.
class CHeaderReader {
public:
    explicit CHeaderReader(CImageBytes& bytes) : m_bytes(bytes) {}

    // The next byte; false at the end or after a failure (IsFailed tells which).
    bool Next(unsigned char& byte)
    {
        if (m_aheadNext < m_ahead.size()) {
            byte = m_ahead[m_aheadNext++];
            return true;
        }
        return NextFromSource(byte);
    }

    // Reads up to `count` bytes (fewer at the end) without using them up: Next returns them
    // again. Only at the start of reading. The bytes read, in order.
    const std::vector<unsigned char>& LookAhead(std::size_t count)
    {
        unsigned char byte = 0;
        while (m_ahead.size() < count && NextFromSource(byte)) m_ahead.push_back(byte);
        return m_ahead;
    }

    bool Skip(std::uint64_t count)
    {
        unsigned char ignored = 0;
        for (; count > 0; --count) {
            if (!Next(ignored)) return false;
        }
        return true;
    }

    // `count` bytes (at most 8) as one unsigned number, the first byte most significant when
    // `bigEndian`.
    bool ReadNumber(std::size_t count, bool bigEndian, std::uint64_t& value)
    {
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char byte = 0;
            if (!Next(byte)) return false;
            if (bigEndian)
                value = (value << 8) | byte;
            else
                value |= static_cast<std::uint64_t>(byte) << (8 * i);
        }
        return true;
    }

    bool ReadNumber(std::size_t count, bool bigEndian, std::uint32_t& value)
    {
        std::uint64_t wide = 0;
        const bool read = ReadNumber(count, bigEndian, wide);
        value = static_cast<std::uint32_t>(wide);
        return read;
    }

    // True when the next bytes are exactly `text` (which they use up, as far as they match).
    bool Expect(const char* text)
    {
        for (; *text != '\0'; ++text) {
            unsigned char byte = 0;
            if (!Next(byte) || byte != static_cast<unsigned char>(*text)) return false;
        }
        return true;
    }

    bool IsFailed() const { return m_failed; }

private:
    bool NextFromSource(unsigned char& byte)
    {
        if (m_stopped) return false;
        const ReadResult result = m_bytes.ReadByte(byte);
        if (result == ReadResult::Byte) return true;
        m_stopped = true;
        m_failed = result == ReadResult::Failed;
        return false;
    }

    CImageBytes& m_bytes;
    std::vector<unsigned char> m_ahead;  // bytes taken by LookAhead
    std::size_t m_aheadNext = 0;         // the next of them Next hands out
    bool m_stopped = false;
    bool m_failed = false;
};

#endif  // VELLUMIX_SERVICES_IMAGE_READER_H
