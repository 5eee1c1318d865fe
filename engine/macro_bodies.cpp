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

// The bytes the writer puts out for `run` of `plan`, written at `out`, with `pending` held back
// before it and after; one past the last byte written.
unsigned char* PutWritten(const CBodyPlan& plan, const BodyRun& run, int& pending,
                          unsigned char* out)
{
    int first = -1;
    const std::string_view written = plan.Written(run, pending, first);
    if (first >= 0) *out++ = static_cast<unsigned char>(first);
    if (!written.empty()) std::memcpy(out, written.data(), written.size());
    return out + written.size();
}

}  // namespace

BodyPlanFacts CPreprocessor::CurrentPlanFacts() const
{
    // While the index stays the same, and stands for the whole table, every lookup finds what
    // it found.
    return BodyPlanFacts{m_macroIndex.Changes(), m_limits.m_maxTokenBytes, m_filters.m_killCR,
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
    m_output->Queued(
        static_cast<std::size_t>(PutWritten(plan, run, m_pendingSpace, space) - space));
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
    CBodyPlan* plan = copy.m_plan.get();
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
    const std::vector<std::size_t>* reading = plan->WholeReading(size);
    if (reading == nullptr) return false;
    std::int64_t expansion = static_cast<std::int64_t>(size) + 1;  // PushInput's count
    for (const CNamedValue* param = copy.m_params; param != nullptr; param = param->m_next) {
        expansion += static_cast<std::int64_t>(param->m_value.size());
    }
    std::size_t written = plan->WholeReadingBytes();  // at most what goes into the queue
    for (std::size_t i = 0; i + 1 < reading->size(); ++i) {
        const CNamedValue* param = ParamAt(copy, plan->RunAt((*reading)[i]).m_param);
        if (param == nullptr || param->m_value.find('<') != std::string::npos) return false;
        written += param->m_value.size() + 1;
        expansion += static_cast<std::int64_t>(param->m_value.size()) + 1;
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
    CBodyPlan& plan = *top.m_plan;
    const std::vector<std::size_t>& reading = *plan.WholeReading(top.m_value.size());
    // Each run and value as EmitPlannedRun and WriteParamValueHere would write it, into the
    // queue's room, which CanReadPlannedBody found to hold them all.
    std::size_t room = 0;
    unsigned char* const start = m_output->QueueSpace(room);
    unsigned char* out = start;
    for (std::size_t i = 0;; ++i) {
        const BodyRun& run = plan.RunAt(reading[i]);
        top.m_pos += static_cast<std::int64_t>(run.m_length);
        out = PutWritten(plan, run, m_pendingSpace, out);
        if (i + 1 == reading.size()) break;
        top.m_pos += static_cast<std::int64_t>(run.m_referenceLength);
        const std::string& value = ParamAt(top, run.m_param)->m_value;
        CountParamValueRead(value);
        out += FilterText(reinterpret_cast<const unsigned char*>(value.data()), value.size(),
                          m_filters.m_killCR, m_filters.m_killSpaces, m_pendingSpace, out);
    }
    m_output->Queued(static_cast<std::size_t>(out - start));
    PopInput();  // read to its end, as the next read would pop it
}
