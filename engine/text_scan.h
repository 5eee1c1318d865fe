// Plain-text kernels of the engine: line counting and the Kill CR and Kill spaces filters over a
// whole run of bytes at once, sixteen or sixty-four bytes a step. Each gives exactly what the
// byte-at-a-time rules give; the engine decides when a run may take this way.
#ifndef VELLUMIX_ENGINE_TEXT_SCAN_H
#define VELLUMIX_ENGINE_TEXT_SCAN_H

#include <bit>
#include <cstddef>
#include <cstdint>

// Room a FilterText output needs beyond the input's length: the held-back byte and the slack of
// the wide stores.
constexpr std::size_t kFilterSlack = 80;

// Line breaks of `count` bytes: `lineFeeds` gets the number of LF bytes, `afterBreak` the number of
// bytes after the last CR or LF, or `count` + 1 when there is none.
void CountBreaks(const unsigned char* bytes, std::size_t count, std::int64_t& lineFeeds,
                 std::size_t& afterBreak);

// What ScanText read and wrote.
struct TextScan {
    std::size_t m_read = 0;        // bytes taken from the input
    std::size_t m_written = 0;     // bytes put into the output
    std::int64_t m_lineFeeds = 0;  // LF bytes among those read
    std::size_t m_afterBreak = 0;  // bytes read after the last CR or LF; m_read + 1 for none
};

// The byte classes of a 64-byte block, one bit a byte (bit 0 the first byte).
struct TextBlockMasks {
    std::uint64_t m_space = 0;  // bytes 0x00 to 0x20
    std::uint64_t m_cr = 0;     // CR bytes
    std::uint64_t m_lf = 0;     // LF bytes
    std::uint64_t m_tag = 0;    // '<' bytes
};

// The word classes of a 64-byte block, one bit a byte: worked out only for the blocks whose
// tags are looked at (see CTextScanner).
struct TextWordMasks {
    // Bytes that end a bare word of a tag: NUL, tab, LF, CR, space and " ' ( ) , < = > [ ] { }.
    std::uint64_t m_wordEnd;
    // Bytes that may begin a word a tag is written back for: above 0x20, ending no word, neither
    // '#' nor '!', nor a '/' before a '#' (a '/' last in the block is left out).
    std::uint64_t m_plainWord;
};

// Whether each '<' of a block in `tags` begins a word that may be written back as text
// (TextWordMasks::m_plainWord) and ends in the block: the '<' then are text as they stand
// wherever no name can be such a word.
inline bool TagsBeginPlainWords(std::uint64_t tags, const TextWordMasks& words)
{
    const int last = 63 - std::countl_zero(tags);
    return (tags & ~(words.m_plainWord >> 1)) == 0 && last < 62 &&
           (words.m_wordEnd >> (last + 2)) != 0;
}

// The byte classes of the 64 bytes at `block`, which may be read up to kTextBlockReach bytes.
constexpr std::size_t kTextBlockReach = 80;
TextBlockMasks ClassifyTextBlock(const unsigned char* block);
// The kernel's own classifier, the one ClassifyTextBlock goes to now: taken once before a loop
// over many blocks so that each block is classified without asking which kernel is in use.
using TextBlockClassifier = TextBlockMasks (*)(const unsigned char* block);
TextBlockClassifier CurrentTextBlockClassifier();

// How a 64-byte block's bytes are sorted into TextBlockMasks: a byte at a time, sixteen a step
// (SSE2), thirty-two a step (AVX2) or all sixty-four at once (AVX-512, which also packs a block's
// kept bytes in one step). Every way gives the same masks and bytes; the fastest one the
// processor has is chosen when the program starts.
enum class TextKernel { kBytes, kSse2, kAvx2, kAvx512 };
bool TextKernelSupported(TextKernel kernel);  // whether this build and processor can use it
TextKernel CurrentTextKernel();
// Makes the kernels use `kernel`, which must be supported, from now on. For tests: call it while
// no other thread scans text.
void UseTextKernel(TextKernel kernel);

// Reads plain text a 64-byte block at a time up to a limit, and stops at every '<' before it, so
// that the caller can tell whether the tag there is taken as text too. The bytes read are counted
// (line breaks) and, when an output is given, filtered into it as FilterText filters them; each
// block is classified once however many tags it holds.
class CTextScanner {
public:
    // `count` bytes at `bytes` may be looked at, and up to `limit` <= `count` of them read. `out`,
    // when not null, has room for `limit` + kFilterSlack bytes; `pending` as in FilterText.
    CTextScanner(const unsigned char* bytes, std::size_t count, std::size_t limit, bool killCR,
                 bool killSpaces, int pending, unsigned char* out);
    CTextScanner(const CTextScanner&) = delete;
    CTextScanner& operator=(const CTextScanner&) = delete;

    // True with the index of the next '<' before the limit in `at`, all bytes before it read. The
    // caller then either asks again, which reads that '<' as text, or calls StopAt(at). False
    // once every byte up to the limit has been read.
    bool NextTag(std::size_t& at)
    {
        if (m_tags == 0 && !FindBlockWithTag()) return false;
        at = m_block + static_cast<std::size_t>(std::countr_zero(m_tags));
        m_tags &= m_tags - 1;
        return true;
    }
    // Ends the scan before the '<' at `at`, the one NextTag gave last or one taken with it by
    // TakeBlockTags: it and what follows stay unread.
    void StopAt(std::size_t at);
    // The block of the '<' NextTag gave last: the index of its first byte, its word classes (as
    // in TextWordMasks), and its '<' bytes before the limit that NextTag has not given yet, as a
    // mask over it. Taking those leaves them to the caller: NextTag goes on at the next block.
    std::size_t BlockStart() const { return m_block; }
    // From now on a later block whose '<' all begin plain words (TagsBeginPlainWords) is read
    // as text at once, none of its '<' given, when it ends at or before `reach` (> 0); each
    // other block with a '<' has its word classes worked out as it is loaded.
    void ReadPlainTagsAsText(std::size_t reach) { m_plainReach = reach; }
    std::uint64_t TakeBlockTags()
    {
        const std::uint64_t tags = m_tags;
        m_tags = 0;
        return tags;
    }
    std::uint64_t BlockWordEnds()
    {
        if (!m_wordsKnown) ClassifyBlockWords();
        return m_words.m_wordEnd;
    }
    std::uint64_t BlockPlainWords()
    {
        if (!m_wordsKnown) ClassifyBlockWords();
        return m_words.m_plainWord;
    }
    // TagsBeginPlainWords of `tags`, '<' of this block.
    bool BlockTagsBeginPlainWords(std::uint64_t tags)
    {
        if (!m_wordsKnown) ClassifyBlockWords();
        return TagsBeginPlainWords(tags, m_words);
    }
    // What has been read and written so far; final once NextTag gave false or StopAt was called.
    TextScan Result() const;
    int Pending() const { return m_pending; }  // the held-back white-space byte, -1 for none

private:
    // The masks of the block at m_block, from the kernel `Ops` (see text_scan.cpp).
    template <class Ops>
    void LoadBlockWith();
    // The 64 bytes of the block at `block` for the wide reads (a copy in m_tail near the end).
    const unsigned char* BlockBytes(std::size_t block);
    // Counts and filters the block's bytes in `valid` with the kernel `Ops`.
    template <class Ops>
    void TakeBlock(std::uint64_t valid);
    bool FindBlockWithTag();    // NextTag once the current block's '<' are all given
    void ClassifyBlockWords();  // the word classes of m_masks, looked at only where asked for
    // FindBlockWithTag with each block taken by the kernel `Ops`.
    template <class Ops>
    bool FindBlockWithTagWith();
    // FindBlockWithTagWith once ReadPlainTagsAsText is in force, for a long run of blocks, with
    // the output and the filters fixed; then chosen by `filters` (0: no output; 1 + 1 for Kill
    // CR + 2 for Kill spaces), and compiled for each kernel.
    template <class Ops, bool kWrites, bool kKillCR, bool kKillSpaces>
    bool ReadPlainBlocksWith();
    template <class Ops>
    bool ReadPlainBlocksWith(int filters);
    bool ReadPlainBlocksAvx512(int filters);
    bool ReadPlainBlocksAvx2(int filters);
    bool ReadPlainBlocksBaseline(int filters);
    // The end of ReadPlainBlocksWith: what was counted and written, and the block given.
    void KeepCounts(std::int64_t lineFeeds, std::size_t lastBreak, unsigned char* out, int pending);
    void GiveBlock(std::size_t block, const unsigned char* data, const TextBlockMasks& masks,
                   std::uint64_t valid, std::uint64_t tags, const TextWordMasks& words);
    bool FindBlockWithTagAvx512();    // FindBlockWithTagWith compiled for AVX-512
    bool FindBlockWithTagAvx2();      // for AVX2
    bool FindBlockWithTagBaseline();  // and for the instruction set the program is built for

    const unsigned char* m_bytes;
    std::size_t m_count;
    std::size_t m_limit;
    bool m_killCR;
    bool m_killSpaces;
    int m_pending;
    unsigned char* m_out;  // the next byte of the output, or null
    unsigned char* m_outStart;
    std::size_t m_block = 0;                // index of the current block
    const unsigned char* m_data = nullptr;  // its bytes (m_tail near the end of the input)
    TextBlockMasks m_masks;                 // its byte classes
    TextWordMasks m_words{0, 0};            // its word classes, set once m_wordsKnown
    bool m_wordsKnown = false;
    std::size_t m_plainReach = 0;  // see ReadPlainTagsAsText; 0 for none
    std::uint64_t m_valid = 0;     // its bytes before the limit
    std::uint64_t m_tags = 0;      // its '<' bytes not yet given by NextTag
    bool m_finished = false;       // no more bytes will be read
    std::size_t m_read = 0;        // once finished: bytes read
    std::int64_t m_lineFeeds = 0;  // LF bytes among those taken
    std::size_t m_lastBreak = static_cast<std::size_t>(-1);  // index of the last CR or LF taken
    unsigned char m_tail[80] = {};  // the last bytes of the input, padded for the wide reads
};

// Reads `bytes` up to the first '<' (left unread), or `limit` bytes when there is none before,
// counting line breaks and filtering as FilterText does into `out` (room for `limit` +
// kFilterSlack bytes). `count` >= `limit` bytes may be looked at: with a few dozen beyond
// `limit`, whole blocks are read even for a short run.
TextScan ScanText(const unsigned char* bytes, std::size_t count, std::size_t limit, bool killCR,
                  bool killSpaces, int& pending, unsigned char* out);

// FilterText for any run.
std::size_t FilterRun(const unsigned char* bytes, std::size_t count, bool killCR, bool killSpaces,
                      int& pending, unsigned char* out);

// Runs up to this long that no filter changes are copied without a call.
constexpr std::size_t kShortPlainRun = 16;

// Applies Kill CR and Kill spaces to `count` bytes in order and appends what reaches the file to
// `out`, which must have room for `count` + kFilterSlack bytes. `pending` is the held-back
// white-space byte (-1 for none) before and after, as the byte-at-a-time writer keeps it. Returns
// the number of bytes put into `out`.
inline std::size_t FilterText(const unsigned char* bytes, std::size_t count, bool killCR,
                              bool killSpaces, int& pending, unsigned char* out)
{
    if (count - 1 < kShortPlainRun) {
        // The short run between two tags, a word or a value, most often has no byte the filters
        // act on (none up to 0x20): it follows the held-back byte, which it lets out.
        const std::size_t held = killSpaces && pending >= 0 ? 1 : 0;
        std::size_t i = 0;
        for (; i < count && bytes[i] > 0x20; ++i) out[held + i] = bytes[i];
        if (i == count) {
            if (held != 0) {
                out[0] = static_cast<unsigned char>(pending);
                pending = -1;
            }
            return held + count;
        }
    }
    return FilterRun(bytes, count, killCR, killSpaces, pending, out);
}

#endif  // VELLUMIX_ENGINE_TEXT_SCAN_H
