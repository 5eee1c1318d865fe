// Conditional blocks: the stack of open #ifequ/#ifnequ/#ifdef/#ifndef blocks, #else and the
// closers. The writer and the dispatcher ask IsSuppressed.

#include "engine/preprocessor.h"

#include <string>

#include "services/names.h"

void CPreprocessor::PushCondition(bool cond)
{
    if (m_condDepth >= kMaxCondDepth) {
        ReportError("Too many #if's");
        return;
    }
    m_condState[m_condDepth + 1] = cond ? CondState::IfActive : CondState::IfInactive;
    ++m_condDepth;
    m_condOpened[m_condDepth] = SharedTagFrames();
    m_condBranch[m_condDepth] = nullptr;
    WatchBranch();
}

void CPreprocessor::PopCondition()
{
    if (m_condDepth == 0) {
        ReportError("Unexpected #endif");
        return;
    }
    --m_condDepth;
    WatchBranch();
}

void CPreprocessor::FlipCondition()
{
    if (m_condDepth == 0) {
        ReportError("Unexpected #else");
        return;
    }
    CondState& state = m_condState[m_condDepth];
    if (state == CondState::IfActive) {
        state = CondState::ElseInactive;
    } else if (state == CondState::IfInactive) {
        state = CondState::ElseActive;
    } else {
        ReportError("Unexpected second #else");
        return;
    }
    m_condBranch[m_condDepth] = SharedTagFrames();
    WatchBranch();
}

void CPreprocessor::RunConditional(const CMacroNode& entry)
{
    CMacroNode copy(entry, nullptr);
    BindTagParams(&copy);
    if (m_failed) return;
    static const std::string kEmpty;
    const CNamedValue* first = copy.m_params;
    const std::string& firstValue = first != nullptr ? first->m_value : kEmpty;
    switch (copy.m_kind) {
        case NodeKind::IfEqual:
        case NodeKind::IfNotEqual: {
            if (firstValue.empty()) {
                ReportError("Incorrect using tag #if");
                return;
            }
            const CNamedValue* second = first->m_next;
            const bool equal = NamesEqual(firstValue, second != nullptr ? second->m_value : kEmpty);
            PushCondition(copy.m_kind == NodeKind::IfEqual ? equal : !equal);
            break;
        }
        case NodeKind::IfDefined:
        case NodeKind::IfNotDefined: {
            if (firstValue.empty()) {
                ReportError("Incorrect using tag #if");
                return;
            }
            const bool found = FindMacro(firstValue) != nullptr;
            PushCondition(copy.m_kind == NodeKind::IfDefined ? found : !found);
            break;
        }
        case NodeKind::Else:
            FlipCondition();
            break;
        default:
            PopCondition();
            break;
    }
}
