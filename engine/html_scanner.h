// HTML scanner for the html-aware output filters: follows the bytes written to the destination far
// enough to know when they are the contents of <pre>, <textarea>, <script> or <style>, where Kill
// spaces and Kill CR leave white space alone. Element names are matched in any letter case.
#ifndef VELLUMIX_ENGINE_HTML_SCANNER_H
#define VELLUMIX_ENGINE_HTML_SCANNER_H

#include <cstddef>

class CHtmlScanner {
public:
    // Takes the next byte written. Afterwards IsPreserving tells whether it was element content
    // to keep as it stands.
    void Feed(unsigned char c);
    // True inside the contents of <pre>, <textarea>, <script> or <style> (tags between them
    // excepted for <pre>, which may hold mark-up).
    bool IsPreserving() const;
    // True inside <textarea>, <script> or <style>, whose contents hold no mark-up: a "<!--" there
    // opens no comment.
    bool IsInRawText() const;
    void Reset() { *this = CHtmlScanner(); }

private:
    enum class State : int {
        Text = 0,         // between tags
        TagOpen = 1,      // after '<'
        TagName = 2,      // in the name of a start tag
        EndTagOpen = 3,   // after "</"
        EndTagName = 4,   // in the name of an end tag
        InTag = 5,        // after the name, up to '>'
        Bang = 6,         // after "<!"
        BangDash = 7,     // after "<!-"
        Comment = 8,      // after "<!--", up to "-->"
        Declaration = 9,  // <!DOCTYPE ...>, <?...?> and the like, up to '>'
        RawText = 10,     // contents of a raw-text element
        RawLess = 11,     // raw text after '<'
        RawEndName = 12,  // raw text after "</", matching the element's name
    };
    enum class RawKind : int { None = 0, Script = 1, Style = 2, Textarea = 3 };

    static constexpr std::size_t kNameRoom = 9;  // longer names are of no element we track

    void StartName(unsigned char c);
    void AddToName(unsigned char c);
    void EndTag();  // the '>' of a start or end tag
    const char* RawName() const;

    State m_state = State::Text;
    RawKind m_raw = RawKind::None;    // the raw-text element whose contents these are
    int m_preDepth = 0;               // <pre> elements open
    bool m_isEndTag = false;          // the tag being read is an end tag
    unsigned char m_quote = 0;        // the quote an attribute value in the tag is in, or 0
    int m_dashes = 0;                 // '-' just read in a comment
    std::size_t m_matched = 0;        // RawEndName: letters of the element's name matched
    char m_name[kNameRoom + 1] = {};  // the tag's name so far, lower case
    std::size_t m_nameLength = 0;     // kNameRoom + 1 once too long
};

#endif  // VELLUMIX_ENGINE_HTML_SCANNER_H
