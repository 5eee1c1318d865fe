// Tag tokenizer: reads one token of a tag (bare word, quoted or bracketed value, "=" or ">") as
// its value and its raw text, running tags nested inside it with their output captured.

#include "engine/preprocessor.h"

#include <string>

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
