// Conditional blocks: the stack of open #ifequ/#ifnequ/#ifdef/#ifndef blocks, #else and the
// closers. The writer and the dispatcher ask IsSuppressed.

#include "engine/preprocessor.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/input_stack.h"
#include "engine/tag_syntax.h"
#include "engine/text_scan.h"
#include "services/file_io.h"
#include "services/names.h"

namespace {

// True when `copy`, a working copy of some entry, has the name, kind and parameter names of
// `entry`: binding it then does what binding a new copy of `entry` does.
bool HasShapeOf(const CMacroNode& copy, const CMacroNode& entry)
{
    if (copy.m_kind != entry.m_kind || copy.m_name != entry.m_name) return false;
    const CNamedValue* a = copy.m_params;
    const CNamedValue* b = entry.m_params;
    for (; a != nullptr && b != nullptr; a = a->m_next, b = b->m_next) {
        if (a->m_name != b->m_name) return false;
    }
    return a == nullptr && b == nullptr;
}

// True when the `size` bytes (1 to 32) at `a` and `b` are the same: compared in a few words, the
// last of them overlapping the one before.
[[gnu::always_inline]] inline bool IsSameShortText(const char* a, const char* b, std::size_t size)
{
    const auto word = [](const char* at, auto& into) { std::memcpy(&into, at, sizeof(into)); };
    if (size >= 8) {
        std::uint64_t a0 = 0, b0 = 0, a1 = 0, b1 = 0;
        for (std::size_t i = 0; i + 16 < size; i += 8) {
            word(a + i, a0);
            word(b + i, b0);
            if (a0 != b0) return false;
        }
        word(a + std::max<std::size_t>(size, 16) - 16, a0);
        word(b + std::max<std::size_t>(size, 16) - 16, b0);
        word(a + size - 8, a1);
        word(b + size - 8, b1);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (size >= 4) {
        std::uint32_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        word(a, a0);
        word(b, b0);
        word(a + size - 4, a1);
        word(b + size - 4, b1);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1];
}

// The line breaks met in a tag's bytes, as CountBreaks counts them.
struct TagBreaks {
    std::int64_t m_lineFeeds = 0;
    std::size_t m_end = 0;  // one past the last CR or LF; 0 for none
    void Note(const unsigned char* bytes, std::size_t i)
    {
        if (bytes[i] == '\n') ++m_lineFeeds;
        if (bytes[i] == '\n' || bytes[i] == '\r') m_end = i + 1;
    }
};

// The token of a tag that begins at `from` of `count` bytes, read as the tokenizer reads it when
// it stands whole there and holds no nested tag: its value, whether it was quoted or bracketed,
// and where the next token begins (the byte that ended a word is read again), its line breaks
// noted in `breaks`. False otherwise.
bool FindBufferedToken(const unsigned char* bytes, std::size_t count, std::size_t from,
                       std::string_view& value, bool& delimited, std::size_t& next,
                       TagBreaks& breaks)
{
    std::size_t i = from;
    for (; i < count && bytes[i] <= 0x20; ++i) {
        if (bytes[i] <= '\r') breaks.Note(bytes, i);
    }
    if (i >= count || bytes[i] == '<') return false;
    const auto* text = reinterpret_cast<const char*>(bytes);
    const unsigned char closing = static_cast<unsigned char>(ClosingCharOf(bytes[i]));
    std::size_t end = i + 1;
    delimited = closing != 0;
    if (delimited) {
        for (; end < count && bytes[end] != closing && bytes[end] != '\0'; ++end) {
            if (bytes[end] == '<') return false;
            if (bytes[end] <= '\r') breaks.Note(bytes, end);
        }
        if (end >= count) return false;
        value = std::string_view(text + i + 1, end - i - 1);
        next = end + 1;
        return true;
    }
    if (bytes[i] != '=' && bytes[i] != '>') {
        while (end < count && !EndsBareWord(bytes[end])) ++end;
        if (end >= count) return false;
    }
    value = std::string_view(text + i, end - i);
    next = end;
    return true;
}

}  // namespace

inline CMacroNode* CPreprocessor::FindRememberedMacro(std::string_view name)
{
    constexpr std::size_t kSlots = sizeof(m_rememberedNames) / sizeof(m_rememberedNames[0]);
    const std::size_t size = name.size();
    if (m_indexedHead != m_macros || size == 0 || size > sizeof(RememberedName::m_bytes)) {
        return FindMacro(name);
    }
    const char* bytes = name.data();
    // The slot from the length, the last byte and the second: "#ifdef", "#ifndef", "#ifequ",
    // "#else", "#endif", "/#endif", "yes" and "no" each have their own.
    const std::size_t slot = (size + static_cast<unsigned char>(bytes[size - 1]) * 2u +
                              static_cast<unsigned char>(bytes[size > 1 ? 1 : 0])) %
                             kSlots;
    RememberedName& remembered = m_rememberedNames[slot];
    const std::uint64_t changes = m_macroIndex.Changes();
    if (remembered.m_changes == changes && remembered.m_size == size &&
        IsSameShortText(remembered.m_bytes, bytes, size)) {
        return remembered.m_entry;
    }
    return RememberMacro(name, remembered);
}

[[gnu::always_inline]] inline void CPreprocessor::WatchBranch()
{
    m_leakLevel = 0;
    if (m_condDepth < 2 || IsSuppressed()) return;
    for (int level = 1; level < m_condDepth; ++level) {
        const CondState state = m_condState[level];
        if (state == CondState::IfInactive || state == CondState::ElseInactive) {
            m_leakLevel = m_condDepth;
            return;
        }
    }
}

inline void CPreprocessor::OpenBlock(bool cond)
{
    m_condState[m_condDepth + 1] = cond ? CondState::IfActive : CondState::IfInactive;
    m_condBranch[m_condDepth + 1].Clear();
    ++m_condDepth;
    WatchBranch();
}

namespace {

// A counter of a source read by itself: a line and a position just stored one at a time are read
// one at a time too, as a load of both together would wait until those stores reach the cache.
[[gnu::always_inline]] inline std::int64_t ReadAlone(const std::int64_t& counter)
{
    std::int64_t value = counter;
#if defined(__GNUC__)
    asm("" : "+r"(value));
#endif
    return value;
}

}  // namespace

[[gnu::always_inline]] inline void CPreprocessor::TakeTopTagPlace(TagPlace& place,
                                                                  std::int64_t tagLine,
                                                                  std::int64_t tagColumn)
{
    // TakeTagPlace with the tag begun in the top source, the nearest file when it is one; the view
    // of the stack made last is tested here, as CurrentStackView tests it first.
    const CMacroNode* top = m_inputs;
    const StackView* view = m_stackView;
    if (view == nullptr || view->m_generation != m_inputGeneration ||
        view->m_topKind != top->m_kind) {
        view = &CurrentStackView();
    }
    if (place.m_frames != nullptr) place.m_frames.reset();
    place.m_view = view;
    place.m_atTag = top->m_kind == NodeKind::SourceFile;
    if (place.m_atTag) {
        place.m_tagLine = tagLine;
        place.m_tagColumn = tagColumn;
        place.m_topLine = ReadAlone(top->m_line);
        place.m_topColumn = ReadAlone(top->m_pos);
    }
}

[[gnu::always_inline]] inline bool CPreprocessor::RunConditionalTag(CMacroNode& top,
                                                                    const ConditionalTag& tag,
                                                                    bool inFile, bool movesProgress)
{
    // Every token's raw text within the limit: the whole tag's is. What the block does, where it
    // does it without an error.
    const std::size_t size = tag.m_size;
    if (static_cast<std::int64_t>(size) > m_limits.m_maxTokenBytes) return false;
    const NodeKind kind = tag.m_kind;
    if (kind == NodeKind::Else) {
        if (m_condDepth == 0) return false;
        const CondState state = m_condState[m_condDepth];
        if (state != CondState::IfActive && state != CondState::IfInactive) return false;
    } else if (kind == NodeKind::EndIf) {
        if (m_condDepth == 0) return false;
    } else if (m_condDepth >= kMaxCondDepth) {
        return false;
    }

    // The bytes are read through the '>' as the general way reads them, and the block's place is
    // the tag's '<' as that way records it (no tag is open around this one).
    const std::int64_t tagLine = ReadAlone(top.m_line);
    const std::int64_t tagColumn = ReadAlone(top.m_pos);
    if (inFile) {
        TakeFileBytes(top, size, tag.m_lineFeeds, tag.m_afterBreak, movesProgress);
    } else {
        TakeCountedBytes(top, size, tag.m_lineFeeds, tag.m_afterBreak);
    }
    if (kind == NodeKind::Else) {
        CondState& state = m_condState[m_condDepth];
        state = state == CondState::IfActive ? CondState::ElseInactive : CondState::ElseActive;
        TakeTopTagPlace(m_condBranch[m_condDepth], tagLine, tagColumn);
        WatchBranch();
    } else if (kind == NodeKind::EndIf) {
        --m_condDepth;  // PopCondition past its test
        WatchBranch();
    } else {
        TakeTopTagPlace(m_condOpened[m_condDepth + 1], tagLine, tagColumn);
        OpenBlock(tag.m_holds);
    }
    return true;
}

CMacroNode* CPreprocessor::RememberMacro(std::string_view name, RememberedName& remembered)
{
    CMacroNode* entry = m_macroIndex.Find(name);
    remembered.m_changes = m_macroIndex.Changes();
    remembered.m_size = name.size();
    std::memcpy(remembered.m_bytes, name.data(), name.size());
    remembered.m_entry = entry;
    return entry;
}

bool CPreprocessor::ReadBufferedConditional(const unsigned char* bytes, std::size_t count,
                                            ConditionalTag& tag)
{
    std::size_t at = 2;
    while (at < count && !EndsBareWord(bytes[at])) ++at;
    if (at >= count) return false;
    const std::string_view name(reinterpret_cast<const char*>(bytes) + 1, at - 1);
    const CMacroNode* entry = FindRememberedMacro(name);
    if (entry == nullptr || !IsConditionalKind(entry->m_kind)) return false;

    // The parameters bound as BindTagParams binds them; any tag it would report an error for is
    // left to it. Only the first two values are used.
    const CNamedValue* const params = entry->m_params;
    const CNamedValue* cursor = params;
    std::string_view values[2];
    const auto bind = [&](const CNamedValue* param, std::string_view value) {
        if (param == params) {
            values[0] = value;
        } else if (param == params->m_next) {
            values[1] = value;
        }
    };
    enum class Phase { Idle, Pending, ValueExpected } phase = Phase::Idle;
    std::string_view pending;
    TagBreaks breaks;
    for (;;) {
        std::string_view value;
        bool delimited = false;
        if (!FindBufferedToken(bytes, count, at, value, delimited, at, breaks)) return false;
        // An empty value, or a quoted one that reads as a marker: the general way.
        if (value.empty() || (delimited && (value[0] == '>' || value[0] == '='))) return false;
        if (value[0] == '>') {
            if (phase == Phase::ValueExpected) return false;
            if (phase == Phase::Pending) {
                if (cursor == nullptr) return false;
                bind(cursor, pending);
            }
            break;
        }
        if (phase == Phase::Idle) {
            pending = value;
            phase = Phase::Pending;
        } else if (phase == Phase::Pending) {
            if (value[0] == '=') {
                phase = Phase::ValueExpected;
                continue;
            }
            if (cursor == nullptr) return false;
            bind(cursor, pending);
            cursor = cursor->m_next;
            pending = value;
        } else {
            const CNamedValue* param = FindNamed(const_cast<CNamedValue*>(params), pending);
            if (param == nullptr) return false;
            bind(param, value);
            cursor = param->m_next;
            phase = Phase::Idle;
        }
    }

    tag.m_kind = entry->m_kind;
    tag.m_holds = false;
    tag.m_size = at;
    tag.m_lineFeeds = breaks.m_lineFeeds;
    tag.m_afterBreak = breaks.m_end != 0 ? at - breaks.m_end : at + 1;
    if (tag.m_kind == NodeKind::Else || tag.m_kind == NodeKind::EndIf) return true;
    if (values[0].empty()) return false;
    if (tag.m_kind == NodeKind::IfEqual || tag.m_kind == NodeKind::IfNotEqual) {
        tag.m_holds = NamesEqual(values[0], values[1]) == (tag.m_kind == NodeKind::IfEqual);
    } else {
        tag.m_holds =
            (FindRememberedMacro(values[0]) != nullptr) == (tag.m_kind == NodeKind::IfDefined);
    }
    return true;
}

namespace {

// The set of CPreprocessor::m_rememberedTags for the tag at `bytes` (5 bytes or more), from the
// bytes after its '<'.
std::size_t RememberedTagSet(const unsigned char* bytes, std::size_t sets)
{
    std::uint32_t head = 0;
    std::memcpy(&head, bytes + 1, sizeof(head));
    return (head * 0x9E3779B1u >> 16) % sets;
}

}  // namespace

[[gnu::always_inline]] inline const CPreprocessor::ConditionalTag*
CPreprocessor::FindRememberedConditional(const unsigned char* bytes, std::size_t count)
{
    // A tag met before with the same bytes, while the macro table is the same, reads the same:
    // the few tags a run of blocks repeats are read once.
    const std::size_t set = RememberedTagSet(bytes, kRememberedTagSets);
    const RememberedTag* ways = &m_rememberedTags[set * 2];
    const bool indexed = m_indexedHead == m_macros;
    const std::uint64_t changes = m_macroIndex.Changes();
    for (int way = 0; way < 2 && indexed; ++way) {
        const RememberedTag& remembered = ways[way];
        const std::size_t size = remembered.m_tag.m_size;
        if (remembered.m_changes == changes && size <= count &&
            IsSameShortText(reinterpret_cast<const char*>(remembered.m_bytes),
                            reinterpret_cast<const char*>(bytes), size)) {
            m_lastTagWay[set] = static_cast<unsigned char>(way);
            return &remembered.m_tag;
        }
    }
    return nullptr;
}

const CPreprocessor::ConditionalTag* CPreprocessor::ReadAndRememberConditional(
    const unsigned char* bytes, std::size_t count, ConditionalTag& read)
{
    if (!ReadBufferedConditional(bytes, count, read)) return nullptr;
    if (read.m_size <= sizeof(RememberedTag::m_bytes)) {
        const std::size_t set = RememberedTagSet(bytes, kRememberedTagSets);
        const unsigned char way = m_lastTagWay[set] ^ 1;
        RememberedTag& remembered = m_rememberedTags[set * 2 + way];
        remembered.m_changes = m_macroIndex.Changes();  // the reading may have indexed
        remembered.m_tag = read;
        std::memcpy(remembered.m_bytes, bytes, read.m_size);
        m_lastTagWay[set] = way;
    }
    return &read;
}

bool CPreprocessor::RunBufferedConditional(CMacroNode& top, const unsigned char* bytes,
                                           std::size_t count)
{
    if (m_inDefine || m_tokenInComment) return false;
    ConditionalTag read;
    const ConditionalTag* tag = FindRememberedConditional(bytes, count);
    if (tag == nullptr) tag = ReadAndRememberConditional(bytes, count, read);
    if (tag == nullptr || !RunConditionalTag(top, *tag, false, false)) return false;
    if (top.m_kind == NodeKind::SourceFile) RunFollowingBlocks(top);
    return true;
}

namespace {

// The most bytes between two conditional tags that RunFollowingBlocks reads itself; longer text
// is left to the main loop and its block scanner.
constexpr std::size_t kShortBranch = 64;
constexpr std::size_t kNotShort = static_cast<std::size_t>(-1);
// What CopyMaskedBranch gives, with nothing read, where the byte loop would find no short branch
// either.
constexpr std::size_t kNoShortBranch = static_cast<std::size_t>(-2);

// Copies the bytes at `bytes` (`size` of them) to `out` up to the first of them that is white
// space, a control byte or '<', and gives their number. Eight bytes a step: up to seven more
// are stored to `out` beyond those.
std::size_t CopyOrdinaryBytes(const unsigned char* bytes, std::size_t size, unsigned char* out)
{
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::size_t n = 0;
    for (; n + 8 <= size; n += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + n, sizeof(word));
        std::memcpy(out + n, &word, sizeof(word));
        // The high bit of each byte below 0x21, and of each '<'; the lowest set bit is exact
        // (a borrow only runs upwards).
        const std::uint64_t tags = word ^ (kOnes * '<');
        const std::uint64_t stops =
            ((word - kOnes * 0x21) & ~word & kHigh) | ((tags - kOnes) & ~tags & kHigh);
        if (stops != 0) return n + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
    }
    for (; n < size && bytes[n] > 0x20 && bytes[n] != '<'; ++n) out[n] = bytes[n];
    return n;
}

}  // namespace

// Tags PlainTagLength took as text, by their bytes from the '<' through the byte that ended their
// name (at most 8): those bytes alone decide, while the macro table and the top source stay.
struct CPreprocessor::WrittenBackTags {
    static constexpr int kTags = 4;
    // An empty slot holds a NUL first byte, which no tag's '<' matches.
    std::uint64_t m_bytes[kTags] = {};
    std::uint64_t m_mask[kTags] = {0xFF, 0xFF, 0xFF, 0xFF};  // the key's bytes in m_bytes
    int m_next = 0;                                          // the slot filled next

    // True when the tag at `bytes` (its '<' first, 8 bytes or more to look at) is one remembered.
    bool Has(const unsigned char* bytes) const
    {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, sizeof(word));
        for (int i = 0; i < kTags; ++i) {
            if (((word ^ m_bytes[i]) & m_mask[i]) == 0) return true;
        }
        return false;
    }
    bool IsEmpty() const { return m_bytes[0] == 0; }  // the slots are filled from the first
    // Remembers the tag at `bytes` (8 bytes or more), taken as text, when its name is a word that
    // ends within its first 8 bytes.
    void Remember(const unsigned char* bytes)
    {
        if (bytes[1] <= 0x20 || EndsBareWord(bytes[1])) return;
        std::size_t end = 2;
        while (end < 8 && !EndsBareWord(bytes[end])) ++end;
        if (end >= 8) return;
        const std::size_t keyBytes = end + 1;
        std::memcpy(&m_bytes[m_next], bytes, sizeof(m_bytes[m_next]));
        m_mask[m_next] =
            keyBytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * keyBytes)) - 1;
        m_next = (m_next + 1) % kTags;
    }
};

[[gnu::always_inline]] inline std::size_t CPreprocessor::CopyLineBreak(CMacroNode& top,
                                                                       const unsigned char* bytes,
                                                                       std::size_t count,
                                                                       bool movesProgress)
{
    // CopyShortBranch for the line break between two blocks' tags, the most common run of all,
    // with the same room asked of the output queue.
    if (count <= 4) return kNotShort;
    const std::size_t lineBreak = bytes[0] == '\n'                       ? 1
                                  : bytes[0] == '\r' && bytes[1] == '\n' ? 2
                                                                         : 0;
    if (lineBreak == 0 || bytes[lineBreak] != '<' || bytes[lineBreak + 1] != '#') return kNotShort;
    std::size_t room = 0;
    unsigned char* out = m_output->QueueSpace(room);
    if (room < kShortBranch + kFilterSlack + 2) return kNotShort;
    const bool keepCR = lineBreak == 2 && !m_filters.m_killCR;
    if (!m_filters.m_killSpaces) {
        if (keepCR) *out++ = '\r';
        *out = '\n';
        m_output->Queued(keepCR ? 2 : 1);
    } else if (m_pendingSpace < 0) {
        m_pendingSpace = keepCR ? '\r' : '\n';
    }
    TakeFileBytes(top, lineBreak, 1, 0, movesProgress);
    return lineBreak;
}

std::size_t CPreprocessor::CopyShortBranch(CMacroNode& top, const unsigned char* bytes,
                                           std::size_t count, WrittenBackTags& writtenBack,
                                           bool movesProgress)
{
    // CopyPlainTextToFile for a short run: the bytes up to the next tag that is more than text,
    // filtered as WriteToFile filters them one by one, into room the output queue has for all of
    // them (and the word stores' slack), so that no write to the system comes on the way.
    // Nothing is read otherwise.
    std::size_t room = 0;
    unsigned char* const space = m_output->QueueSpace(room);
    if (room < kShortBranch + kFilterSlack + 2) return kNotShort;
    const bool killCR = m_filters.m_killCR;
    const bool killSpaces = m_filters.m_killSpaces;
    int pending = m_pendingSpace;
    unsigned char* out = space;
    const std::size_t end = std::min(count, kShortBranch);
    bool hashAhead = false;  // a '#' has been seen at or after the tag being judged
    std::int64_t lineFeeds = 0;
    std::size_t afterBreak = 0;  // index of the byte after the last CR or LF, 0 for none yet
    std::size_t at = 0;
    for (;;) {
        if (at >= end) return kNotShort;
        const unsigned char b = bytes[at];
        if (b == '<') {
            // A directive's name is never written back.
            if (count - at > 2 && bytes[at + 1] == '#') break;
            // Without a '#' ahead the run ends at no conditional tag: not worth reading here.
            if (!hashAhead && std::memchr(bytes + at, '#', end - at) == nullptr) return kNotShort;
            hashAhead = true;
            if (count - at < 8 || !writtenBack.Has(bytes + at)) {
                if (PlainTagLength(bytes + at, count - at) == 0) break;
                if (count - at >= 8) writtenBack.Remember(bytes + at);
            }
        } else if (b <= 0x20) {
            ++at;
            if (b == '\n' || b == '\r') {
                lineFeeds += b == '\n' ? 1 : 0;
                afterBreak = at;
                if (b == '\r' && killCR) continue;
            }
            if (!killSpaces) {
                *out++ = b;
            } else if (pending < 0) {
                pending = b;
            }
            continue;
        }
        // A '<' written back as text, and the ordinary bytes after it.
        if (killSpaces && pending >= 0) {
            *out++ = static_cast<unsigned char>(pending);
            pending = -1;
        }
        *out++ = b;
        ++at;
        const std::size_t run = CopyOrdinaryBytes(bytes + at, end - at, out);
        out += run;
        at += run;
    }
    if (at == 0) return 0;
    m_output->Queued(static_cast<std::size_t>(out - space));
    m_pendingSpace = pending;
    TakeFileBytes(top, at, lineFeeds, afterBreak != 0 ? at - afterBreak : at + 1, movesProgress);
    return at;
}

[[gnu::always_inline]] inline std::size_t CPreprocessor::CopyMaskedBranch(
    CMacroNode& top, const unsigned char* bytes, std::size_t count, WrittenBackTags& writtenBack,
    TextBlockClassifier classify, bool movesProgress)
{
    // CopyShortBranch's byte loop for a branch whose text ends at a directive tag with its '#'
    // among the 64 bytes classified here: the tags before it are judged in the same order, and
    // the text is copied whole where no filter changes it; the same room asked of the queue.
    if (count < kTextBlockReach) return kNotShort;
    std::size_t room = 0;
    unsigned char* const out = m_output->QueueSpace(room);
    if (room < kShortBranch + kFilterSlack + 2) return kNotShort;
    const TextBlockMasks masks = classify(bytes);
    constexpr std::uint64_t kBeforeLast = (std::uint64_t{1} << (kShortBranch - 1)) - 1;
    std::size_t at = kShortBranch;
    // Most often every tag before the directive one is remembered as text: one pass.
    const std::uint64_t first = writtenBack.IsEmpty() ? 0 : masks.m_tag & kBeforeLast;
    for (std::uint64_t tags = first; tags != 0; tags &= tags - 1) {
        const auto tag = static_cast<std::size_t>(std::countr_zero(tags));
        if (bytes[tag + 1] == '#') {
            at = tag;
            break;
        }
        if (!writtenBack.Has(bytes + tag)) break;
    }
    if (at == kShortBranch) {
        for (std::uint64_t tags = masks.m_tag & kBeforeLast; tags != 0; tags &= tags - 1) {
            const auto tag = static_cast<std::size_t>(std::countr_zero(tags));
            if (bytes[tag + 1] == '#') {
                at = tag;
                break;
            }
        }
        if (at == kShortBranch) {
            // Without a '#' up to the byte after the 64th, the byte loop meets no tag it stops
            // at before the text is too long.
            return std::memchr(bytes, '#', kShortBranch + 1) == nullptr ? kNoShortBranch
                                                                        : kNotShort;
        }
        for (std::uint64_t tags = masks.m_tag & ((std::uint64_t{1} << at) - 1); tags != 0;
             tags &= tags - 1) {
            const auto tag = static_cast<std::size_t>(std::countr_zero(tags));
            if (!writtenBack.Has(bytes + tag)) {
                if (PlainTagLength(bytes + tag, count - tag) == 0) {
                    at = tag;
                    break;
                }
                writtenBack.Remember(bytes + tag);
            }
        }
    }
    if (at == 0) return 0;

    const std::uint64_t read = (std::uint64_t{1} << at) - 1;
    const bool killCR = m_filters.m_killCR;
    const bool killSpaces = m_filters.m_killSpaces;
    int pending = m_pendingSpace;
    // The filters change nothing when no CR is dropped and, with Kill spaces, each white-space
    // byte stands alone before a kept byte (and is not first while one is held back): it is held
    // back and let out by the next byte.
    const std::uint64_t spaces = masks.m_space & read;
    bool asItStands = !killCR || (masks.m_cr & read) == 0;
    if (killSpaces) {
        asItStands = asItStands && ((spaces << 1) & ~(read & ~spaces)) == 0 &&
                     ((spaces & 1) == 0 || pending < 0);
    }
    std::size_t written = 0;
    if (asItStands) {
        if (killSpaces && pending >= 0) {
            out[written++] = static_cast<unsigned char>(pending);
            pending = -1;
        }
        std::memcpy(out + written, bytes, kShortBranch);
        written += at;
    } else {
        written = FilterText(bytes, at, killCR, killSpaces, pending, out);
    }
    m_output->Queued(written);
    m_pendingSpace = pending;
    TakeMaskedBreaks(top, masks, at, movesProgress);
    return at;
}

[[gnu::always_inline]] inline std::size_t CPreprocessor::SkipShortBranch(
    CMacroNode& top, const unsigned char* bytes, std::size_t count, TextBlockClassifier classify,
    bool movesProgress)
{
    // SkipSuppressedText for a skipped text within one block: dropped up to the next tag the
    // dispatcher acts on, SuppressedTagLength's way (the bytes of a tag it drops hold no '<' but
    // the one they begin with). Nothing is read otherwise.
    if (count < kTextBlockReach) return kNotShort;
    const TextBlockMasks masks = classify(bytes);
    std::size_t at = kShortBranch;  // the tag acted on
    for (std::uint64_t tags = masks.m_tag; tags != 0; tags &= tags - 1) {
        const auto tag = static_cast<std::size_t>(std::countr_zero(tags));
        const unsigned char first = bytes[tag + 1];
        if (first == '#' || (first == '/' && bytes[tag + 2] == '#')) {
            at = tag;
            break;
        }
        // A tag whose first token is a word is dropped with the text after it up to the next '<'.
        const bool word =
            first > 0x20 && !EndsBareWord(first) && ClosingCharOf(first) == 0 && first != '!';
        if (!word && SuppressedTagLength(bytes + tag, count - tag) == 0) {
            at = tag;
            break;
        }
    }
    if (at == kShortBranch) return kNotShort;
    if (at != 0) TakeMaskedBreaks(top, masks, at, movesProgress);
    return at;
}

inline void CPreprocessor::TakeMaskedBreaks(CMacroNode& top, const TextBlockMasks& masks,
                                            std::size_t count, bool movesProgress)
{
    const std::uint64_t read = (std::uint64_t{1} << count) - 1;
    const std::uint64_t breaks = (masks.m_cr | masks.m_lf) & read;
    if (breaks == 0) {
        TakeFileBytes(top, count, 0, count + 1, movesProgress);
        return;
    }
    const std::size_t afterBreak = count - 64 + static_cast<std::size_t>(std::countl_zero(breaks));
    std::int64_t lineFeeds = 0;
    for (std::uint64_t lf = masks.m_lf & read; lf != 0; lf &= lf - 1) ++lineFeeds;  // a few
    TakeFileBytes(top, count, lineFeeds, afterBreak, movesProgress);
}

void CPreprocessor::RunFollowingBlocks(CMacroNode& top)
{
    // The states in which the main loop, from here to the next conditional tag, would copy or
    // drop the text with CopyPlainText and run the tag with RunBufferedTag: none of them
    // changes on the way but the block's state, which is asked anew each round.
    if (m_capture != nullptr || m_output == nullptr || m_filters.m_htmlAware ||
        m_commentDepth != 0 || m_limits.m_maxTokenBytes < static_cast<std::int64_t>(kShortBranch)) {
        return;
    }
    WrittenBackTags writtenBack;  // the table and the top source stay as they are in the loop
    const bool movesProgress = MovesProgress(top);
    const TextBlockClassifier classify = CurrentTextBlockClassifier();
    for (;;) {
        std::size_t count = 0;
        const unsigned char* bytes = top.m_file->Buffered(count);
        std::size_t taken = 0;
        if (IsSuppressed()) {
            taken = SkipShortBranch(top, bytes, count, classify, movesProgress);
        } else if (m_leakLevel == 0) {
            taken = CopyLineBreak(top, bytes, count, movesProgress);
            if (taken == kNotShort) {
                taken = CopyMaskedBranch(top, bytes, count, writtenBack, classify, movesProgress);
            }
            if (taken == kNotShort) {
                taken = CopyShortBranch(top, bytes, count, writtenBack, movesProgress);
            }
        } else {
            return;  // the text is reported as it is written: the byte-at-a-time way
        }
        if (taken == kNotShort || taken == kNoShortBranch) return;
        bytes += taken;
        count -= taken;
        // A tag remembered is a conditional one: its bytes are tested whole.
        if (count < 5 || bytes[0] != '<') return;
        const ConditionalTag* tag = FindRememberedConditional(bytes, count);
        if (tag == nullptr) {
            if ((bytes[1] | 0x0C) != '/' || !MayBeConditionalTag(bytes, count)) return;
            tag = ReadAndRememberConditional(bytes, count, m_readConditional);
        }
        if (tag == nullptr || !RunConditionalTag(top, *tag, true, movesProgress)) return;
    }
}

void CPreprocessor::PushCondition(bool cond)
{
    if (m_condDepth >= kMaxCondDepth) {
        ReportError("Too many #if's");
        return;
    }
    TakeTagPlace(m_condOpened[m_condDepth + 1]);
    OpenBlock(cond);
}

void CPreprocessor::PopCondition()
{
    if (m_condDepth == 0) {
        ReportError("Unexpected #endif");
        return;
    }
    --m_condDepth;
    WatchBranch();
}

void CPreprocessor::FlipCondition()
{
    if (m_condDepth == 0) {
        ReportError("Unexpected #else");
        return;
    }
    CondState& state = m_condState[m_condDepth];
    if (state != CondState::IfActive && state != CondState::IfInactive) {
        ReportError("Unexpected second #else");
        return;
    }
    state = state == CondState::IfActive ? CondState::ElseInactive : CondState::ElseActive;
    TakeTagPlace(m_condBranch[m_condDepth]);
    WatchBranch();
}

void CPreprocessor::RunConditional(const CMacroNode& entry)
{
    // The working copy of the entry, kept for the next tag of the same entry: binding writes
    // every value anew. Those from m_condCopiesUsed on are free; a tag nested in this one's
    // parameters takes one of them.
    std::size_t found = m_condCopiesUsed;
    while (found < m_condCopies.size() && !HasShapeOf(*m_condCopies[found], entry)) ++found;
    if (found == m_condCopies.size()) {
        // Enough for every conditional entry at a few levels; beyond that the last is replaced.
        constexpr std::size_t kFreeCopies = 24;
        if (found - m_condCopiesUsed >= kFreeCopies) --found;
        if (found == m_condCopies.size()) m_condCopies.emplace_back();
        m_condCopies[found] = std::make_unique<CMacroNode>(entry, nullptr);
    }
    std::swap(m_condCopies[found], m_condCopies[m_condCopiesUsed]);
    CMacroNode& copy = *m_condCopies[m_condCopiesUsed];  // stays put while nested tags add copies
    ++m_condCopiesUsed;
    BindTagParams(&copy);
    if (!m_failed) RunBoundConditional(copy);
    --m_condCopiesUsed;
    // A long value is not held on to until the next tag.
    constexpr std::size_t kKeptValueBytes = 4096;
    for (CNamedValue* param = copy.m_params; param != nullptr; param = param->m_next) {
        if (param->m_value.capacity() > kKeptValueBytes) std::string().swap(param->m_value);
    }
}

void CPreprocessor::RunBoundConditional(const CMacroNode& copy)
{
    static const std::string kEmpty;
    const CNamedValue* first = copy.m_params;
    const std::string& firstValue = first != nullptr ? first->m_value : kEmpty;
    switch (copy.m_kind) {
        case NodeKind::IfEqual:
        case NodeKind::IfNotEqual: {
            if (firstValue.empty()) {
                ReportError("Incorrect using tag #if");
                return;
            }
            const CNamedValue* second = first->m_next;
            const bool equal = NamesEqual(firstValue, second != nullptr ? second->m_value : kEmpty);
            PushCondition(copy.m_kind == NodeKind::IfEqual ? equal : !equal);
            break;
        }
        case NodeKind::IfDefined:
        case NodeKind::IfNotDefined: {
            if (firstValue.empty()) {
                ReportError("Incorrect using tag #if");
                return;
            }
            const bool found = FindMacro(firstValue) != nullptr;
            PushCondition(copy.m_kind == NodeKind::IfDefined ? found : !found);
            break;
        }
        case NodeKind::Else:
            FlipCondition();
            break;
        default:
            PopCondition();
            break;
    }
}

void CPreprocessor::SkipSuppressedText(CMacroNode& top, const unsigned char* bytes,
                                       std::size_t count)
{
    // Nothing of a skipped branch is written: its bytes are only counted, all at once.
    std::size_t done = 0;
    while (done < count) {
        if (bytes[done] == '<') {
            const std::size_t tag = SuppressedTagLength(bytes + done, count - done);
            if (tag == 0) break;
            done += tag;
            continue;
        }
        const void* next = std::memchr(bytes + done, '<', count - done);
        done = next != nullptr
                   ? static_cast<std::size_t>(static_cast<const unsigned char*>(next) - bytes)
                   : count;
    }
    if (done == 0) return;
    // A short skipped text without a line break (the usual branch of a line) is counted without
    // looking for breaks byte by byte.
    constexpr std::size_t kShort = 64;
    if (top.m_kind == NodeKind::SourceFile && done <= kShort &&
        std::memchr(bytes, '\n', done) == nullptr && std::memchr(bytes, '\r', done) == nullptr) {
        TakeCountedBytes(top, done, 0, done + 1);
        return;
    }
    TakeReadyBytes(top, bytes, done);
}
