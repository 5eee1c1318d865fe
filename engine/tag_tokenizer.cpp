// Tag tokenizer: reads one token of a tag (bare word, quoted or bracketed value, "=" or ">") as
// its value and its raw text, running tags nested inside it with their output captured.

#include "engine/preprocessor.h"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/input_stack.h"
#include "engine/tag_syntax.h"
#include "engine/text_scan.h"
#include "services/file_io.h"

namespace {

enum class TokenMode { Between, Delimited, Bare };

}  // namespace

void CPreprocessor::RunNestedTag(std::string& value, std::string& raw)
{
    if (m_tagDepth >= kMaxTagDepth) {
        ReportError("Too deep nesting of tags inside tag parameters: more than %i levels",
                    kMaxTagDepth);
        return;
    }
    std::string* saved = m_capture;
    std::string captured;
    m_capture = &captured;
    ++m_tagDepth;
    ProcessTag();
    --m_tagDepth;
    m_capture = saved;
    if (m_failed) return;
    value += captured;
    raw += captured;
}

void CPreprocessor::ReadTagToken(std::string& value, std::string& raw)
{
    if (m_failed) return;
    if (ReadReadyToken(value, raw)) return;
    TokenMode mode = TokenMode::Between;
    char closing = 0;
    for (;;) {
        // `raw` holds every byte of `value` (a marker only replaces it): one test bounds both.
        if (static_cast<std::int64_t>(raw.size()) > m_limits.m_maxTokenBytes) [[unlikely]] {
            ReportError("Too long token: more than %lli bytes",
                        static_cast<long long>(m_limits.m_maxTokenBytes));
            return;
        }
        const int c = ReadChar();
        if (m_atEnd) return;
        const auto byte = static_cast<unsigned char>(c);
        const char ch = static_cast<char>(byte);
        switch (mode) {
            case TokenMode::Between:
                if (byte <= 0x20) {
                    raw += ch;
                } else if ((closing = ClosingCharOf(byte)) != 0) {
                    raw += ch;
                    mode = TokenMode::Delimited;
                } else if (byte == '=' || byte == '>') {
                    value.assign(1, ch);
                    raw += ch;
                    return;
                } else if (byte == '<') {
                    RunNestedTag(value, raw);
                    if (m_failed) return;
                } else {
                    value += ch;
                    raw += ch;
                    mode = TokenMode::Bare;
                }
                break;
            case TokenMode::Bare:
                if (EndsBareWord(byte)) {
                    UnreadChar(byte);
                    return;
                }
                value += ch;
                raw += ch;
                break;
            case TokenMode::Delimited:
                if (ch == closing || byte == '\0') {
                    raw += ch;
                    return;
                }
                if (byte == '<') {
                    RunNestedTag(value, raw);
                    if (m_failed) return;
                } else {
                    value += ch;
                    raw += ch;
                }
                break;
        }
    }
}

// Where a token lies in the bytes ReadTagToken would read it from, as it reads it. Offsets count
// from the first of those bytes.
struct TokenSpan {
    std::size_t m_valueBegin = 0;
    std::size_t m_valueEnd = 0;
    std::size_t m_end = 0;    // one past the token's raw text
    std::size_t m_taken = 0;  // bytes ReadTagToken reads: m_end, and the byte that ended a word
    int m_pushback = -1;      // that byte, given back, or -1
};

namespace {

// The bytes read from: `first` (a byte given back by UnreadChar) when `kGivenBack`, then `bytes`.
template <bool kGivenBack>
struct TokenBytes {
    unsigned char m_first;
    const unsigned char* m_bytes;
    unsigned char operator[](std::size_t i) const
    {
        if constexpr (kGivenBack) return i == 0 ? m_first : m_bytes[i - 1];
        return m_bytes[i];
    }
};

// The token that begins at `from` of the `count` bytes of `at`. False when it does not end
// within them or holds a nested tag.
template <bool kGivenBack>
bool FindToken(TokenBytes<kGivenBack> at, std::size_t count, std::size_t from, TokenSpan& span)
{
    std::size_t i = from;
    while (i < count && at[i] <= 0x20) ++i;  // white space before the token: raw text only
    if (i >= count) return false;
    const std::size_t first = i;
    const unsigned char b = at[first];
    const char closing = ClosingCharOf(b);
    if (b == '<') return false;  // a nested tag
    span.m_valueBegin = first;
    span.m_pushback = -1;
    if (closing != 0) {
        span.m_valueBegin = first + 1;
        i = span.m_valueBegin;
        while (i < count && at[i] != static_cast<unsigned char>(closing) && at[i] != '\0') {
            if (at[i] == '<') return false;
            ++i;
        }
        if (i >= count) return false;
        span.m_valueEnd = i;
        span.m_end = i + 1;
    } else if (b == '=' || b == '>') {
        span.m_valueEnd = first + 1;
        span.m_end = first + 1;
    } else {
        i = first + 1;
        while (i < count && !EndsBareWord(at[i])) ++i;
        if (i >= count) return false;
        span.m_valueEnd = i;
        span.m_end = i;
        span.m_pushback = at[i];
    }
    span.m_taken = span.m_pushback >= 0 ? span.m_end + 1 : span.m_end;
    return true;
}

// The first token of the tag at `bytes` (its '<' first).
bool FindTokenSpan(const unsigned char* bytes, std::size_t count, TokenSpan& span)
{
    return FindToken(TokenBytes<false>{0, bytes}, count, 1, span);
}

// Bytes [begin, end) of `at` appended to `text`.
template <bool kGivenBack>
void AppendTokenBytes(std::string& text, TokenBytes<kGivenBack> at, std::size_t begin,
                      std::size_t end)
{
    if (begin >= end) return;
    if constexpr (kGivenBack) {
        if (begin == 0) {
            text += static_cast<char>(at.m_first);
            ++begin;
        }
        if (begin < end) {
            text.append(reinterpret_cast<const char*>(at.m_bytes) + begin - 1, end - begin);
        }
    } else {
        text.append(reinterpret_cast<const char*>(at.m_bytes) + begin, end - begin);
    }
}

// Fewer bytes than this are counted one by one: the bulk count costs more to set up.
constexpr std::size_t kFewBytes = 32;

// The token at the start of `at`'s `count` bytes, when it stands whole in them and its raw text
// keeps within `room` bytes.
template <bool kGivenBack>
bool FindReadyToken(TokenBytes<kGivenBack> at, std::size_t count, std::int64_t room,
                    TokenSpan& span)
{
    return FindToken(at, count, 0, span) && static_cast<std::int64_t>(span.m_end) <= room;
}

// The token at `span` appended to `value` and `raw` as ReadTagToken appends it.
template <bool kGivenBack>
void AppendToken(TokenBytes<kGivenBack> at, const TokenSpan& span, std::string& value,
                 std::string& raw)
{
    if (span.m_pushback < 0 && span.m_valueEnd == span.m_end) {
        value.assign(1, static_cast<char>(at[span.m_valueBegin]));  // '=' or '>'
    } else {
        AppendTokenBytes(value, at, span.m_valueBegin, span.m_valueEnd);
    }
    AppendTokenBytes(raw, at, 0, span.m_end);
}

// The value of the token at `span` where it stands; false when it begins with the byte given
// back, which stands nowhere.
template <bool kGivenBack>
bool ViewToken(TokenBytes<kGivenBack> at, const TokenSpan& span, std::string_view& value)
{
    static const char kMarkers[] = "=>";
    if (span.m_pushback < 0 && span.m_valueEnd == span.m_end) {
        value = std::string_view(at[span.m_valueBegin] == '=' ? kMarkers : kMarkers + 1, 1);
        return true;
    }
    std::size_t begin = span.m_valueBegin;
    if constexpr (kGivenBack) {
        if (begin == 0) return false;
        --begin;
    }
    value = std::string_view(reinterpret_cast<const char*>(at.m_bytes) + begin,
                             span.m_valueEnd - span.m_valueBegin);
    return true;
}

}  // namespace

const unsigned char* CPreprocessor::ReadyBytes(const CMacroNode& top, std::size_t& count) const
{
    count = 0;
    if (top.m_kind == NodeKind::SourceFile) {
        if (top.m_file == nullptr || top.m_srcEncoding != top.m_dstEncoding) return nullptr;
        return top.m_file->Buffered(count);
    }
    if (top.m_pos >= static_cast<std::int64_t>(top.m_value.size())) return nullptr;
    count = top.m_value.size() - static_cast<std::size_t>(top.m_pos);
    return reinterpret_cast<const unsigned char*>(top.m_value.data()) + top.m_pos;
}

void CPreprocessor::TakeReadyBytes(CMacroNode& top, const unsigned char* bytes, std::size_t count)
{
    if (top.m_kind == NodeKind::SourceFile) {
        const bool movesProgress = MovesProgress(top);
        if (count <= kFewBytes) {
            // The line breaks of a few bytes, as CountBreaks counts them.
            std::int64_t lineFeeds = 0;
            std::size_t afterBreak = count + 1;
            for (std::size_t i = 0; i < count; ++i) {
                if (bytes[i] > '\r') continue;
                if (bytes[i] == '\n') ++lineFeeds;
                if (bytes[i] == '\n' || bytes[i] == '\r') afterBreak = count - i - 1;
            }
            AdvanceFile(top, count, lineFeeds, afterBreak, movesProgress);
        } else {
            CountFileBytes(top, bytes, count, movesProgress);
        }
        top.m_file->SkipBuffered(count);
    } else {
        top.m_pos += static_cast<std::int64_t>(count);  // text sources keep no line or column
    }
}

template <class TakeFn>
bool CPreprocessor::ReadReady(std::int64_t rawBefore, TakeFn take)
{
    CMacroNode* top = m_inputs;
    if (top == nullptr) return false;  // ReadChar reports the end of the input
    // ReadTagToken fails once the raw text has passed the limit: within it, it cannot.
    const std::int64_t room = m_limits.m_maxTokenBytes - rawBefore;
    TokenSpan span;
    if ((m_pushback == '>' || m_pushback == '=') && room >= 1) {
        // A marker given back, most often the '>' that ended the tag's last word: nothing more
        // is looked at.
        span.m_valueBegin = 0;
        span.m_valueEnd = span.m_end = span.m_taken = 1;
        span.m_pushback = -1;
        if (!take(TokenBytes<true>{static_cast<unsigned char>(m_pushback), nullptr}, span)) {
            return false;
        }
        m_pushback = -1;
        return true;
    }
    std::size_t count = 0;
    const unsigned char* bytes = ReadyBytes(*top, count);
    std::size_t taken = 0;
    if (m_pushback >= 0) {
        const TokenBytes<true> at{static_cast<unsigned char>(m_pushback), bytes};
        if (!FindReadyToken(at, count + 1, room, span) || !take(at, span)) return false;
        m_pushback = -1;
        taken = span.m_taken - 1;
    } else {
        const TokenBytes<false> at{0, bytes};
        if (!FindReadyToken(at, count, room, span) || !take(at, span)) return false;
        taken = span.m_taken;
    }
    if (taken > 0) TakeReadyBytes(*top, bytes, taken);
    if (span.m_pushback >= 0) UnreadChar(span.m_pushback);
    return true;
}

bool CPreprocessor::ReadReadyToken(std::string& value, std::string& raw)
{
    return ReadReady(static_cast<std::int64_t>(raw.size()), [&](auto at, const TokenSpan& span) {
        AppendToken(at, span, value, raw);
        return true;
    });
}

bool CPreprocessor::ReadReadyValue(std::string_view& value)
{
    return ReadReady(0, [&](auto at, const TokenSpan& span) { return ViewToken(at, span, value); });
}

std::size_t CPreprocessor::PeekReadyWords(ReadyWord* values, std::size_t max, ReadyWordsEnd& end)
{
    // ReadReadyValue's steps one after another, for the one shape they take here: white space
    // (the byte given back first, if any), a bare word ended by white space or the '>', and so on
    // up to the '>'. A token's raw text begins with the byte that ended the word before it.
    const CMacroNode* top = m_inputs;
    const int given = m_pushback;
    if (top == nullptr || max < 2 || (given > 0x20 && given != '>')) return 0;
    const std::int64_t room = m_limits.m_maxTokenBytes;
    static const char kEnd[] = ">";
    end = ReadyWordsEnd();
    if (given == '>') {
        if (room < 1) return 0;
        values[0] = ReadyWord{kEnd, 1};
        return 1;
    }
    std::size_t count = 0;
    const unsigned char* bytes = ReadyBytes(*top, count);
    // Where the token being read begins, counted from `bytes`: -1 is the byte given back.
    std::int64_t tokenStart = given >= 0 ? -1 : 0;
    std::size_t lastBreak = count;  // none yet
    std::size_t found = 0;
    std::size_t at = 0;
    for (;;) {
        for (; at < count && bytes[at] <= 0x20; ++at) {
            if (bytes[at] == '\n') ++end.m_lineFeeds;
            if (bytes[at] == '\n' || bytes[at] == '\r') lastBreak = at;
        }
        if (at >= count) return 0;
        std::size_t after = at + 1;  // one past the token's raw text
        if (bytes[at] != '>') {
            if (kEndsBareWord[bytes[at]] || found + 2 > max) return 0;
            while (after < count && !kEndsBareWord[bytes[after]]) ++after;
            if (after >= count) return 0;
        }
        if (static_cast<std::int64_t>(after) - tokenStart > room) return 0;
        if (bytes[at] == '>') {
            values[found++] = ReadyWord{kEnd, 1};
        } else {
            values[found++] = ReadyWord{reinterpret_cast<const char*>(bytes) + at, after - at};
            if (bytes[after] == '>') {  // given back, then read as the marker it is
                values[found++] = ReadyWord{kEnd, 1};
                ++after;
            } else if (bytes[after] > 0x20) {
                return 0;  // a quote, a '=', a nested tag: the token-by-token way
            }
        }
        if (values[found - 1].m_data == kEnd) {
            end.m_taken = after;
            end.m_afterBreak = lastBreak < count ? after - lastBreak - 1 : after + 1;
            return found;
        }
        tokenStart = static_cast<std::int64_t>(after);
        at = after;
    }
}

void CPreprocessor::TakeReadyWords(const ReadyWordsEnd& end)
{
    CMacroNode& top = *m_inputs;
    m_pushback = -1;
    if (end.m_taken > 0) TakeCountedBytes(top, end.m_taken, end.m_lineFeeds, end.m_afterBreak);
}

bool CPreprocessor::FitsTokenLimit(const TokenSpan& span) const
{
    // A raw text no longer than the limit passes every test ReadTagToken makes while reading it;
    // a longer one is left to ReadTagToken, which reports it where it passes the limit.
    return static_cast<std::int64_t>(span.m_end - 1) <= m_limits.m_maxTokenBytes;
}

namespace {

// Whether the tag at `at` (`count` bytes at `bytes` to look at) begins with a word right after
// its '<' that begins neither with '#', nor with "/#", nor with '!' (a comment, perhaps): tested
// without a branch, as the first bytes of a page's tags come in no order.
inline bool BeginsPlainWord(const unsigned char* bytes, std::size_t count, std::size_t at)
{
    if (count - at <= 2) return false;
    const unsigned char first = bytes[at + 1];
    return (first > 0x20) & !kEndsBareWord[first] & (first != '#') & (first != '!') &
           !((first == '/') & (bytes[at + 2] == '#'));
}

}  // namespace

bool CPreprocessor::IsWrittenBackName(std::string_view value)
{
    // What RouteToken writes back unchanged, with no warning and no error possible on the way
    // but a failed write (which the caller's room for the bytes rules out).
    if (value.empty() || value[0] == '#' ||
        (value[0] == '/' && value.size() > 1 && value[1] == '#')) {
        return false;
    }
    if (value == "!--" || FindMacro(value) != nullptr) return false;
    return m_inDefine || m_inputs->m_params == nullptr || m_inputs->FindParam(value) == nullptr;
}

std::size_t CPreprocessor::PlainTagLength(const unsigned char* bytes, std::size_t count)
{
    if (m_tokenInComment) return 0;
    if (count > 2 && bytes[1] > 0x20 && !kEndsBareWord[bytes[1]]) {
        // The usual tag, a word right after the '<' (<p>, </td>, <a href=...>): a word holds no
        // NUL, and the byte that ends it is read with it. A directive's is never written back.
        if (bytes[1] == '#') return 0;
        std::size_t end = 2;
        while (end < count && !kEndsBareWord[bytes[end]]) ++end;
        if (end >= count || static_cast<std::int64_t>(end - 1) > m_limits.m_maxTokenBytes) {
            return 0;
        }
        const std::string_view value(reinterpret_cast<const char*>(bytes) + 1, end - 1);
        if (!IsWrittenBackName(value)) return 0;
        return bytes[end] == '<' ? end : end + 1;
    }
    TokenSpan span;
    if (!FindTokenSpan(bytes, count, span) || !FitsTokenLimit(span)) return 0;
    const std::string_view value(reinterpret_cast<const char*>(bytes) + span.m_valueBegin,
                                 span.m_valueEnd - span.m_valueBegin);
    if (!IsWrittenBackName(value)) return 0;
    if (std::memchr(bytes + 1, '\0', span.m_end - 1) != nullptr) return 0;  // WriteText stops there
    // The byte that ended a word comes next anyway: as text, unless it begins another tag.
    return span.m_pushback == '<' ? span.m_end : span.m_taken;
}

std::size_t CPreprocessor::ParamReferenceLength(const CMacroNode& top, const unsigned char* bytes,
                                                std::size_t count, int& param)
{
    // RouteToken's tests before it expands a parameter, for a first token ended by the '>'.
    TokenSpan span;
    if (!FindTokenSpan(bytes, count, span) || !FitsTokenLimit(span) || span.m_pushback != '>') {
        return 0;
    }
    const std::string_view value(reinterpret_cast<const char*>(bytes) + span.m_valueBegin,
                                 span.m_valueEnd - span.m_valueBegin);
    if (NamesEqual(value, "!--")) return 0;
    const CMacroNode* entry = FindMacro(value);
    if (entry != nullptr && IsConditionalKind(entry->m_kind)) return 0;
    int place = 0;
    for (const CNamedValue* node = top.m_params; node != nullptr; node = node->m_next, ++place) {
        if (NamesEqual(node->m_name, value)) {
            param = place;
            return span.m_taken;
        }
    }
    return 0;
}

std::size_t CPreprocessor::SuppressedTagLength(const unsigned char* bytes, std::size_t count)
{
    // In a skipped branch RouteToken passes comments and runs conditional tags; it writes every
    // other tag back, which drops it, warning about none. Conditional entries are built in, and
    // each of their names begins with "#" or "/#": a tag named so is left to the dispatcher.
    if (m_tokenInComment) return 0;
    if (count > 2) {
        const unsigned char first = bytes[1];
        if (first == '#' || (first == '/' && bytes[2] == '#')) return 0;
        // A first token that is a word: the tag is dropped, and so is the text after it up to
        // the next '<', where the word has ended at the latest.
        const bool word =
            first > 0x20 && !kEndsBareWord[first] && ClosingCharOf(first) == 0 && first != '!';
        const void* next = word ? std::memchr(bytes + 1, '<', count - 1) : nullptr;
        if (next != nullptr) {
            const auto length =
                static_cast<std::size_t>(static_cast<const unsigned char*>(next) - bytes);
            if (static_cast<std::int64_t>(length - 1) <= m_limits.m_maxTokenBytes) return length;
        }
    }
    TokenSpan span;
    if (!FindTokenSpan(bytes, count, span) || !FitsTokenLimit(span)) return 0;
    const std::string_view value(reinterpret_cast<const char*>(bytes) + span.m_valueBegin,
                                 span.m_valueEnd - span.m_valueBegin);
    if (value == "!--" || value.starts_with('#') || value.starts_with("/#")) return 0;
    // The byte that ended a word is dropped as text, unless it begins another tag.
    return span.m_pushback == '<' ? span.m_end : span.m_taken;
}

// Flattened, as PlainTextLength is: the tag tests are inlined, met once per tag of the page.
__attribute__((flatten)) CPreprocessor::PlainStop CPreprocessor::SkipPlainTags(
    CTextScanner& scanner, const unsigned char* bytes, std::size_t count, std::size_t reach)
{
    if (m_indexedHead != m_macros) IndexMacros();  // as FindMacro would
    std::size_t at = 0;
    if (m_macroIndex.MayHoldOtherNames() || m_tokenInComment ||
        (!m_inDefine && m_inputs->m_params != nullptr) || m_limits.m_maxTokenBytes < 64) {
        while (scanner.NextTag(at)) {
            const std::size_t tag = PlainTagLength(bytes + at, count - at);
            if (tag != 0 && tag <= reach - at) continue;  // text, read on in the same block
            scanner.StopAt(at);
            return tag == 0 ? PlainStop::Tag : PlainStop::Reach;
        }
        return PlainStop::Limit;
    }
    // Only directives in the table, and no parameters: a word that begins with neither '#' nor
    // "/#" names nothing, so the tag it begins is text when the word ends before the bytes do.
    // A block whose tags all begin so, with words that end in it well within the reach, is text
    // as a whole, as its word classes tell; the tags of any other block are gone through one by
    // one ('#' begins most tags that are more than text).
    if (reach > 0) scanner.ReadPlainTagsAsText(reach);
    while (scanner.NextTag(at)) {
        const std::size_t block = scanner.BlockStart();
        std::uint64_t tags = scanner.TakeBlockTags();
        if (count - at > 2 && bytes[at + 1] != '#' && block + 64 <= reach &&
            scanner.BlockTagsBeginPlainWords(tags | std::uint64_t{1} << (at - block))) {
            continue;
        }
        for (;;) {
            std::size_t tag = 0;
            if (BeginsPlainWord(bytes, count, at)) {
                std::size_t end = at + 2;
                while (end < count && !kEndsBareWord[bytes[end]]) ++end;
                if (end < count &&
                    static_cast<std::int64_t>(end - at - 1) <= m_limits.m_maxTokenBytes) {
                    tag = bytes[end] == '<' ? end - at : end - at + 1;
                }
            } else {
                tag = PlainTagLength(bytes + at, count - at);
            }
            if (tag == 0 || tag > reach - at) {
                scanner.StopAt(at);
                return tag == 0 ? PlainStop::Tag : PlainStop::Reach;
            }
            if (tags == 0) break;  // text, read on in the same block
            at = block + static_cast<std::size_t>(std::countr_zero(tags));
            tags &= tags - 1;
        }
    }
    return PlainStop::Limit;
}

__attribute__((flatten)) std::size_t CPreprocessor::PlainTextLength(const unsigned char* bytes,
                                                                    std::size_t count)
{
    std::size_t at = 0;
    for (;;) {
        const void* tag = std::memchr(bytes + at, '<', count - at);
        if (tag == nullptr) return count;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(tag) - bytes);
        if (PlainTagLength(bytes + at, count - at) == 0) return at;
        ++at;  // written back: its bytes are text, read on after its '<'
    }
}

bool CPreprocessor::RunBufferedTag()
{
    CMacroNode* top = m_inputs;
    if (m_failed || m_pushback >= 0 || top == nullptr) return false;
    const bool isFile = top->m_kind == NodeKind::SourceFile;
    std::size_t count = 0;
    const unsigned char* bytes = nullptr;
    if (isFile) {
        // A file read with conversion takes the byte-at-a-time way.
        if (top->m_file == nullptr || top->m_srcEncoding != top->m_dstEncoding) return false;
        bytes = top->m_file->Buffered(count);
    } else {
        if (top->m_pos >= static_cast<std::int64_t>(top->m_value.size())) return false;
        bytes = reinterpret_cast<const unsigned char*>(top->m_value.data()) + top->m_pos;
        count = top->m_value.size() - static_cast<std::size_t>(top->m_pos);
    }
    if (count < 2 || bytes[0] != '<') return false;
    // One compare turns away most tags that are not conditional ones ('#' and '/' pass it, and
    // also '\'' and '+').
    if ((bytes[1] | 0x0C) == '/' && MayBeConditionalTag(bytes, count) &&
        RunBufferedConditional(*top, bytes, count)) {
        return true;
    }

    // The first token, as ReadTagToken reads it, when it ends inside these bytes and holds no
    // nested tag; otherwise nothing is taken and the byte-at-a-time way reads the tag.
    TokenSpan span;
    if (!FindTokenSpan(bytes, count, span) || !FitsTokenLimit(span)) return false;
    std::string& value = m_tagValue;
    std::string& raw = m_tagRaw;
    value.assign(reinterpret_cast<const char*>(bytes) + span.m_valueBegin,
                 span.m_valueEnd - span.m_valueBegin);
    raw.assign(reinterpret_cast<const char*>(bytes) + 1, span.m_end - 1);
    const std::size_t taken = span.m_taken;
    const int pushback = span.m_pushback;

    // The bytes are taken as ReadChar would have handed them out: the '<', then the token.
    if (isFile) {
        const bool movesProgress = MovesProgress(*top);
        ++top->m_pos;
        CountFileByte(*top, '<', movesProgress);
        BeginTag();
        for (std::size_t k = 1; k < taken; ++k) {
            ++top->m_pos;
            CountFileByte(*top, bytes[k], movesProgress);
        }
        top->m_file->SkipBuffered(taken);
    } else {
        top->m_pos += 1;
        BeginTag();
        top->m_pos += static_cast<std::int64_t>(taken - 1);
    }
    if (pushback >= 0) UnreadChar(pushback);
    RouteToken(value, raw);
    EndTag();
    return true;
}
