// HTML scanner: a small state machine over the written bytes that knows tags, comments and the
// contents of the elements whose white space the html-aware filters keep.

#include "engine/html_scanner.h"

#include <cstring>

namespace {

// Follows written HTML one byte at a time, so that the filters can ask after each byte whether
// white space must be kept. Feed moves the state machine; a tag's name gathers in m_name, and
// EndTag acts on it at the closing '>'. A pre element only raises a depth count, as it may hold
// mark-up, while script, style and textarea switch to the raw states, which are left only at the
// matching end tag. IsPreserving and IsInRawText just read the state that the last Feed left.
bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
// Bytes that end a tag's name.
bool EndsName(unsigned char c) { return IsSpace(c) || c == '/' || c == '>'; }

}  // namespace

// Tags inside a pre element are not preserved, so "<pre><b  class=x>" can still lose its double
// space. The remaining states, comments included, depend on whether a pre is open.
bool CHtmlScanner::IsPreserving() const
{
    switch (m_state) {
        case State::RawText:
        case State::RawLess:
        case State::RawEndName:
            return true;
        case State::TagName:
        case State::EndTagName:
        case State::InTag:
            return false;
        default:
            return m_preDepth > 0;
    }
}

bool CHtmlScanner::IsInRawText() const { return m_raw != RawKind::None; }

// The names must be lower case, since Feed lowers each byte before comparing it with them.
const char* CHtmlScanner::RawName() const
{
    switch (m_raw) {
        case RawKind::Script:
            return "script";
        case RawKind::Style:
            return "style";
        case RawKind::Textarea:
            return "textarea";
        case RawKind::None:
            break;
    }
    return "";
}

void CHtmlScanner::StartName(unsigned char c)
{
    m_nameLength = 0;
    AddToName(c);
}

// A tenth byte sets the length to 10, and it stays there however long the name gets, so m_name is
// never written past its end.
void CHtmlScanner::AddToName(unsigned char c)
{
    if (m_nameLength < kNameRoom) {
        m_name[m_nameLength++] = static_cast<char>(Lower(c));
        m_name[m_nameLength] = '\0';
    } else {
        m_nameLength = kNameRoom + 1;  // no name we track is this long
    }
}

void CHtmlScanner::EndTag()
{
    m_state = State::Text;
    if (m_nameLength > kNameRoom) return;
    const bool isPre = std::strcmp(m_name, "pre") == 0;
    if (m_isEndTag) {
        // A stray "</pre>" at depth 0 is ignored, so the count never goes negative.
        if (isPre && m_preDepth > 0) --m_preDepth;
        return;
    }
    if (isPre) {
        ++m_preDepth;
    } else if (std::strcmp(m_name, "script") == 0) {
        m_raw = RawKind::Script;
    } else if (std::strcmp(m_name, "style") == 0) {
        m_raw = RawKind::Style;
    } else if (std::strcmp(m_name, "textarea") == 0) {
        m_raw = RawKind::Textarea;
    }
    if (m_raw != RawKind::None) m_state = State::RawText;
}

void CHtmlScanner::Feed(unsigned char c)
{
    switch (m_state) {
        case State::Text:
            if (c == '<') m_state = State::TagOpen;
            return;
        case State::TagOpen:
            m_isEndTag = false;
            m_quote = 0;
            if (c == '/') {
                m_state = State::EndTagOpen;
            } else if (c == '!') {
                m_state = State::Bang;
            } else if (c == '?') {
                m_state = State::Declaration;
            } else if (IsLetter(c)) {
                StartName(c);
                m_state = State::TagName;
            } else {
                // After "<<" the second '<' may itself open a tag, so the state stays here.
                m_state = c == '<' ? State::TagOpen : State::Text;  // "a < b" is text
            }
            return;
        case State::EndTagOpen:
            m_isEndTag = true;
            if (IsLetter(c)) {
                StartName(c);
                m_state = State::EndTagName;
            } else {
                m_state = c == '>' ? State::Text : State::Declaration;
            }
            return;
        case State::TagName:
        case State::EndTagName:
            if (c == '>') {
                EndTag();
            } else if (EndsName(c)) {
                m_state = State::InTag;
            } else {
                AddToName(c);
            }
            return;
        case State::InTag:
            // A '>' inside quotes does not end the tag, as in title='a > b', and only the same
            // kind of quote closes the value.
            if (m_quote != 0) {
                if (c == m_quote) m_quote = 0;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
            } else if (c == '>') {
                EndTag();
            }
            return;
        case State::Bang:
            m_state = c == '-' ? State::BangDash : c == '>' ? State::Text : State::Declaration;
            return;
        case State::BangDash:
            // The dashes of the opener do not count towards the closer: "<!---->" is closed by its
            // own last two.
            m_dashes = 0;
            m_state = c == '-' ? State::Comment : c == '>' ? State::Text : State::Declaration;
            return;
        case State::Comment:
            if (c == '>' && m_dashes >= 2) {
                m_state = State::Text;
            } else {
                m_dashes = c == '-' ? m_dashes + 1 : 0;
            }
            return;
        case State::Declaration:
            if (c == '>') m_state = State::Text;
            return;
        case State::RawText:
            if (c == '<') m_state = State::RawLess;
            return;
        case State::RawLess:
            m_matched = 0;
            m_state = c == '/' ? State::RawEndName : c == '<' ? State::RawLess : State::RawText;
            return;
        case State::RawEndName: {
            const char* name = RawName();
            if (name[m_matched] != '\0') {
                if (Lower(c) == static_cast<unsigned char>(name[m_matched])) {
                    ++m_matched;
                } else {
                    // A '<' that breaks the match may begin the real end tag: in "</scr</script>"
                    // matching starts over at the second '<'.
                    m_state = c == '<' ? State::RawLess : State::RawText;
                }
                return;
            }
            // The whole name has matched, but it must also end here: in "</scripts>" the extra 's'
            // sends the scanner back to raw text.
            if (!EndsName(c)) {
                m_state = c == '<' ? State::RawLess : State::RawText;
                return;
            }
            // The element's end tag: its contents are over.
            m_raw = RawKind::None;
            // For "</script >" the '>' comes later and calls EndTag. With the start tag's flag and
            // name still in place, that call would open the raw text again.
            m_isEndTag = true;
            m_nameLength = 0;
            m_name[0] = '\0';
            if (c == '>') {
                m_state = State::Text;
            } else {
                m_state = State::InTag;
                m_quote = 0;
            }
            return;
        }
    }
}
