// Macro bodies read through their plans: the runs of plain text and the parameter references of
// a body, worked out at the first use that meets them and taken from the plan by the uses after,
// for as long as the macro table, the token limit and the filters stay as they were.

#include <cstring>
#include <string>

#include "engine/body_plan.h"
#include "engine/preprocessor.h"
#include "engine/text_scan.h"
#include "services/file_io.h"

namespace {

// The parameter at `place` (from 0) of `node`'s list, or null.
const CNamedValue* ParamAt(const CMacroNode& node, int place)
{
    const CNamedValue* param = node.m_params;
    for (; place > 0 && param != nullptr; --place) param = param->m_next;
    return param;
}

}  // namespace

BodyPlanFacts CPreprocessor::CurrentPlanFacts() const
{
    return BodyPlanFacts{m_tableGeneration, m_limits.m_maxTokenBytes, m_filters.m_killCR,
                         m_filters.m_killSpaces};
}

const BodyRun* CPreprocessor::PlannedRun(CMacroNode& top, const unsigned char* bytes,
                                         std::size_t count)
{
    CBodyPlan* plan = top.m_plan.get();
    // What PlainTextLength and the tag tests find depends on the body, the parameter names (the
    // plan's own), the table, the token limit, and on these states, in which no plan is used.
    if (plan == nullptr || m_inDefine || m_tokenInComment || m_indexedHead != m_macros) {
        return nullptr;
    }
    plan->HoldFor(CurrentPlanFacts());
    const auto at = static_cast<std::size_t>(top.m_pos);
    const BodyRun* kept = plan->Find(at, top.m_planRun);
    if (kept != nullptr) return kept;
    BodyRun run;
    run.m_at = at;
    run.m_length = PlainTextLength(bytes, count);
    if (run.m_length < count) {
        run.m_referenceLength =
            ParamReferenceLength(top, bytes + run.m_length, count - run.m_length, run.m_param);
        if (run.m_referenceLength == 0) run.m_param = -1;
    }
    if (run.m_length <= kFilteredRunBytes) {
        FilterBodyRun(bytes, run.m_length, m_filters.m_killCR, m_filters.m_killSpaces, run,
                      plan->Output());
    }
    if (!plan->Add(run)) return nullptr;
    return plan->Find(at, top.m_planRun);
}

void CPreprocessor::EmitPlannedRun(const CBodyPlan& plan, const BodyRun& run,
                                   const unsigned char* bytes)
{
    // Where WriteRunToFile would filter the run in one FilterText call: its result, kept.
    const bool dropped = m_filters.m_killComments && m_commentDepth > 0 && !m_commentKept;
    if (!run.m_filtered || IsSuppressed() || m_capture != nullptr || dropped ||
        m_filters.m_htmlAware || (m_pendingSpace >= 0 && !m_filters.m_killSpaces)) {
        EmitPlainText(bytes, run.m_length);
        return;
    }
    std::size_t room = 0;
    unsigned char* space = m_output->QueueSpace(room);
    if (room <= kFilterSlack + 1 || room - kFilterSlack - 1 < run.m_length) {
        EmitPlainText(bytes, run.m_length);
        return;
    }
    int first = -1;
    const std::string_view written = plan.Written(run, m_pendingSpace, first);
    if (first >= 0) *space++ = static_cast<unsigned char>(first);
    if (!written.empty()) std::memcpy(space, written.data(), written.size());
    m_output->Queued(written.size() + (first >= 0 ? 1 : 0));
}

bool CPreprocessor::ReadPlannedReference(CMacroNode& top, const BodyRun& run)
{
    // RunBufferedTag would read the reference and RouteToken take it to ExpandParamReference,
    // which writes the value: nothing else happens on the way that anything could see.
    const CNamedValue* param = ParamAt(top, run.m_param);
    if (param == nullptr || !CanWriteParamValue(param->m_value)) return false;
    top.m_pos += static_cast<std::int64_t>(run.m_referenceLength);
    WriteParamValueHere(param->m_value);
    return true;
}

bool CPreprocessor::CanReadPlannedBody(const CMacroNode& copy)
{
    const CBodyPlan* plan = copy.m_plan.get();
    // The states PlannedRun asks for, and those in which CopyPlainText hands each run to
    // EmitPlannedRun and ReadPlannedReference writes each value.
    if (plan == nullptr || m_inDefine || m_tokenInComment || m_indexedHead != m_macros ||
        !plan->HoldsFor(CurrentPlanFacts())) {
        return false;
    }
    const bool dropped = m_filters.m_killComments && m_commentDepth > 0 && !m_commentKept;
    if (m_failed || m_pushback >= 0 || IsSuppressed() || m_capture != nullptr ||
        m_output == nullptr || dropped || m_leakLevel != 0 || m_tagDepth > 0 ||
        m_commentDepth > 0 || m_filters.m_htmlAware || m_inputDepth + 1 >= kMaxInputDepth ||
        (m_pendingSpace >= 0 && !m_filters.m_killSpaces)) {
        return false;
    }
    // The body's runs and references in the order they are read, each of them known.
    const std::size_t size = copy.m_value.size();
    std::int64_t expansion = static_cast<std::int64_t>(size) + 1;  // PushInput's count
    for (const CNamedValue* param = copy.m_params; param != nullptr; param = param->m_next) {
        expansion += static_cast<std::int64_t>(param->m_value.size());
    }
    std::size_t written = 0;  // at most what the runs and values put into the queue
    std::size_t at = 0;
    std::size_t next = 0;
    for (;;) {
        const BodyRun* run = plan->Find(at, next);
        if (run == nullptr || !run->m_filtered) return false;
        written += run->m_length + 1;
        if (at + run->m_length == size) break;
        if (run->m_param < 0) return false;  // a tag more than text
        const CNamedValue* param = ParamAt(copy, run->m_param);
        if (param == nullptr || param->m_value.find('<') != std::string::npos) return false;
        written += param->m_value.size() + 1;
        expansion += static_cast<std::int64_t>(param->m_value.size()) + 1;
        at += run->m_length + run->m_referenceLength;
    }
    if (m_expansionBytes + expansion > m_limits.m_maxExpansionBytes) return false;
    std::size_t room = 0;
    (void)m_output->QueueSpace(room);
    return written + kFilterSlack + 2 <= room;
}

void CPreprocessor::ReadPlannedBody(CMacroNode* node)
{
    if (!PushInput(node)) return;
    CMacroNode& top = *node;
    const CBodyPlan& plan = *top.m_plan;
    const auto* bytes = reinterpret_cast<const unsigned char*>(top.m_value.data());
    const std::size_t size = top.m_value.size();
    std::size_t next = 0;
    for (;;) {
        const auto at = static_cast<std::size_t>(top.m_pos);
        const BodyRun& run = *plan.Find(at, next);
        top.m_pos += static_cast<std::int64_t>(run.m_length);
        EmitPlannedRun(plan, run, bytes + at);
        if (m_failed) return;
        if (at + run.m_length == size) break;
        top.m_pos += static_cast<std::int64_t>(run.m_referenceLength);
        WriteParamValueHere(ParamAt(top, run.m_param)->m_value);
        if (m_failed) return;
    }
    PopInput();  // read to its end, as the next read would pop it
}
