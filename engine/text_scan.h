// Plain-text kernels of the engine: line counting and the Kill CR and Kill spaces filters over a
// whole run of bytes at once, sixteen or sixty-four bytes a step. Each gives exactly what the
// byte-at-a-time rules give; the engine decides when a run may take this way.
#ifndef VELLUMIX_ENGINE_TEXT_SCAN_H
#define VELLUMIX_ENGINE_TEXT_SCAN_H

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

// Reads `bytes` up to the first '<' (left unread), or `limit` bytes when there is none before,
// counting line breaks and filtering as FilterText does into `out` (room for `limit` +
// kFilterSlack bytes). `count` >= `limit` bytes may be looked at: with a few dozen beyond
// `limit`, whole blocks are read even for a short run.
TextScan ScanText(const unsigned char* bytes, std::size_t count, std::size_t limit, bool killCR,
                  bool killSpaces, int& pending, unsigned char* out);

// Applies Kill CR and Kill spaces to `count` bytes in order and appends what reaches the file to
// `out`, which must have room for `count` + kFilterSlack bytes. `pending` is the held-back
// white-space byte (-1 for none) before and after, as the byte-at-a-time writer keeps it. Returns
// the number of bytes put into `out`.
std::size_t FilterText(const unsigned char* bytes, std::size_t count, bool killCR, bool killSpaces,
                       int& pending, unsigned char* out);

#endif  // VELLUMIX_ENGINE_TEXT_SCAN_H
