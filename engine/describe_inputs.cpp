// The input stack as a diagnostic value: what an error or a warning was met in, top to bottom,
// and the tag being processed at the time.

#include <string>
#include <utility>

#include "engine/diagnostic.h"
#include "engine/input_stack.h"
#include "engine/preprocessor.h"

void DescribeInput(const CMacroNode& node, InputFrame& frame)
{
    frame.m_name.assign(node.m_name);
    frame.m_line = 0;
    frame.m_column = 0;
    switch (node.m_kind) {
        case NodeKind::SourceFile:
            frame.m_kind = InputKind::File;
            frame.m_line = node.m_line;
            frame.m_column = node.m_pos;
            break;
        case NodeKind::MacroText:
            frame.m_kind = InputKind::Macro;
            break;
        case NodeKind::ParamText:
            frame.m_kind = InputKind::Parameter;
            break;
        default:  // pushed, not yet a file: its opening is what failed
            frame.m_kind = InputKind::OpeningFile;
            break;
    }
}

Diagnostic CPreprocessor::DescribeInputs(Severity severity, std::string message) const
{
    Diagnostic diag;
    diag.m_severity = severity;
    diag.m_message = std::move(message);
    for (const CMacroNode* node = m_inputs; node != nullptr; node = node->Next()) {
        InputFrame frame;
        DescribeInput(*node, frame);
        diag.m_stack.push_back(std::move(frame));
    }
    if (m_openTags > 0) {
        const TagStart& tag = m_tagStarts[m_openTags - 1];
        if (!tag.m_at.m_name.empty()) {
            diag.m_tagName = tag.m_name;
            diag.m_tagStart = tag.m_at;
        }
    }
    return diag;
}
