// Tag tokenizer: reads one token of a tag (bare word, quoted or bracketed value, "=" or ">") as
// its value and its raw text, running tags nested inside it with their output captured.

#include "engine/preprocessor.h"

#include <string>

#include "engine/input_stack.h"
#include "services/file_io.h"

namespace {

enum class TokenMode { Between, Delimited, Bare };

// The closing character of a delimited token opened by `c`, or 0 when `c` opens none.
char ClosingCharOf(unsigned char c)
{
    switch (c) {
        case '"':
            return '"';
        case '\'':
            return '\'';
        case '(':
            return ')';
        case '{':
            return '}';
        case '[':
            return ']';
        default:
            return 0;
    }
}

// NUL and "\t\r\n \"'<>{}[]()=,".
bool EndsBareWord(unsigned char c)
{
    switch (c) {
        case '\0':
        case '\t':
        case '\r':
        case '\n':
        case ' ':
        case '"':
        case '\'':
        case '<':
        case '>':
        case '{':
        case '}':
        case '[':
        case ']':
        case '(':
        case ')':
        case '=':
        case ',':
            return true;
        default:
            return false;
    }
}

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

    // The first token, as ReadTagToken reads it, when it ends inside these bytes and holds no
    // nested tag; otherwise nothing is taken and the byte-at-a-time way reads the tag.
    std::size_t i = 1;
    while (i < count && bytes[i] <= 0x20) ++i;  // white space before the token: raw text only
    if (i >= count) return false;
    const std::size_t first = i;
    std::size_t valueBegin = first;
    std::size_t valueEnd = 0;
    std::size_t end = 0;  // one past the token's last byte
    int pushback = -1;
    const unsigned char b = bytes[first];
    const char closing = ClosingCharOf(b);
    if (b == '<') return false;  // a nested tag
    if (closing != 0) {
        valueBegin = first + 1;
        i = valueBegin;
        while (i < count && bytes[i] != static_cast<unsigned char>(closing) && bytes[i] != '\0') {
            if (bytes[i] == '<') return false;
            ++i;
        }
        if (i >= count) return false;
        valueEnd = i;
        end = i + 1;
    } else if (b == '=' || b == '>') {
        valueEnd = first + 1;
        end = first + 1;
    } else {
        i = first + 1;
        while (i < count && !EndsBareWord(bytes[i])) ++i;
        if (i >= count) return false;
        valueEnd = i;
        end = i;
        pushback = bytes[i];
    }
    std::string& value = m_tagValue;
    std::string& raw = m_tagRaw;
    value.assign(reinterpret_cast<const char*>(bytes) + valueBegin, valueEnd - valueBegin);
    raw.assign(reinterpret_cast<const char*>(bytes) + 1, end - 1);
    const std::size_t taken = pushback >= 0 ? end + 1 : end;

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
