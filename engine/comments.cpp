// Comment pass-through: copies an HTML comment, nested ones included, to the output without
// executing the tags inside it, counting the nesting in m_commentDepth for Kill comments.

#include "engine/preprocessor.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "services/names.h"

namespace {

constexpr char kCommentClose[] = "-->";
constexpr std::size_t kCommentCloseLength = sizeof(kCommentClose) - 1;

// How the text of a comment begins for the html-aware Kill comments: conditional comments, which
// browsers read as mark-up, are kept.
enum class CommentStart { Undecided, Kept, Dropped };

CommentStart ClassifyCommentStart(std::string_view text, bool complete)
{
    static constexpr std::string_view kKeptStarts[] = {"[if", "<![endif]"};
    bool couldGrow = false;
    for (const std::string_view start : kKeptStarts) {
        const std::size_t common = std::min(start.size(), text.size());
        if (!NamesEqual(text.substr(0, common), start.substr(0, common))) continue;
        if (common == start.size()) return CommentStart::Kept;
        couldGrow = true;
    }
    return couldGrow && !complete ? CommentStart::Undecided : CommentStart::Dropped;
}

// How many of `count` bytes of comment text come before the next '<', up to and with the "-->"
// that ends the comment (`closed` then set); `matcher` counts the bytes of "-->" met so far.
std::size_t PassCommentText(const unsigned char* bytes, std::size_t count, std::size_t& matcher,
                            bool& closed)
{
    std::size_t taken = 0;
    while (taken < count && bytes[taken] != '<') {
        const unsigned char b = bytes[taken++];
        if (b != static_cast<unsigned char>(kCommentClose[matcher])) {
            matcher = 0;
        } else if (++matcher == kCommentCloseLength) {
            closed = true;
            break;
        }
    }
    return taken;
}

}  // namespace

void CPreprocessor::PassComment(std::string& raw)
{
    if (m_commentDepth == 0) TakeTagPlace(m_commentPlace);
    // Html-aware Kill comments: an outermost comment is held back until its first characters
    // tell whether it is kept; inside a raw-text element "<!--" is no comment at all.
    const bool classify = m_filters.m_htmlAware && m_filters.m_killComments &&
                          m_commentDepth == 0 && m_capture == nullptr && !IsSuppressed();
    if (!classify) {
        PassCommentBody(raw, nullptr);
        return;
    }
    if (m_html.IsInRawText()) {
        m_commentKept = true;
        PassCommentBody(raw, nullptr);
        if (m_commentDepth == 0) m_commentKept = false;
        return;
    }
    std::string held;
    const std::size_t opener = 1 + raw.size();  // "<" and the raw text of "!--"
    PassCommentBody(raw, &held);
    if (m_capture == &held) {
        // Still undecided when the comment ended (or the input did).
        m_capture = nullptr;
        const std::string_view text = std::string_view(held).substr(std::min(opener, held.size()));
        if (ClassifyCommentStart(text, true) == CommentStart::Kept) {
            m_commentKept = true;
            WriteBytes(reinterpret_cast<const unsigned char*>(held.data()), held.size());
        }
    }
    if (m_commentDepth == 0) m_commentKept = false;
}

void CPreprocessor::PassCommentBody(std::string& raw, std::string* held)
{
    ++m_commentDepth;
    if (held != nullptr) m_capture = held;
    WriteChar('<');
    if (m_failed) return;
    WriteText(raw);
    if (m_failed) return;
    const std::size_t opener = 1 + raw.size();  // "<" and the raw text of "!--"
    raw.clear();

    // A nested comment is passed through by this same loop: the closing matcher of each enclosing
    // comment waits on this stack and takes up where it was once the nested one has closed.
    std::vector<unsigned char> enclosing;
    std::size_t matcher = 0;
    std::string token;
    while (!m_atEnd && !m_failed) {
        if (held != nullptr && m_capture == held && held->size() > opener) {
            const CommentStart start =
                ClassifyCommentStart(std::string_view(*held).substr(opener), false);
            if (start != CommentStart::Undecided) {
                m_capture = nullptr;
                m_commentKept = start == CommentStart::Kept;
                if (m_commentKept) {
                    WriteBytes(reinterpret_cast<const unsigned char*>(held->data()), held->size());
                }
                if (m_failed) return;
            }
        }
        const bool dropped = IsCommentTextDropped();
        if (dropped || IsCommentTextWrittenAsRun()) {
            // Dropped bytes only move the reader and the closing matcher; written ones go to the
            // writer as one run, no longer than the output queue takes without a write to the
            // system (so that a failing write is met where the byte-at-a-time copy meets it).
            // Taken in bulk up to the next '<' or the end of the comment, from what the top
            // source has ready.
            std::size_t count = 0;
            const unsigned char* bytes = ReadyBytes(*m_inputs, count);
            if (!dropped) count = std::min(count, QueueRunRoom());
            bool closed = false;
            const std::size_t taken = PassCommentText(bytes, count, matcher, closed);
            if (taken > 0) {
                if (!dropped) WriteRunToFile(bytes, taken);
                TakeReadyBytes(*m_inputs, bytes, taken);
            }
            if (closed) {
                --m_commentDepth;
                if (enclosing.empty()) return;
                matcher = enclosing.back();
                enclosing.pop_back();
                continue;
            }
            if (taken > 0) continue;
        }
        const int c = ReadChar();
        if (m_atEnd || m_failed) return;
        if (c == '<') {
            m_tokenInComment = true;  // a tag nested in this token is carried out: say so
            ReadTagToken(token, raw);
            m_tokenInComment = false;
            if (m_failed) return;
            // HTML comments do not nest: html-aware, the first "-->" ends the comment.
            const bool nested = !m_filters.m_htmlAware && NamesEqual(token, "!--");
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
