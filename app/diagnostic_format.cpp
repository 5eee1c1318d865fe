// The gnu form of diagnostics.
#include "app/diagnostic_format.h"

#include <cstddef>
#include <string>
#include <utility>

#include "services/paths.h"

namespace {

// Turns one diagnostic into lines of text: first the message at the nearest file position, then
// notes found by walking the stack from its top, and last the start of the enclosing tag.
// FormatGnu drives a CGnuWriter, which shortens paths, escapes the line and collects the output
// until Take hands it over. Macro and parameter frames have no file position of their own, so
// FileAtOrBelow borrows one from the next file down the stack.
const char* SeverityWord(Severity severity)
{
    return severity == Severity::Warning ? "warning" : "error";
}

class CGnuWriter {
public:
    CGnuWriter(const std::string& page, const std::string& folder) : m_page(page), m_folder(folder)
    {
    }

    // "PATH:LINE:COL: " for `file`, "PAGE: " when there is none.
    std::string Where(const InputFrame* file) const
    {
        if (file == nullptr) return PathBelow(m_folder, m_page) + ": ";
        return PathBelow(m_folder, file->m_name) + ":" + std::to_string(file->m_line) + ":" +
               std::to_string(file->m_column) + ": ";
    }

    void Line(const InputFrame* file, const char* kind, const std::string& text)
    {
        // Escaping covers the finished line before its line end is added, so a line feed inside a
        // name becomes \x0a and one call still gives one line.
        m_out += EscapeControlBytes(Where(file) + kind + ": " + text);
        m_out += '\n';
    }

    std::string Take() { return std::move(m_out); }

private:
    // The writer keeps references, so both strings must outlive it.
    const std::string& m_page;
    const std::string& m_folder;
    std::string m_out;
};

// The first File frame at `from` or below it; null when there is none.
const InputFrame* FileAtOrBelow(const Diagnostic& diag, std::size_t from)
{
    for (std::size_t i = from; i < diag.m_stack.size(); ++i) {
        if (diag.m_stack[i].m_kind == InputKind::File) return &diag.m_stack[i];
    }
    return nullptr;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, 0xe9 would be negative and pass the test for bytes below 0x20. The
        // cast keeps it at 233.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t') {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

std::string FormatGnu(const Diagnostic& diag, const std::string& page, const std::string& folder)
{
    CGnuWriter writer(page, folder);
    std::string message = diag.m_message;
    if (!diag.m_reason.empty()) message += ": " + diag.m_reason;
    writer.Line(diag.NearestFile(), SeverityWord(diag.m_severity), message);
    // The topmost file already gives the position of the main line, so "included from here" starts
    // with the second file frame.
    bool belowFirstFile = false;
    for (std::size_t i = 0; i < diag.m_stack.size(); ++i) {
        const InputFrame& frame = diag.m_stack[i];
        switch (frame.m_kind) {
            case InputKind::File:
                if (belowFirstFile) writer.Line(&frame, "note", "included from here");
                belowFirstFile = true;
                break;
            case InputKind::Macro:
                writer.Line(FileAtOrBelow(diag, i), "note", "in macro '" + frame.m_name + "'");
                break;
            case InputKind::Parameter:
                writer.Line(FileAtOrBelow(diag, i), "note", "in parameter '" + frame.m_name + "'");
                break;
            case InputKind::OpeningFile:
                break;  // the file the message names
        }
    }
    if (!diag.m_tagStart.m_name.empty()) {
        const std::string tag = diag.m_tagName.empty() ? "tag" : "tag '" + diag.m_tagName + "'";
        writer.Line(&diag.m_tagStart, "note", tag + " begins here");
    }
    return writer.Take();
}
