// Comment pass-through: copies an HTML comment, nested ones included, to the output without
// executing the tags inside it, counting the nesting in m_commentDepth for Kill comments.

#include "engine/preprocessor.h"

#include <string>
#include <vector>

#include "services/names.h"

namespace {

constexpr char kCommentClose[] = "-->";
constexpr std::size_t kCommentCloseLength = sizeof(kCommentClose) - 1;

}  // namespace

void CPreprocessor::PassComment(std::string& raw)
{
    if (m_commentDepth == 0) m_commentFrames = TagFrames();
    ++m_commentDepth;
    WriteChar('<');
    if (m_failed) return;
    WriteText(raw);
    if (m_failed) return;
    raw.clear();

    // A nested comment is passed through by this same loop: the closing matcher of each enclosing
    // comment waits on this stack and takes up where it was once the nested one has closed.
    std::vector<unsigned char> enclosing;
    std::size_t matcher = 0;
    std::string token;
    while (!m_atEnd && !m_failed) {
        const int c = ReadChar();
        if (m_atEnd || m_failed) return;
        if (c == '<') {
            m_tokenInComment = true;  // a tag nested in this token is carried out: say so
            ReadTagToken(token, raw);
            m_tokenInComment = false;
            if (m_failed) return;
            const bool nested = NamesEqual(token, "!--");
            if (nested) {
                enclosing.push_back(static_cast<unsigned char>(matcher));
                matcher = 0;
                ++m_commentDepth;
            }
            WriteChar('<');
            if (m_failed) return;
            WriteText(raw);
            if (m_failed) return;
            raw.clear();
            token.clear();
            continue;
        }
        WriteChar(c);
        if (m_failed) return;
        if (c != kCommentClose[matcher]) {
            matcher = 0;
            continue;
        }
        if (++matcher < kCommentCloseLength) continue;
        --m_commentDepth;
        if (enclosing.empty()) return;
        matcher = enclosing.back();
        enclosing.pop_back();
    }
}
