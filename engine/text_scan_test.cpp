// The plain-text kernels against the byte-at-a-time rules they stand for, on random texts of
// every length around the block sizes, made mostly of the bytes the filters care about.

#include "engine/text_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/tag_syntax.h"

namespace {

using enginetest::FilterSlowly;

std::string RandomText(std::mt19937& random, std::size_t size)
{
    static const char kAlphabet[] = "ab<-\r\r\r\n\n \t  \x01\x20\x21\xff";
    std::string text;
    // Runs of one kind, so that long runs of CR and of spaces occur as well as single bytes.
    while (text.size() < size) {
        const char c = kAlphabet[random() % (sizeof kAlphabet - 1)];
        text.append(1 + random() % (random() % 4 == 0 ? 9 : 2), c);
    }
    text.resize(size);
    return text;
}

struct Flags {
    bool m_killCR;
    bool m_killSpaces;
};

const Flags kAllFlags[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// The line breaks a scan counted are those of `taken`, the text it read.
void ExpectCounted(const std::string& taken, const TextScan& scan, const std::string& where)
{
    std::int64_t feeds = 0;
    for (const char c : taken) feeds += c == '\n';
    const std::size_t last = taken.find_last_of("\r\n");
    EXPECT_EQ(scan.m_lineFeeds, feeds) << where;
    EXPECT_EQ(scan.m_afterBreak,
              last == std::string::npos ? taken.size() + 1 : taken.size() - last - 1)
        << where;
}

// FilterText of `text`, with `start` held back before it under Kill spaces, against the byte
// rules: the same bytes and the same byte held back after.
::testing::AssertionResult FiltersAsTheByteRules(const std::string& text, const Flags& f, int start)
{
    int slowPending = f.m_killSpaces ? start : -1;
    const std::string expected = FilterSlowly(text, f.m_killCR, f.m_killSpaces, slowPending);
    int pending = f.m_killSpaces ? start : -1;
    std::vector<unsigned char> out(text.size() + kFilterSlack);
    const std::size_t length =
        FilterText(reinterpret_cast<const unsigned char*>(text.data()), text.size(), f.m_killCR,
                   f.m_killSpaces, pending, out.data());
    const std::string got(out.begin(), out.begin() + static_cast<long>(length));
    if (got != expected) {
        return ::testing::AssertionFailure() << "wrote [" << got << "], not [" << expected << "]";
    }
    if (pending != slowPending) {
        return ::testing::AssertionFailure()
               << "held back " << pending << " after, not " << slowPending;
    }
    return ::testing::AssertionSuccess();
}

// What `scanner` wrote into `out`: `expected`, with `pending` held back after, when it was given
// `out` (`writes`); else nothing.
::testing::AssertionResult WroteAsExpected(const CTextScanner& scanner,
                                           const std::vector<unsigned char>& out, bool writes,
                                           const std::string& expected, int pending)
{
    const std::size_t written = scanner.Result().m_written;
    if (!writes) {
        if (written == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "wrote " << written << " bytes without an output";
    }
    const std::string got(out.begin(), out.begin() + static_cast<long>(written));
    if (got != expected) {
        return ::testing::AssertionFailure() << "wrote [" << got << "], not [" << expected << "]";
    }
    if (scanner.Pending() != pending) {
        return ::testing::AssertionFailure()
               << "held back " << scanner.Pending() << " after, not " << pending;
    }
    return ::testing::AssertionSuccess();
}

// Each test below runs once for every way of classifying a block this machine has.
class TextScanKernel : public ::testing::TestWithParam<TextKernel> {
protected:
    void SetUp() override
    {
        if (!TextKernelSupported(GetParam())) GTEST_SKIP() << "not on this processor";
        UseTextKernel(GetParam());
    }
    void TearDown() override { UseTextKernel(m_chosen); }

private:
    TextKernel m_chosen = CurrentTextKernel();
};

std::string KernelName(const ::testing::TestParamInfo<TextKernel>& info)
{
    switch (info.param) {
        case TextKernel::kBytes:
            return "Bytes";
        case TextKernel::kSse2:
            return "Sse2";
        case TextKernel::kAvx2:
            return "Avx2";
        case TextKernel::kAvx512:
            return "Avx512";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(AllKernels, TextScanKernel,
                         ::testing::Values(TextKernel::kBytes, TextKernel::kSse2, TextKernel::kAvx2,
                                           TextKernel::kAvx512),
                         KernelName);

TEST_P(TextScanKernel, TheClassifierTakenForALoopGivesTheKernelsMasks)
{
    // Every class at both ends of the block and of its halves, and bytes on either side of 0x20.
    const std::string classes =
        "<\r\n \t\x01"
        "a\x21\x7f\x80\xff<<\r\r\n";
    unsigned char block[kTextBlockReach];
    for (std::size_t i = 0; i < sizeof block; ++i) {
        block[i] = static_cast<unsigned char>(classes[(i * 7 + i / 16) % classes.size()]);
    }
    block[0] = block[31] = block[63] = '<';
    block[32] = ' ';
    UseTextKernel(TextKernel::kBytes);
    const TextBlockMasks expected = ClassifyTextBlock(block);
    UseTextKernel(GetParam());
    const TextBlockMasks masks = CurrentTextBlockClassifier()(block);
    EXPECT_EQ(masks.m_space, expected.m_space);
    EXPECT_EQ(masks.m_cr, expected.m_cr);
    EXPECT_EQ(masks.m_lf, expected.m_lf);
    EXPECT_EQ(masks.m_tag, expected.m_tag);
    EXPECT_EQ(expected.m_tag & (1ull | 1ull << 31 | 1ull << 63), 1ull | 1ull << 31 | 1ull << 63);
    EXPECT_NE(expected.m_cr, 0u);
    EXPECT_NE(expected.m_lf, 0u);
    EXPECT_NE(expected.m_space & 1ull << 32, 0u);
}

TEST(TextScan, TheKernelChosenAtStartIsTheWidestSupported)
{
    const TextKernel chosen = CurrentTextKernel();
    EXPECT_TRUE(TextKernelSupported(chosen));
    EXPECT_TRUE(TextKernelSupported(TextKernel::kBytes));
    const TextKernel widest = TextKernelSupported(TextKernel::kAvx512) ? TextKernel::kAvx512
                              : TextKernelSupported(TextKernel::kAvx2) ? TextKernel::kAvx2
                              : TextKernelSupported(TextKernel::kSse2) ? TextKernel::kSse2
                                                                       : TextKernel::kBytes;
    EXPECT_EQ(chosen, widest);
}

TEST_P(TextScanKernel, FilterTextGivesWhatTheByteRulesGive)
{
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = round < 300 ? static_cast<std::size_t>(round) : random() % 700;
        const std::string text = RandomText(random, size);
        for (const Flags& f : kAllFlags) {
            const int start = random() % 3 == 0 ? ' ' : (random() % 2 == 0 ? '\n' : -1);
            ASSERT_TRUE(FiltersAsTheByteRules(text, f, start))
                << "round " << round << " killCR " << f.m_killCR << " killSpaces " << f.m_killSpaces
                << " pending " << start;
        }
    }
}

TEST(TextScan, ShortRunsGiveWhatTheByteRulesGive)
{
    // Around the length up to which a run the filters leave alone is copied as it is, and runs
    // that hold a byte the filters act on at either end, or only at their last byte.
    const std::string plain = "abcdefghijklmnopqrstuvwxyz<>\x7f\xff!";
    std::vector<std::string> texts;
    for (std::size_t length = 1; length <= kShortPlainRun + 2; ++length) {
        const std::string run = plain.substr(0, length);
        texts.push_back(run);
        for (const char c : {' ', '\r', '\n', '\0', '\x01', '\x20'}) {
            texts.push_back(run + c);
            texts.push_back(c + run);
            texts.push_back(run.substr(0, length / 2) + c + run.substr(length / 2));
        }
    }
    for (const std::string& text : texts) {
        for (const Flags& f : kAllFlags) {
            for (const int start : {-1, int{' '}, int{'\n'}, int{'\r'}}) {
                EXPECT_TRUE(FiltersAsTheByteRules(text, f, start))
                    << "[" << text << "] " << f.m_killCR << f.m_killSpaces << " " << start;
            }
        }
    }
}

TEST_P(TextScanKernel, ScanTextStopsAtATagAndAgreesWithTheByteRules)
{
    std::mt19937 random(17);
    for (int round = 0; round < 4000; ++round) {
        const std::size_t size = round < 400 ? static_cast<std::size_t>(round) : random() % 900;
        const std::string text = RandomText(random, size);
        // Looked at: all of it; taken at most: `limit`, sometimes less than all.
        const std::size_t limit = random() % 2 == 0 ? size : random() % (size + 1);
        std::size_t run = text.find('<');
        if (run == std::string::npos || run > limit) run = limit;
        const std::string taken = text.substr(0, run);
        for (const Flags& f : kAllFlags) {
            const int start = random() % 3 == 0 ? ' ' : -1;
            int slowPending = f.m_killSpaces ? start : -1;
            const std::string expected =
                FilterSlowly(taken, f.m_killCR, f.m_killSpaces, slowPending);
            int pending = f.m_killSpaces ? start : -1;
            std::vector<unsigned char> out(limit + kFilterSlack);
            const TextScan scan =
                ScanText(reinterpret_cast<const unsigned char*>(text.data()), text.size(), limit,
                         f.m_killCR, f.m_killSpaces, pending, out.data());
            const std::string where = "round " + std::to_string(round);
            ASSERT_EQ(scan.m_read, run) << where;
            ASSERT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(scan.m_written)),
                      expected)
                << where;
            ASSERT_EQ(pending, slowPending) << where;
            ExpectCounted(taken, scan, where);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The scanner read on through some tags and stopped at another: what it read, wrote and counted
// is what the byte rules give for the text up to that tag, whichever block the tags fall in.
TEST_P(TextScanKernel, ScannerReadsOnThroughTheTagsItIsToldToTake)
{
    std::mt19937 random(23);
    for (int round = 0; round < 4000; ++round) {
        const std::size_t size = round < 400 ? static_cast<std::size_t>(round) : random() % 1200;
        const std::string text = RandomText(random, size);
        const std::size_t limit = random() % 3 != 0 ? size : random() % (size + 1);
        // Each '<' is taken as text with a chance that differs from round to round; the first
        // one refused (before the limit) ends the scan there.
        const unsigned takeOneIn = 1 + round % 8;
        std::vector<bool> takes(size);
        std::size_t stop = limit;
        for (std::size_t i = 0; i < size; ++i) {
            takes[i] = random() % takeOneIn != 0;
            if (text[i] == '<' && !takes[i] && i < stop) stop = i;
        }
        const std::string taken = text.substr(0, stop);
        for (const Flags& f : kAllFlags) {
            const bool writes = random() % 4 != 0;
            const int start = random() % 3 == 0 ? ' ' : -1;
            int slowPending = f.m_killSpaces ? start : -1;
            const std::string expected =
                FilterSlowly(taken, f.m_killCR, f.m_killSpaces, slowPending);
            std::vector<unsigned char> out(limit + kFilterSlack);
            CTextScanner scanner(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                 limit, f.m_killCR, f.m_killSpaces, f.m_killSpaces ? start : -1,
                                 writes ? out.data() : nullptr);
            std::size_t at = 0;
            std::size_t given = 0;  // '<' bytes handed out, each in order and once
            const std::string where = "round " + std::to_string(round);
            while (scanner.NextTag(at)) {
                ASSERT_LT(at, limit) << where;
                ASSERT_EQ(text[at], '<') << where;
                ASSERT_EQ(at, text.find('<', given)) << where;
                given = at + 1;
                if (!takes[at]) {
                    scanner.StopAt(at);
                    break;
                }
            }
            ASSERT_GE(text.find('<', given), stop) << where;
            const TextScan scan = scanner.Result();
            ASSERT_EQ(scan.m_read, stop) << where;
            ASSERT_TRUE(WroteAsExpected(scanner, out, writes, expected, slowPending)) << where;
            ExpectCounted(taken, scan, where);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TextScan, CountBreaksCountsLineFeedsAndFindsTheLastBreak)
{
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t size = round < 200 ? static_cast<std::size_t>(round) : random() % 300;
        std::string text(size, 'x');
        for (char& c : text) {
            const auto r = random() % 40;
            c = r == 0 ? '\n' : (r == 1 ? '\r' : 'x');
        }
        std::int64_t feeds = 0;
        std::size_t after = 0;
        CountBreaks(reinterpret_cast<const unsigned char*>(text.data()), text.size(), feeds, after);
        std::int64_t expectedFeeds = 0;
        for (const char c : text) expectedFeeds += c == '\n';
        const std::size_t last = text.find_last_of("\r\n");
        const std::size_t expectedAfter =
            last == std::string::npos ? text.size() + 1 : text.size() - last - 1;
        ASSERT_EQ(feeds, expectedFeeds) << "round " << round;
        ASSERT_EQ(after, expectedAfter) << "round " << round;
    }
}

}  // namespace

// The word classes of a block, from the scanner at a '<' in it: random bytes of every value at
// every place, the block last in the text (padded with NUL bytes past its end) or not, the first
// block (classified when the scanner starts) or a later one.
TEST_P(TextScanKernel, BlockMasksMarkWordEndsAndPlainWordBytes)
{
    std::mt19937 random(23);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t block = round % 2 == 0 ? 0 : 64;
        const std::size_t count = block + 1 + random() % (round % 3 == 0 ? 64 : 160);
        std::string text(count, 'a');
        for (std::size_t i = 0; i < count; ++i) {
            // Every byte value, with the bytes the classes turn on more often.
            const char kDense[] = "#/!<#/ \"'(),=>[]{}\t\r\n";
            text[i] = random() % 2 == 0 ? static_cast<char>((round * 64 + i) % 256)
                                        : kDense[random() % (sizeof kDense - 1)];
            if (text[i] == '<') text[i] = '#';
        }
        const std::size_t at = block + random() % std::min<std::size_t>(64, count - block);
        text[at] = '<';
        CTextScanner scanner(reinterpret_cast<const unsigned char*>(text.data()), count, count,
                             false, false, -1, nullptr);
        std::size_t found = 0;
        ASSERT_TRUE(scanner.NextTag(found));
        ASSERT_EQ(found, at);
        ASSERT_EQ(scanner.BlockStart(), block);
        std::uint64_t wordEnds = 0;
        std::uint64_t plainWords = 0;
        const auto byteAt = [&](std::size_t i) {
            return i < count ? static_cast<unsigned char>(text[i]) : static_cast<unsigned char>(0);
        };
        for (std::size_t k = 0; k < 64; ++k) {
            const unsigned char b = byteAt(block + k);
            const bool directiveEnd = b == '/' && (k == 63 || byteAt(block + k + 1) == '#');
            if (EndsBareWord(b)) wordEnds |= std::uint64_t{1} << k;
            if (b > 0x20 && !EndsBareWord(b) && b != '#' && b != '!' && !directiveEnd) {
                plainWords |= std::uint64_t{1} << k;
            }
        }
        ASSERT_EQ(scanner.BlockWordEnds(), wordEnds) << "round " << round;
        ASSERT_EQ(scanner.BlockPlainWords(), plainWords) << "round " << round;
        EXPECT_EQ(scanner.TakeBlockTags(), 0u) << "round " << round;  // the one '<' is given
    }
}

// Blocks whose '<' all begin plain words are read as text once asked for, when they end within
// the reach: NextTag gives the '<' of every other block, and the counts, output and held-back
// byte are those of the whole text, for runs short and long (which the scanner reads in two
// ways) and every setting of the filters.
TEST_P(TextScanKernel, BlocksOfPlainTagsAreReadAsText)
{
    static const char* const kPieces[] = {
        "<p>", "<td class=x>", "</b>", "<#x>", "</#", "<!x>",           "ab", "\r\n", " ",
        "<",   "<<i>",         "\r\r", "   ",  "\t",  "<abcdefghijklm>"};
    std::mt19937 random(29);
    for (int round = 0; round < 1200; ++round) {
        std::string text;
        // Mostly runs of plain tags, so that long stretches of blocks are read as text.
        const bool plain = round % 2 == 0;
        const std::size_t size = 64 + random() % (round % 4 < 2 ? 400 : 1400);
        while (text.size() < size) {
            const std::size_t piece = random() % std::size(kPieces);
            if (plain && (piece == 3 || piece == 4 || piece == 5 || piece == 9 || piece == 10)) {
                continue;
            }
            text += kPieces[piece];
        }
        if (round % 3 == 0) text.resize(text.size() / 64 * 64);  // the last block ends the text
        const std::size_t count = text.size();
        const std::size_t reach = random() % 2 == 0 ? count : random() % (count + 1);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        // The '<' expected: those of the first block and of the blocks that do not qualify.
        std::vector<std::size_t> expected;
        for (std::size_t block = 0; block < count; block += 64) {
            std::uint64_t tags = 0;
            TextWordMasks words{0, 0};
            for (std::size_t k = 0; k < 64; ++k) {
                const std::size_t i = block + k;
                const unsigned char b = i < count ? bytes[i] : 0;
                const unsigned char next = i + 1 < count ? bytes[i + 1] : 0;
                if (i < count && b == '<') tags |= std::uint64_t{1} << k;
                if (EndsBareWord(b)) words.m_wordEnd |= std::uint64_t{1} << k;
                if (b > 0x20 && !EndsBareWord(b) && b != '#' && b != '!' &&
                    !(b == '/' && (k == 63 || next == '#'))) {
                    words.m_plainWord |= std::uint64_t{1} << k;
                }
            }
            const bool asText =
                block > 0 && tags != 0 && block + 64 <= reach && TagsBeginPlainWords(tags, words);
            for (std::size_t k = 0; k < 64 && !asText; ++k) {
                if (tags >> k & 1) expected.push_back(block + k);
            }
        }
        const Flags& f = kAllFlags[random() % std::size(kAllFlags)];
        const bool writes = random() % 4 != 0;
        const int start = f.m_killSpaces && random() % 3 == 0 ? ' ' : -1;
        int slowPending = start;
        const std::string filtered = FilterSlowly(text, f.m_killCR, f.m_killSpaces, slowPending);
        std::vector<unsigned char> out(count + kFilterSlack);
        CTextScanner scanner(bytes, count, count, f.m_killCR, f.m_killSpaces, start,
                             writes ? out.data() : nullptr);
        if (reach > 0) scanner.ReadPlainTagsAsText(reach);
        std::vector<std::size_t> given;
        std::size_t at = 0;
        while (scanner.NextTag(at)) given.push_back(at);
        const std::string where = "round " + std::to_string(round);
        ASSERT_EQ(given, expected) << where;
        const TextScan scan = scanner.Result();
        ExpectCounted(text, scan, where);
        ASSERT_EQ(scan.m_read, count) << where;
        ASSERT_TRUE(WroteAsExpected(scanner, out, writes, filtered, slowPending)) << where;
    }
}
