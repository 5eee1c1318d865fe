// Macro bodies read through their plans: the runs of plain text and the parameter references of
// a body, worked out at the first use that meets them and taken from the plan by the uses after,
// for as long as the macro table, the token limit and the filters stay as they were.

#include <cstring>
#include <string>

#include "engine/body_plan.h"
#include "engine/preprocessor.h"
#include "engine/text_scan.h"
#include "services/file_io.h"

const BodyRun* CPreprocessor::PlannedRun(CMacroNode& top, const unsigned char* bytes,
                                         std::size_t count)
{
    CBodyPlan* plan = top.m_plan.get();
    // What PlainTextLength and the tag tests find depends on the body, the parameter names (the
    // plan's own), the table, the token limit, and on these states, in which no plan is used.
    if (plan == nullptr || m_inDefine || m_tokenInComment || m_indexedHead != m_macros) {
        return nullptr;
    }
    plan->HoldFor(BodyPlanFacts{m_tableGeneration, m_limits.m_maxTokenBytes, m_filters.m_killCR,
                                m_filters.m_killSpaces});
    const auto at = static_cast<std::size_t>(top.m_pos);
    const BodyRun* kept = plan->Find(at);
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
    return plan->Find(at);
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
    const CNamedValue* param = top.m_params;
    for (int place = run.m_param; place > 0 && param != nullptr; --place) param = param->m_next;
    if (param == nullptr || !CanWriteParamValue(param->m_value)) return false;
    top.m_pos += static_cast<std::int64_t>(run.m_referenceLength);
    WriteParamValueHere(param->m_value);
    return true;
}
