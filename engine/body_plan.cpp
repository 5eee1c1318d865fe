// Body plans: the runs of a macro body kept by where they begin, and their bytes through the
// writer's filters worked out once.

#include "engine/body_plan.h"

#include <algorithm>
#include <vector>

#include "engine/text_scan.h"

namespace {

// Runs a plan keeps at most: a body read from many places (a long one with many tags) keeps the
// first of them and reads the rest as it always has.
constexpr std::size_t kMaxRuns = 1024;

// The first run at or after `at`.
template <class Runs>
auto LowerBound(Runs& runs, std::size_t at)
{
    return std::lower_bound(runs.begin(), runs.end(), at,
                            [](const BodyRun& run, std::size_t place) { return run.m_at < place; });
}

}  // namespace

void FilterBodyRun(const unsigned char* bytes, std::size_t count, bool killCR, bool killSpaces,
                   BodyRun& run, std::string& output)
{
    std::vector<unsigned char> filtered(count + kFilterSlack);
    int pending = -1;
    std::size_t written = FilterText(bytes, count, killCR, killSpaces, pending, filtered.data());
    run.m_filtered = true;
    run.m_plainBegin = output.size();
    run.m_plainLength = written;
    run.m_plainPending = pending;
    output.append(reinterpret_cast<const char*>(filtered.data()), written);
    run.m_heldWrites = false;
    run.m_heldBegin = output.size();
    run.m_heldLength = 0;
    run.m_heldPending = -1;
    if (!killSpaces) return;  // nothing is ever held back
    // Which byte is held back does not change what follows it: a space stands for any.
    pending = ' ';
    written = FilterText(bytes, count, killCR, killSpaces, pending, filtered.data());
    if (written == 0) return;  // the held byte stays held
    run.m_heldWrites = true;
    run.m_heldLength = written - 1;
    run.m_heldPending = pending;
    output.append(reinterpret_cast<const char*>(filtered.data()) + 1, written - 1);
}

const BodyRun* CBodyPlan::FindFrom(std::size_t at, std::size_t& next) const
{
    const auto it = LowerBound(m_runs, at);
    if (it == m_runs.end() || it->m_at != at) return nullptr;
    next = static_cast<std::size_t>(it - m_runs.begin()) + 1;
    return &*it;
}

bool CBodyPlan::Add(const BodyRun& run)
{
    if (m_runs.size() >= kMaxRuns) return false;
    m_runs.insert(LowerBound(m_runs, run.m_at), run);
    m_readingKnown = false;
    return true;
}

const std::vector<std::size_t>* CBodyPlan::WholeReading(std::size_t size)
{
    if (m_readingKnown && m_readingSize == size) return m_readingWhole ? &m_reading : nullptr;
    m_readingKnown = true;
    m_readingWhole = false;
    m_readingSize = size;
    m_reading.clear();
    m_readingBytes = 0;
    std::size_t at = 0;
    std::size_t next = 0;
    for (;;) {
        const BodyRun* run = Find(at, next);
        if (run == nullptr || !run->m_filtered) return nullptr;
        m_reading.push_back(next - 1);
        m_readingBytes += run->m_length + 1;
        if (at + run->m_length == size) break;
        // A reference is at least "<x>": each run read begins further on.
        if (run->m_param < 0 || at + run->m_length > size) return nullptr;
        at += run->m_length + run->m_referenceLength;
    }
    m_readingWhole = true;
    return &m_reading;
}
