// Conditional blocks: the stack of open #ifequ/#ifnequ/#ifdef/#ifndef blocks, #else and the
// closers. The writer and the dispatcher ask IsSuppressed.

#include "engine/preprocessor.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine/input_stack.h"
#include "services/file_io.h"
#include "services/names.h"

namespace {

// True when `copy`, a working copy of some entry, has the name, kind and parameter names of
// `entry`: binding it then does what binding a new copy of `entry` does.
bool HasShapeOf(const CMacroNode& copy, const CMacroNode& entry)
{
    if (copy.m_kind != entry.m_kind || copy.m_name != entry.m_name) return false;
    const CNamedValue* a = copy.m_params;
    const CNamedValue* b = entry.m_params;
    for (; a != nullptr && b != nullptr; a = a->m_next, b = b->m_next) {
        if (a->m_name != b->m_name) return false;
    }
    return a == nullptr && b == nullptr;
}

}  // namespace

void CPreprocessor::PushCondition(bool cond)
{
    if (m_condDepth >= kMaxCondDepth) {
        ReportError("Too many #if's");
        return;
    }
    m_condState[m_condDepth + 1] = cond ? CondState::IfActive : CondState::IfInactive;
    TakeTagPlace(m_condOpened[m_condDepth + 1]);
    m_condBranch[m_condDepth + 1].Clear();
    ++m_condDepth;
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
    TakeTagPlace(m_condBranch[m_condDepth]);
    WatchBranch();
}

void CPreprocessor::RunConditional(const CMacroNode& entry)
{
    // The working copy of the entry, kept for the next tag of the same entry: binding writes
    // every value anew. Those from m_condCopiesUsed on are free; a tag nested in this one's
    // parameters takes one of them.
    std::size_t found = m_condCopiesUsed;
    while (found < m_condCopies.size() && !HasShapeOf(*m_condCopies[found], entry)) ++found;
    if (found == m_condCopies.size()) {
        // Enough for every conditional entry at a few levels; beyond that the last is replaced.
        constexpr std::size_t kFreeCopies = 24;
        if (found - m_condCopiesUsed >= kFreeCopies) --found;
        if (found == m_condCopies.size()) m_condCopies.emplace_back();
        m_condCopies[found] = std::make_unique<CMacroNode>(entry, nullptr);
    }
    std::swap(m_condCopies[found], m_condCopies[m_condCopiesUsed]);
    CMacroNode& copy = *m_condCopies[m_condCopiesUsed];  // stays put while nested tags add copies
    ++m_condCopiesUsed;
    BindTagParams(&copy);
    if (!m_failed) RunBoundConditional(copy);
    --m_condCopiesUsed;
    // A long value is not held on to until the next tag.
    constexpr std::size_t kKeptValueBytes = 4096;
    for (CNamedValue* param = copy.m_params; param != nullptr; param = param->m_next) {
        if (param->m_value.capacity() > kKeptValueBytes) std::string().swap(param->m_value);
    }
}

void CPreprocessor::RunBoundConditional(const CMacroNode& copy)
{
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

void CPreprocessor::SkipSuppressedText(CMacroNode& top, const unsigned char* bytes,
                                       std::size_t count)
{
    // Nothing of a skipped branch is written: its bytes are only counted, all at once.
    std::size_t done = 0;
    while (done < count) {
        if (bytes[done] == '<') {
            const std::size_t tag = SuppressedTagLength(bytes + done, count - done);
            if (tag == 0) break;
            done += tag;
            continue;
        }
        const void* next = std::memchr(bytes + done, '<', count - done);
        done = next != nullptr
                   ? static_cast<std::size_t>(static_cast<const unsigned char*>(next) - bytes)
                   : count;
    }
    if (done == 0) return;
    if (top.m_kind == NodeKind::SourceFile) {
        CountFileBytes(top, bytes, done, MovesProgress(top));
        top.m_file->SkipBuffered(done);
    } else {
        top.m_pos += static_cast<std::int64_t>(done);  // text sources keep no line or column
    }
}
