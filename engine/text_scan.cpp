// Plain-text kernels: the byte classes of a 64-byte block become bit masks (one bit a byte), the
// filters become mask arithmetic, and the kept bytes are copied in runs. Without SSE2 the same
// results come from the byte-at-a-time loop.

#include "engine/text_scan.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Set bits of `x`, without the POPCNT instruction that the baseline x86-64 lacks (std::popcount
// would call a library routine there).
inline std::int64_t CountBits(std::uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<std::int64_t>((x * 0x0101010101010101ull) >> 56);
}

// The writer's rules for one byte, as WriteToFile applies them after its other tests.
inline void FilterByte(unsigned char b, bool killCR, bool killSpaces, int& pending,
                       unsigned char*& out)
{
    if (killCR && b == '\r') return;
    if (killSpaces) {
        if (b <= 0x20) {
            if (pending < 0) pending = b;
            return;
        }
        if (pending >= 0) {
            *out++ = static_cast<unsigned char>(pending);
            pending = -1;
        }
    }
    *out++ = b;
}

#if defined(__SSE2__)

constexpr std::size_t kBlock = 64;

inline std::uint64_t Mask16(__m128i v)
{
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
}

struct BlockMasks {
    std::uint64_t m_space = 0;  // bytes 0x00 to 0x20
    std::uint64_t m_cr = 0;     // CR bytes
    std::uint64_t m_lf = 0;     // LF bytes
    std::uint64_t m_tag = 0;    // '<' bytes
};

inline BlockMasks ClassifyBlock(const unsigned char* p)
{
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i tag = _mm_set1_epi8('<');
    BlockMasks masks;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i isSpace = _mm_cmpeq_epi8(_mm_min_epu8(v, space), v);
        masks.m_space |= Mask16(isSpace) << (16 * k);
        masks.m_cr |= Mask16(_mm_cmpeq_epi8(v, cr)) << (16 * k);
        masks.m_lf |= Mask16(_mm_cmpeq_epi8(v, lf)) << (16 * k);
        masks.m_tag |= Mask16(_mm_cmpeq_epi8(v, tag)) << (16 * k);
    }
    return masks;
}

// Copies the bytes of `block` whose bits are set in `keep` to `out`, run by run, in 16-byte
// stores: it reads up to 15 bytes past the block and writes up to 15 past the result.
inline unsigned char* CopyKept(const unsigned char* block, std::uint64_t keep, unsigned char* out)
{
    while (keep != 0) {
        const int start = std::countr_zero(keep);
        const std::uint64_t rest = keep >> start;
        const int length = rest == ~0ull ? 64 - start : std::countr_zero(~rest);
        for (int k = 0; k < length; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + start + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
        }
        out += length;
        if (start + length >= 64) break;
        keep &= ~0ull << (start + length);
    }
    return out;
}

// The bytes of one block whose bits are set in `valid` (a run from bit 0 up) under Kill spaces,
// and Kill CR when `killCR`. `pending` as in FilterText.
inline unsigned char* FilterSpacesBlock(const unsigned char* block, const BlockMasks& masks,
                                        std::uint64_t valid, bool killCR, int& pending,
                                        unsigned char* out)
{
    const std::uint64_t dropped = (killCR ? masks.m_cr : 0) & valid;
    const std::uint64_t other = ~masks.m_space & valid;  // the bytes that are not white space
    const std::uint64_t space = masks.m_space & ~dropped & valid;
    const std::uint64_t carry = pending < 0 ? 1 : 0;
    // after: bit i tells whether nothing is held back once byte i has gone through: set by a
    // non-space byte, cleared by a space, kept as it was by a dropped byte.
    std::uint64_t after = other;
    for (;;) {
        const std::uint64_t next = other | (dropped & ((after << 1) | carry));
        if (next == after) break;
        after = next;
    }
    const std::uint64_t before = (after << 1) | carry;
    const std::uint64_t keptSpace = space & before;  // the first space of each run
    if (other == 0) {
        // No byte here lets a held-back space out; the first kept one is held back now.
        if (keptSpace != 0) pending = block[std::countr_zero(keptSpace)];
        return out;
    }
    if (pending >= 0) *out++ = static_cast<unsigned char>(pending);
    const int last = 63 - std::countl_zero(other);
    const std::uint64_t upToLast = last == 63 ? ~0ull : (2ull << last) - 1;
    out = CopyKept(block, (other | keptSpace) & upToLast, out);
    const std::uint64_t heldBack = keptSpace & ~upToLast;
    pending = heldBack != 0 ? block[std::countr_zero(heldBack)] : -1;
    return out;
}

#endif

}  // namespace

void CountBreaks(const unsigned char* bytes, std::size_t count, std::int64_t& lineFeeds,
                 std::size_t& afterBreak)
{
    std::int64_t feeds = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        feeds += CountBits(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))));
    }
#endif
    for (; i < count; ++i) feeds += bytes[i] == '\n';
    lineFeeds = feeds;

    std::size_t end = count;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    while (end >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + end - 16));
        const unsigned breaks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (breaks != 0) {
            const std::size_t at =
                end - 16 + static_cast<std::size_t>(31 - std::countl_zero(breaks));
            afterBreak = count - at - 1;
            return;
        }
        end -= 16;
    }
#endif
    while (end > 0) {
        --end;
        if (bytes[end] == '\n' || bytes[end] == '\r') {
            afterBreak = count - end - 1;
            return;
        }
    }
    afterBreak = count + 1;
}

TextScan ScanText(const unsigned char* bytes, std::size_t count, std::size_t limit, bool killCR,
                  bool killSpaces, int& pending, unsigned char* out)
{
    TextScan scan;
    unsigned char* const start = out;
    std::size_t lastBreak = static_cast<std::size_t>(-1);
    std::size_t i = 0;
    bool stopped = false;
#if defined(__SSE2__)
    // Whole blocks that leave room for the copies' overreach inside what may be looked at.
    for (; i < limit && i + kBlock + 16 <= count; i += kBlock) {
        const BlockMasks masks = ClassifyBlock(bytes + i);
        std::uint64_t valid = ~0ull;
        std::size_t length = kBlock;
        if (masks.m_tag != 0) {
            length = static_cast<std::size_t>(std::countr_zero(masks.m_tag));
            stopped = true;
        }
        if (limit - i < length) {
            length = limit - i;
            stopped = true;
        }
        if (length < kBlock) valid = (1ull << length) - 1;
        scan.m_lineFeeds += CountBits(masks.m_lf & valid);
        const std::uint64_t breaks = (masks.m_lf | masks.m_cr) & valid;
        if (breaks != 0) lastBreak = i + static_cast<std::size_t>(63 - std::countl_zero(breaks));
        if (killSpaces) {
            out = FilterSpacesBlock(bytes + i, masks, valid, killCR, pending, out);
        } else {
            out = CopyKept(bytes + i, valid & ~(killCR ? masks.m_cr : 0), out);
        }
        if (stopped) {
            i += length;
            break;
        }
    }
#endif
    if (!stopped) {
        for (; i < limit; ++i) {
            const unsigned char b = bytes[i];
            if (b == '<') break;
            if (b == '\n') {
                ++scan.m_lineFeeds;
                lastBreak = i;
            } else if (b == '\r') {
                lastBreak = i;
            }
            FilterByte(b, killCR, killSpaces, pending, out);
        }
    }
    scan.m_read = i;
    scan.m_written = static_cast<std::size_t>(out - start);
    scan.m_afterBreak = lastBreak == static_cast<std::size_t>(-1) ? i + 1 : i - lastBreak - 1;
    return scan;
}

std::size_t FilterText(const unsigned char* bytes, std::size_t count, bool killCR, bool killSpaces,
                       int& pending, unsigned char* out)
{
    unsigned char* const start = out;
    if (!killCR && !killSpaces) {
        std::memcpy(out, bytes, count);
        return count;
    }
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + kBlock + 16 <= count; i += kBlock) {
        const BlockMasks masks = ClassifyBlock(bytes + i);
        if (killSpaces) {
            out = FilterSpacesBlock(bytes + i, masks, ~0ull, killCR, pending, out);
        } else {
            out = CopyKept(bytes + i, ~masks.m_cr, out);
        }
    }
#endif
    for (; i < count; ++i) FilterByte(bytes[i], killCR, killSpaces, pending, out);
    return static_cast<std::size_t>(out - start);
}
