// Diagnostic values: the queries on a diagnostic's input stack.

#include "engine/diagnostic.h"

const InputFrame* Diagnostic::NearestFile() const
{
    for (const InputFrame& frame : m_stack) {
        if (frame.m_kind == InputKind::File) return &frame;
    }
    return nullptr;
}
