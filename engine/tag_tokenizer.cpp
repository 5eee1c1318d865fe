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
        if (top->m_file == nullptr) return false;
        bytes = top->m_file->Buffered(count);
    } else {
        if (top->m_pos >= static_cast<std::int64_t>(top->m_value.size())) return false;
        bytes = reinterpret_cast<const unsigned char*>(top->m_value.data()) + top->m_pos;
        count = top->m_value.size() - static_cast<std::size_t>(top->m_pos);
    }
    const TextEncoding src = isFile ? top->m_srcEncoding : TextEncoding::Win1251;
    const TextEncoding dst = isFile ? top->m_dstEncoding : TextEncoding::Win1251;
    if (count < 2 || ConvertChar(bytes[0], src, dst) != '<') return false;

    // The first token, as ReadTagToken reads it, when it ends inside these bytes and holds no
    // nested tag; otherwise nothing is taken and the byte-at-a-time way reads the tag.
    std::string& value = m_tagValue;
    std::string& raw = m_tagRaw;
    value.clear();
    raw.clear();
    TokenMode mode = TokenMode::Between;
    char closing = 0;
    int pushback = -1;
    std::size_t i = 1;
    for (bool done = false; !done; ++i) {
        if (i >= count) return false;
        const unsigned char byte = ConvertChar(bytes[i], src, dst);
        const char ch = static_cast<char>(byte);
        if (byte == '<' && mode != TokenMode::Bare) return false;  // a nested tag
        switch (mode) {
            case TokenMode::Between:
                raw += ch;
                if (byte <= 0x20) break;
                if ((closing = ClosingCharOf(byte)) != 0) {
                    mode = TokenMode::Delimited;
                } else if (byte == '=' || byte == '>') {
                    value.assign(1, ch);
                    done = true;
                } else {
                    value += ch;
                    mode = TokenMode::Bare;
                }
                break;
            case TokenMode::Bare:
                if (EndsBareWord(byte)) {
                    pushback = byte;
                    done = true;
                    break;
                }
                value += ch;
                raw += ch;
                break;
            case TokenMode::Delimited:
                raw += ch;
                if (ch == closing || byte == '\0') {
                    done = true;
                } else {
                    value += ch;
                }
                break;
        }
    }

    // The bytes are taken as ReadChar would have handed them out: the '<', then the token.
    if (isFile) {
        const bool movesProgress = MovesProgress(*top);
        CountFileBytes(*top, bytes, 1, movesProgress);
        BeginTag();
        CountFileBytes(*top, bytes + 1, i - 1, movesProgress);
        top->m_file->SkipBuffered(i);
    } else {
        top->m_pos += 1;
        BeginTag();
        top->m_pos += static_cast<std::int64_t>(i - 1);
    }
    if (pushback >= 0) UnreadChar(pushback);
    RouteToken(value, raw);
    EndTag();
    return true;
}
