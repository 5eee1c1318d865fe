// Plain-text kernels: the byte classes of a 64-byte block become bit masks (one bit a byte), the
// filters become mask arithmetic, and the kept bytes are copied in runs. The masks come from
// AVX2 or SSE2 compares where the processor has them, else from a loop over the block's bytes.

#include "engine/text_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/tag_syntax.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 kernel is compiled for that instruction set alone and used only when the processor
// reports it, so the rest of the program keeps to the baseline.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELLUMIX_TEXT_AVX2 1
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif
#include <immintrin.h>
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

// TextWordMasks::m_plainWord from the block's white space, word ends and '#', '!' and '/' bytes.
inline std::uint64_t PlainWordBytes(std::uint64_t space, std::uint64_t wordEnd, std::uint64_t hash,
                                    std::uint64_t bang, std::uint64_t slash)
{
    const std::uint64_t directiveEnd = slash & ((hash >> 1) | (std::uint64_t{1} << 63));
    return ~(space | wordEnd | hash | bang | directiveEnd);
}

constexpr std::size_t kBlock = 64;
// Bytes a block's wide reads may look at: the block and the overreach of CopyKept.
constexpr std::size_t kBlockReach = kBlock + 16;

#if defined(__SSE2__)

inline std::uint64_t Mask16(__m128i v)
{
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
}

// The four 16-byte masks of `test` over the block's quarters as one 64-bit mask.
template <class Test>
inline std::uint64_t BlockMask(const __m128i (&v)[4], Test test)
{
    return Mask16(test(v[0])) | Mask16(test(v[1])) << 16 | Mask16(test(v[2])) << 32 |
           Mask16(test(v[3])) << 48;
}

TextBlockMasks ClassifySse2(const unsigned char* p)
{
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i tag = _mm_set1_epi8('<');
    const __m128i v[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))};
    TextBlockMasks masks;
    masks.m_space =
        BlockMask(v, [&](__m128i x) { return _mm_cmpeq_epi8(_mm_min_epu8(x, space), x); });
    masks.m_cr = BlockMask(v, [&](__m128i x) { return _mm_cmpeq_epi8(x, cr); });
    masks.m_lf = BlockMask(v, [&](__m128i x) { return _mm_cmpeq_epi8(x, lf); });
    masks.m_tag = BlockMask(v, [&](__m128i x) { return _mm_cmpeq_epi8(x, tag); });
    return masks;
}

// The word classes of the block at `p` into `masks`, whose other classes are known.
TextWordMasks ClassifyWordsSse2(const unsigned char* p, std::uint64_t space)
{
    TextWordMasks masks;
    const __m128i v[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))};
    masks.m_wordEnd = BlockMask(v, [&](__m128i x) {
        const auto is = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
        // NUL, tab, LF, CR, space; " ' and ','; '(' and ')'; '<' to '>'; '[' ']' and '{' '}'.
        const __m128i blank = _mm_or_si128(_mm_or_si128(is('\0'), is('\t')),
                                           _mm_or_si128(_mm_or_si128(is('\n'), is('\r')), is(' ')));
        const __m128i mark = _mm_or_si128(_mm_or_si128(is('"'), is('\'')), is(','));
        const __m128i paren = _mm_cmpeq_epi8(
            _mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8('('));
        const __m128i fromLt = _mm_sub_epi8(x, _mm_set1_epi8('<'));
        const __m128i angle = _mm_cmpeq_epi8(_mm_min_epu8(fromLt, _mm_set1_epi8(2)), fromLt);
        const __m128i folded = _mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xDF)));
        const __m128i bracket = _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('[')),
                                             _mm_cmpeq_epi8(folded, _mm_set1_epi8(']')));
        return _mm_or_si128(_mm_or_si128(blank, mark),
                            _mm_or_si128(_mm_or_si128(paren, angle), bracket));
    });
    masks.m_plainWord = PlainWordBytes(
        space, masks.m_wordEnd,
        BlockMask(v, [&](__m128i x) { return _mm_cmpeq_epi8(x, _mm_set1_epi8('#')); }),
        BlockMask(v, [&](__m128i x) { return _mm_cmpeq_epi8(x, _mm_set1_epi8('!')); }),
        BlockMask(v, [&](__m128i x) { return _mm_cmpeq_epi8(x, _mm_set1_epi8('/')); }));
    return masks;
}

// `length` bytes from `from` to `to` in 16-byte steps: it reads and writes up to 15 bytes more.
inline void CopyRun(const unsigned char* from, int length, unsigned char* to)
{
    for (int k = 0; k < length; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), v);
    }
}

#else

inline void CopyRun(const unsigned char* from, int length, unsigned char* to)
{
    std::memcpy(to, from, static_cast<std::size_t>(length));
}

#endif

TextBlockMasks ClassifyBytes(const unsigned char* p)
{
    TextBlockMasks masks;
    for (int k = 0; k < 64; ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (p[k] <= 0x20) masks.m_space |= bit;
        if (p[k] == '\r') masks.m_cr |= bit;
        if (p[k] == '\n') masks.m_lf |= bit;
        if (p[k] == '<') masks.m_tag |= bit;
    }
    return masks;
}

TextWordMasks ClassifyWordsBytes(const unsigned char* p, std::uint64_t space)
{
    TextWordMasks masks{0, 0};
    std::uint64_t hash = 0;
    std::uint64_t bang = 0;
    std::uint64_t slash = 0;
    for (int k = 0; k < 64; ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (EndsBareWord(p[k])) masks.m_wordEnd |= bit;
        if (p[k] == '#') hash |= bit;
        if (p[k] == '!') bang |= bit;
        if (p[k] == '/') slash |= bit;
    }
    masks.m_plainWord = PlainWordBytes(space, masks.m_wordEnd, hash, bang, slash);
    return masks;
}

#if defined(VELLUMIX_TEXT_AVX2)

// The bytes that end a bare word, looked up by their two halves: a byte ends one when the
// entries of its low half and of its high half share a bit. 1: 0x00-0x0F (NUL, tab, LF, CR);
// 2: 0x20-0x2F (space " ' ( ) ,); 4: 0x30-0x3F (< = >); 8: 0x50-0x5F and 0x70-0x7F ([ ] { }).
// Each table stands four times, once for each 16-byte lane of the widest register.
alignas(64) constexpr unsigned char kWordEndLow[64] = {
    3, 0,  2, 0, 0, 0, 0, 2,  2, 3, 1, 8, 6, 13, 4, 0, 3, 0,  2, 0, 0, 0,
    0, 2,  2, 3, 1, 8, 6, 13, 4, 0, 3, 0, 2, 0,  0, 0, 0, 2,  2, 3, 1, 8,
    6, 13, 4, 0, 3, 0, 2, 0,  0, 0, 0, 2, 2, 3,  1, 8, 6, 13, 4, 0};
alignas(64) constexpr unsigned char kWordEndHigh[64] = {
    1, 0, 2, 4, 0, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 4, 0, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 2, 4, 0, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 4, 0, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};

// The marks of two compares over the block's halves as one 64-bit mask.
__attribute__((target("avx2"))) inline std::uint64_t Mask32(__m256i lo, __m256i hi)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

// Marks the bytes of `x` that do not end a bare word (see kWordEndLow).
__attribute__((target("avx2"))) inline __m256i NotWordEnd(__m256i x)
{
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWordEndLow));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWordEndHigh));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i bits = _mm256_and_si256(
        _mm256_shuffle_epi8(low, _mm256_and_si256(x, nibble)),
        _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
    return _mm256_cmpeq_epi8(bits, _mm256_setzero_si256());
}

__attribute__((target("avx2"))) inline TextBlockMasks ClassifyAvx2(const unsigned char* p)
{
    const __m256i space = _mm256_set1_epi8(0x20);
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i tag = _mm256_set1_epi8('<');
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    TextBlockMasks masks;
    masks.m_space = Mask32(_mm256_cmpeq_epi8(_mm256_min_epu8(lo, space), lo),
                           _mm256_cmpeq_epi8(_mm256_min_epu8(hi, space), hi));
    masks.m_cr = Mask32(_mm256_cmpeq_epi8(lo, cr), _mm256_cmpeq_epi8(hi, cr));
    masks.m_lf = Mask32(_mm256_cmpeq_epi8(lo, lf), _mm256_cmpeq_epi8(hi, lf));
    masks.m_tag = Mask32(_mm256_cmpeq_epi8(lo, tag), _mm256_cmpeq_epi8(hi, tag));
    return masks;
}

__attribute__((target("avx2"))) TextWordMasks ClassifyWordsAvx2(const unsigned char* p,
                                                                std::uint64_t space)
{
    TextWordMasks masks;
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    masks.m_wordEnd = ~Mask32(NotWordEnd(lo), NotWordEnd(hi));
    const __m256i hash = _mm256_set1_epi8('#');
    const __m256i bang = _mm256_set1_epi8('!');
    const __m256i slash = _mm256_set1_epi8('/');
    masks.m_plainWord = PlainWordBytes(
        space, masks.m_wordEnd, Mask32(_mm256_cmpeq_epi8(lo, hash), _mm256_cmpeq_epi8(hi, hash)),
        Mask32(_mm256_cmpeq_epi8(lo, bang), _mm256_cmpeq_epi8(hi, bang)),
        Mask32(_mm256_cmpeq_epi8(lo, slash), _mm256_cmpeq_epi8(hi, slash)));
    return masks;
}

// The AVX-512 kernel: the compares give the 64-bit masks directly, and the kept bytes of a block
// are packed together in one step (VBMI2) instead of run by run.
#define VELLUMIX_AVX512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt")))

VELLUMIX_AVX512_TARGET inline TextBlockMasks ClassifyAvx512(const unsigned char* p)
{
    const __m512i v = _mm512_loadu_si512(p);
    TextBlockMasks masks;
    masks.m_space = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x20));
    masks.m_cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
    masks.m_lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    masks.m_tag = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('<'));
    return masks;
}

VELLUMIX_AVX512_TARGET TextWordMasks ClassifyWordsAvx512(const unsigned char* p,
                                                         std::uint64_t space)
{
    TextWordMasks masks;
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i low = _mm512_load_si512(kWordEndLow);
    const __m512i high = _mm512_load_si512(kWordEndHigh);
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    masks.m_wordEnd = _mm512_test_epi8_mask(
        _mm512_shuffle_epi8(low, _mm512_and_si512(v, nibble)),
        _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
    masks.m_plainWord =
        PlainWordBytes(space, masks.m_wordEnd, _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('#')),
                       _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('!')),
                       _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('/')));
    return masks;
}

// Copies the bytes of `block` whose bits are set in `keep` to `out`: it writes up to 64 bytes
// past the result.
VELLUMIX_AVX512_TARGET inline unsigned char* CompressKept(const unsigned char* block,
                                                          std::uint64_t keep, unsigned char* out)
{
    const __m512i v = _mm512_loadu_si512(block);
    _mm512_storeu_si512(out, keep == ~0ull ? v : _mm512_maskz_compress_epi8(keep, v));
    return out + _mm_popcnt_u64(keep);
}

#endif

#if defined(VELLUMIX_TEXT_AVX2)

#if __has_include(<sys/platform/x86.h>)

// The widest kernel the processor has and the system keeps the registers of, from the C
// library's table of what it found at start (asking the processor again is slow under a
// hypervisor: each question leaves the virtual machine).
TextKernel BestWideKernel()
{
    if (!CPU_FEATURE_ACTIVE(AVX2)) return TextKernel::kSse2;
    const bool bits =
        CPU_FEATURE_ACTIVE(POPCNT) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2);
    const bool avx512 = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
                        CPU_FEATURE_ACTIVE(AVX512_VBMI2);
    return bits && avx512 ? TextKernel::kAvx512 : TextKernel::kAvx2;
}

#else

// The widest kernel the processor has and the system keeps the registers of, from the
// compiler's own table of the processor's features.
TextKernel BestWideKernel()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return TextKernel::kSse2;
    const bool bits = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2");
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vbmi2");
    return bits && avx512 ? TextKernel::kAvx512 : TextKernel::kAvx2;
}

#endif

#endif

TextKernel BestTextKernel()
{
#if defined(VELLUMIX_TEXT_AVX2)
    return BestWideKernel();
#endif
#if defined(__SSE2__)
    return TextKernel::kSse2;
#else
    return TextKernel::kBytes;
#endif
}

TextKernel g_kernel = BestTextKernel();

// The masks of the 64 bytes at `p`, which may be read up to kBlockReach bytes.
inline TextBlockMasks ClassifyBlock(const unsigned char* p)
{
#if defined(VELLUMIX_TEXT_AVX2)
    if (g_kernel == TextKernel::kAvx512) return ClassifyAvx512(p);
    if (g_kernel == TextKernel::kAvx2) return ClassifyAvx2(p);
#endif
#if defined(__SSE2__)
    if (g_kernel == TextKernel::kSse2) return ClassifySse2(p);
#endif
    return ClassifyBytes(p);
}

// The word classes of the block at `p`, whose white space is `space`.
inline TextWordMasks ClassifyWords(const unsigned char* p, std::uint64_t space)
{
#if defined(VELLUMIX_TEXT_AVX2)
    if (g_kernel == TextKernel::kAvx512) return ClassifyWordsAvx512(p, space);
    if (g_kernel == TextKernel::kAvx2) return ClassifyWordsAvx2(p, space);
#endif
#if defined(__SSE2__)
    if (g_kernel == TextKernel::kSse2) return ClassifyWordsSse2(p, space);
#endif
    return ClassifyWordsBytes(p, space);
}

// Copies the bytes of `block` whose bits are set in `keep` to `out`, run by run: it may read up
// to 15 bytes past the block and write up to 15 past the result.
inline unsigned char* CopyKept(const unsigned char* block, std::uint64_t keep, unsigned char* out)
{
    while (keep != 0) {
        const int start = std::countr_zero(keep);
        const std::uint64_t rest = keep >> start;
        const int length = rest == ~0ull ? 64 - start : std::countr_zero(~rest);
        CopyRun(block + start, length, out);
        out += length;
        if (start + length >= 64) break;
        keep &= ~0ull << (start + length);
    }
    return out;
}

// What a kernel does with a block: how it classifies the bytes, copies the kept ones and counts
// bits. The baseline's masks come from the choice made at start.
struct BaselineOps {
    static TextBlockMasks Classify(const unsigned char* p) { return ClassifyBlock(p); }
    static TextWordMasks ClassifyWords(const unsigned char* p, std::uint64_t space)
    {
        return ::ClassifyWords(p, space);
    }
    static unsigned char* Copy(const unsigned char* block, std::uint64_t keep, unsigned char* out)
    {
        return CopyKept(block, keep, out);
    }
    static std::int64_t Count(std::uint64_t x) { return CountBits(x); }
};

#if defined(VELLUMIX_TEXT_AVX2)
struct Avx2Ops : BaselineOps {
    __attribute__((target("avx2"))) static TextBlockMasks Classify(const unsigned char* p)
    {
        return ClassifyAvx2(p);
    }
    __attribute__((target("avx2"))) static TextWordMasks ClassifyWords(const unsigned char* p,
                                                                       std::uint64_t space)
    {
        return ClassifyWordsAvx2(p, space);
    }
    // A whole block, the most common case without filters, in two steps.
    __attribute__((target("avx2"))) static unsigned char* Copy(const unsigned char* block,
                                                               std::uint64_t keep,
                                                               unsigned char* out)
    {
        if (keep != ~0ull) return CopyKept(block, keep, out);
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), hi);
        return out + 64;
    }
};

struct Avx512Ops {
    VELLUMIX_AVX512_TARGET static TextBlockMasks Classify(const unsigned char* p)
    {
        return ClassifyAvx512(p);
    }
    VELLUMIX_AVX512_TARGET static TextWordMasks ClassifyWords(const unsigned char* p,
                                                              std::uint64_t space)
    {
        return ClassifyWordsAvx512(p, space);
    }
    VELLUMIX_AVX512_TARGET static unsigned char* Copy(const unsigned char* block,
                                                      std::uint64_t keep, unsigned char* out)
    {
        return CompressKept(block, keep, out);
    }
    VELLUMIX_AVX512_TARGET static std::int64_t Count(std::uint64_t x)
    {
        return static_cast<std::int64_t>(_mm_popcnt_u64(x));
    }
};
#endif

// The bytes of one block whose bits are set in `valid` (a run from bit 0 up) under Kill spaces,
// and Kill CR when `killCR`. `pending` as in FilterText.
template <class Ops>
inline unsigned char* FilterSpacesBlock(const unsigned char* block, const TextBlockMasks& masks,
                                        std::uint64_t valid, bool killCR, int& pending,
                                        unsigned char* out)
{
    const std::uint64_t dropped = (killCR ? masks.m_cr : 0) & valid;
    const std::uint64_t other = ~masks.m_space & valid;  // the bytes that are not white space
    const std::uint64_t space = masks.m_space & ~dropped & valid;
    const std::uint64_t carry = pending < 0 ? 1 : 0;
    // after: bit i tells whether nothing is held back once byte i has gone through: set by a
    // non-space byte, cleared by a space, kept as it was by a dropped byte.
    // One step settles it when no two dropped bytes stand together (the byte before each
    // dropped one then sets or clears the state itself); else the steps go on until it holds.
    std::uint64_t after = other | (dropped & ((other << 1) | carry));
    if ((dropped & (dropped << 1)) != 0) {
        for (;;) {
            const std::uint64_t next = other | (dropped & ((after << 1) | carry));
            if (next == after) break;
            after = next;
        }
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
    out = Ops::Copy(block, (other | keptSpace) & upToLast, out);
    const std::uint64_t heldBack = keptSpace & ~upToLast;
    pending = heldBack != 0 ? block[std::countr_zero(heldBack)] : -1;
    return out;
}

// The bytes of one block whose bits are set in `valid` (a run from bit 0 up) through the filters.
template <class Ops>
inline unsigned char* FilterBlock(const unsigned char* block, const TextBlockMasks& masks,
                                  std::uint64_t valid, bool killCR, bool killSpaces, int& pending,
                                  unsigned char* out)
{
    if (killSpaces) return FilterSpacesBlock<Ops>(block, masks, valid, killCR, pending, out);
    return Ops::Copy(block, valid & ~(killCR ? masks.m_cr : 0), out);
}

// The eight bytes at `p` as one word, and whether one of a word's bytes is below `n` (at most
// 0x80) or is `b`.
inline std::uint64_t LoadWord(const unsigned char* p)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline bool HasByteBelow(std::uint64_t word, unsigned char n)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    return ((word - kOnes * n) & ~word & (kOnes * 0x80)) != 0;
}

inline bool HasByte(std::uint64_t word, unsigned char b)
{
    return HasByteBelow(word ^ (0x0101010101010101ull * b), 1);
}

// Bits 0 to `count` - 1, all of them from 64 on.
inline std::uint64_t LowBits(std::size_t count)
{
    return count >= 64 ? ~0ull : (std::uint64_t{1} << count) - 1;
}

}  // namespace

static_assert(kTextBlockReach == kBlockReach);

TextBlockMasks ClassifyTextBlock(const unsigned char* block) { return ClassifyBlock(block); }

TextBlockClassifier CurrentTextBlockClassifier()
{
#if defined(VELLUMIX_TEXT_AVX2)
    if (g_kernel == TextKernel::kAvx512) return ClassifyAvx512;
    if (g_kernel == TextKernel::kAvx2) return ClassifyAvx2;
#endif
#if defined(__SSE2__)
    if (g_kernel == TextKernel::kSse2) return ClassifySse2;
#endif
    return ClassifyBytes;
}

bool TextKernelSupported(TextKernel kernel)
{
    switch (kernel) {
        case TextKernel::kBytes:
            return true;
        case TextKernel::kSse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case TextKernel::kAvx2:
            return BestTextKernel() >= TextKernel::kAvx2;  // every AVX-512 processor has AVX2
        case TextKernel::kAvx512:
            return BestTextKernel() == TextKernel::kAvx512;
    }
    return false;
}

TextKernel CurrentTextKernel() { return g_kernel; }

void UseTextKernel(TextKernel kernel) { g_kernel = kernel; }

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

CTextScanner::CTextScanner(const unsigned char* bytes, std::size_t count, std::size_t limit,
                           bool killCR, bool killSpaces, int pending, unsigned char* out)
    : m_bytes(bytes),
      m_count(count),
      m_limit(limit),
      m_killCR(killCR),
      m_killSpaces(killSpaces),
      m_pending(pending),
      m_out(out),
      m_outStart(out)
{
    if (limit == 0) {
        m_finished = true;
        return;
    }
    LoadBlockWith<BaselineOps>();
}

__attribute__((always_inline)) inline const unsigned char* CTextScanner::BlockBytes(
    std::size_t block)
{
    const std::size_t left = m_count - block;
    if (left >= kBlockReach) return m_bytes + block;
    // The last bytes: copied where the wide reads may go past them.
    std::memcpy(m_tail, m_bytes + block, left);
    std::memset(m_tail + left, 0, sizeof m_tail - left);
    return m_tail;
}

template <class Ops>
__attribute__((always_inline)) inline void CTextScanner::LoadBlockWith()
{
    m_data = BlockBytes(m_block);
    m_masks = Ops::Classify(m_data);
    m_wordsKnown = false;
    m_valid = LowBits(m_limit - m_block);
    m_tags = m_masks.m_tag & m_valid;
}

namespace {

// Counts the line breaks of the bytes in `valid` of the block at index `block` (`data`, classes
// `masks`) and, with `writes`, filters them into `out`.
template <class Ops>
__attribute__((always_inline)) inline void TakeBlockBytes(
    const unsigned char* data, const TextBlockMasks& masks, std::uint64_t valid, std::size_t block,
    bool writes, bool killCR, bool killSpaces, std::int64_t& lineFeeds, std::size_t& lastBreak,
    int& pending, unsigned char*& out)
{
    if (valid == 0) return;
    lineFeeds += Ops::Count(masks.m_lf & valid);
    const std::uint64_t breaks = (masks.m_lf | masks.m_cr) & valid;
    if (breaks != 0) lastBreak = block + static_cast<std::size_t>(63 - std::countl_zero(breaks));
    if (writes) out = FilterBlock<Ops>(data, masks, valid, killCR, killSpaces, pending, out);
}

}  // namespace

template <class Ops>
__attribute__((always_inline)) inline void CTextScanner::TakeBlock(std::uint64_t valid)
{
    TakeBlockBytes<Ops>(m_data, m_masks, valid, m_block, m_out != nullptr, m_killCR, m_killSpaces,
                        m_lineFeeds, m_lastBreak, m_pending, m_out);
}

// Bytes from the current block on that make a run long enough for ReadPlainBlocksWith.
constexpr std::size_t kLongRun = 4 * kBlock;

template <class Ops>
__attribute__((always_inline)) inline bool CTextScanner::FindBlockWithTagWith()
{
    while (!m_finished) {
        TakeBlock<Ops>(m_valid);
        m_block += kBlock;
        if (m_block >= m_limit) {
            m_finished = true;
            m_read = m_limit;
            return false;
        }
        LoadBlockWith<Ops>();
        if (m_tags != 0) {
            if (m_plainReach == 0) return true;
            m_words = Ops::ClassifyWords(m_data, m_masks.m_space);
            m_wordsKnown = true;
            if (m_block + kBlock > m_plainReach || !TagsBeginPlainWords(m_tags, m_words)) {
                return true;
            }
            m_tags = 0;  // all of them text: the block is read on
        }
    }
    return false;
}

__attribute__((always_inline)) inline void CTextScanner::KeepCounts(std::int64_t lineFeeds,
                                                                    std::size_t lastBreak,
                                                                    unsigned char* out, int pending)
{
    m_lineFeeds = lineFeeds;
    m_lastBreak = lastBreak;
    m_out = out;
    m_pending = pending;
}

__attribute__((always_inline)) inline void CTextScanner::GiveBlock(
    std::size_t block, const unsigned char* data, const TextBlockMasks& masks, std::uint64_t valid,
    std::uint64_t tags, const TextWordMasks& words)
{
    m_block = block;
    m_data = data;
    m_masks = masks;
    m_valid = valid;
    m_tags = tags;
    m_words = words;
    m_wordsKnown = true;
}

template <class Ops, bool kWrites, bool kKillCR, bool kKillSpaces>
__attribute__((always_inline)) inline bool CTextScanner::ReadPlainBlocksWith()
{
    // The same steps as FindBlockWithTagWith, over long runs: the state lives in locals, as the
    // output's stores go through a byte pointer, which could alias the members and would make
    // each of them be read again after every block.
    const unsigned char* const bytes = m_bytes;
    const std::size_t limit = m_limit;
    const std::size_t plainReach = m_plainReach;
    // Blocks that end by here lie whole before the limit, far enough before the end of the bytes
    // for the wide reads to look at them where they are.
    const std::size_t wholeEnd =
        std::min(limit, m_count >= kBlockReach - kBlock ? m_count - (kBlockReach - kBlock) : 0);
    std::size_t block = m_block;
    const unsigned char* data = m_data;
    TextBlockMasks masks = m_masks;
    std::uint64_t valid = m_valid;
    std::int64_t lineFeeds = m_lineFeeds;
    std::size_t lastBreak = m_lastBreak;
    unsigned char* out = m_out;
    int pending = m_pending;
    for (;;) {
        TakeBlockBytes<Ops>(data, masks, valid, block, kWrites, kKillCR, kKillSpaces, lineFeeds,
                            lastBreak, pending, out);
        // Whole blocks: every byte of them before the limit.
        while (block + 2 * kBlock <= wholeEnd) {
            const unsigned char* const next = bytes + block + kBlock;
            const TextBlockMasks nextMasks = Ops::Classify(next);
            if (nextMasks.m_tag != 0) {
                const TextWordMasks words = Ops::ClassifyWords(next, nextMasks.m_space);
                if (block + 2 * kBlock > plainReach ||
                    !TagsBeginPlainWords(nextMasks.m_tag, words)) {
                    GiveBlock(block + kBlock, next, nextMasks, ~0ull, nextMasks.m_tag, words);
                    KeepCounts(lineFeeds, lastBreak, out, pending);
                    return true;
                }
            }
            block += kBlock;
            data = next;
            masks = nextMasks;
            TakeBlockBytes<Ops>(data, masks, ~0ull, block, kWrites, kKillCR, kKillSpaces, lineFeeds,
                                lastBreak, pending, out);
        }
        block += kBlock;
        if (block >= limit) break;
        data = BlockBytes(block);
        masks = Ops::Classify(data);
        valid = LowBits(limit - block);
        const std::uint64_t tags = masks.m_tag & valid;
        if (tags == 0) continue;
        const TextWordMasks words = Ops::ClassifyWords(data, masks.m_space);
        if (block + kBlock <= plainReach && TagsBeginPlainWords(tags, words)) continue;
        // A block whose '<' are the caller's to look at.
        GiveBlock(block, data, masks, valid, tags, words);
        KeepCounts(lineFeeds, lastBreak, out, pending);
        return true;
    }
    // Every byte up to the limit read: from now on only what Result and Pending tell counts.
    m_finished = true;
    m_read = limit;
    KeepCounts(lineFeeds, lastBreak, out, pending);
    return false;
}

template <class Ops>
__attribute__((always_inline)) inline bool CTextScanner::ReadPlainBlocksWith(int filters)
{
    switch (filters) {
        case 0:
            return ReadPlainBlocksWith<Ops, false, false, false>();
        case 1:
            return ReadPlainBlocksWith<Ops, true, false, false>();
        case 2:
            return ReadPlainBlocksWith<Ops, true, true, false>();
        case 3:
            return ReadPlainBlocksWith<Ops, true, false, true>();
        default:
            return ReadPlainBlocksWith<Ops, true, true, true>();
    }
}

#if defined(VELLUMIX_TEXT_AVX2)
VELLUMIX_AVX512_TARGET __attribute__((flatten)) bool CTextScanner::FindBlockWithTagAvx512()
{
    return FindBlockWithTagWith<Avx512Ops>();
}

__attribute__((target("avx2"), flatten)) bool CTextScanner::FindBlockWithTagAvx2()
{
    return FindBlockWithTagWith<Avx2Ops>();
}

VELLUMIX_AVX512_TARGET __attribute__((flatten)) bool CTextScanner::ReadPlainBlocksAvx512(
    int filters)
{
    return ReadPlainBlocksWith<Avx512Ops>(filters);
}

__attribute__((target("avx2"), flatten)) bool CTextScanner::ReadPlainBlocksAvx2(int filters)
{
    return ReadPlainBlocksWith<Avx2Ops>(filters);
}
#else
bool CTextScanner::FindBlockWithTagAvx512() { return FindBlockWithTagWith<BaselineOps>(); }
bool CTextScanner::FindBlockWithTagAvx2() { return FindBlockWithTagWith<BaselineOps>(); }
bool CTextScanner::ReadPlainBlocksAvx512(int filters)
{
    return ReadPlainBlocksWith<BaselineOps>(filters);
}
bool CTextScanner::ReadPlainBlocksAvx2(int filters)
{
    return ReadPlainBlocksWith<BaselineOps>(filters);
}
#endif

// Not inlined into FindBlockWithTag, which then stays a plain choice between the kernels.
__attribute__((noinline)) bool CTextScanner::FindBlockWithTagBaseline()
{
    return FindBlockWithTagWith<BaselineOps>();
}

__attribute__((noinline)) bool CTextScanner::ReadPlainBlocksBaseline(int filters)
{
    return ReadPlainBlocksWith<BaselineOps>(filters);
}

bool CTextScanner::FindBlockWithTag()
{
    if (m_plainReach != 0 && !m_finished && m_limit - m_block > kLongRun) {
        // A long run of blocks that may all be text: the loop that keeps its state in locals,
        // for the output and the filters in force (a short run is not worth setting that up).
        const int filters = m_out == nullptr ? 0 : 1 + (m_killCR ? 1 : 0) + (m_killSpaces ? 2 : 0);
        if (g_kernel == TextKernel::kAvx512) return ReadPlainBlocksAvx512(filters);
        if (g_kernel == TextKernel::kAvx2) return ReadPlainBlocksAvx2(filters);
        return ReadPlainBlocksBaseline(filters);
    }
    if (g_kernel == TextKernel::kAvx512) return FindBlockWithTagAvx512();
    if (g_kernel == TextKernel::kAvx2) return FindBlockWithTagAvx2();
    return FindBlockWithTagBaseline();
}

void CTextScanner::ClassifyBlockWords()
{
    m_words = ClassifyWords(m_data, m_masks.m_space);
    m_wordsKnown = true;
}

void CTextScanner::StopAt(std::size_t at)
{
    TakeBlock<BaselineOps>(LowBits(at - m_block));
    m_finished = true;
    m_read = at;
    m_tags = 0;
}

TextScan CTextScanner::Result() const
{
    TextScan scan;
    scan.m_read = m_read;
    scan.m_written = m_out != nullptr ? static_cast<std::size_t>(m_out - m_outStart) : 0;
    scan.m_lineFeeds = m_lineFeeds;
    scan.m_afterBreak =
        m_lastBreak == static_cast<std::size_t>(-1) ? m_read + 1 : m_read - m_lastBreak - 1;
    return scan;
}

TextScan ScanText(const unsigned char* bytes, std::size_t count, std::size_t limit, bool killCR,
                  bool killSpaces, int& pending, unsigned char* out)
{
    CTextScanner scanner(bytes, count, limit, killCR, killSpaces, pending, out);
    std::size_t at = 0;
    if (scanner.NextTag(at)) scanner.StopAt(at);
    pending = scanner.Pending();
    return scanner.Result();
}

namespace {

// FilterText for one setting of the filters, with the held-back byte in a local (stores through
// `out` could otherwise alias it).
template <bool kKillCR, bool kKillSpaces>
std::size_t FilterTextWith(const unsigned char* bytes, std::size_t count, int& heldBack,
                           unsigned char* out)
{
    unsigned char* const start = out;
    int pending = heldBack;
    std::size_t i = 0;
    for (; i + kBlockReach <= count; i += kBlock) {
        const TextBlockMasks masks = ClassifyBlock(bytes + i);
        out = FilterBlock<BaselineOps>(bytes + i, masks, ~0ull, kKillCR, kKillSpaces, pending, out);
    }
    // What is left, eight bytes at a time where none of them is one the filters act on.
    for (; i + 8 <= count; i += 8) {
        const std::uint64_t word = LoadWord(bytes + i);
        if (kKillSpaces ? HasByteBelow(word, 0x21) : HasByte(word, '\r')) {
            for (std::size_t k = i; k < i + 8; ++k) {
                FilterByte(bytes[k], kKillCR, kKillSpaces, pending, out);
            }
            continue;
        }
        if (pending >= 0) {
            *out++ = static_cast<unsigned char>(pending);
            pending = -1;
        }
        std::memcpy(out, &word, sizeof word);
        out += sizeof word;
    }
    for (; i < count; ++i) FilterByte(bytes[i], kKillCR, kKillSpaces, pending, out);
    heldBack = pending;
    return static_cast<std::size_t>(out - start);
}

}  // namespace

std::size_t FilterRun(const unsigned char* bytes, std::size_t count, bool killCR, bool killSpaces,
                      int& pending, unsigned char* out)
{
    if (killCR && killSpaces) return FilterTextWith<true, true>(bytes, count, pending, out);
    if (killSpaces) return FilterTextWith<false, true>(bytes, count, pending, out);
    if (killCR) return FilterTextWith<true, false>(bytes, count, pending, out);
    std::memcpy(out, bytes, count);
    return count;
}
