// The classic error report, made from a diagnostic value.
#include "engine/diagnostic.h"

#include <string>

namespace {

// The text of `name` up to its first NUL byte: the report shows names as C strings.
std::string AsShown(const std::string& name) { return std::string(name.c_str()); }

}  // namespace

const InputFrame* Diagnostic::NearestFile() const
{
    for (const InputFrame& frame : m_stack) {
        if (frame.m_kind == InputKind::File) return &frame;
    }
    return nullptr;
}

std::string FormatClassic(const Diagnostic& diag)
{
    std::string text =
        diag.m_severity == Severity::Warning ? "Warning detected.\r\n" : "Error detected.\r\n";
    if (!diag.m_stack.empty()) {
        const InputFrame& top = diag.m_stack.front();
        if (top.m_kind != InputKind::File) text += "Macros: " + AsShown(top.m_name) + "\r\n";
        const InputFrame* file = diag.NearestFile();
        if (file != nullptr) {
            text += "File: " + AsShown(file->m_name) + "\r\nLine: " + std::to_string(file->m_line) +
                    "; Column: " + std::to_string(file->m_column) + "\r\n";
        } else {
            text += "File: ?\r\nLine: 0; Column: 0\r\n";
        }
    }
    return text + diag.m_message;
}
