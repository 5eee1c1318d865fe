// Body plans: what reading a macro body comes to, remembered from one use of the macro to the
// next. The engine works each fact out the first time a use meets it and keeps it here while the
// facts it depends on stay the same; this file only stores and finds them.
#ifndef VELLUMIX_ENGINE_BODY_PLAN_H
#define VELLUMIX_ENGINE_BODY_PLAN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a body's runs were worked out under. A plan's runs hold only while all of it is the same.
struct BodyPlanFacts {
    std::uint64_t m_tableChanges = 0;  // the macro table index's Changes()
    std::int64_t m_maxTokenBytes = 0;  // the token limit
    bool m_killCR = false;             // the writer's filters
    bool m_killSpaces = false;
    bool operator==(const BodyPlanFacts&) const = default;
};

// The plain text of a body from one place on: up to the next tag that is more than text, or to
// the body's end.
struct BodyRun {
    std::size_t m_at = 0;      // where the run begins in the body
    std::size_t m_length = 0;  // its bytes
    // The run through the writer's filters (when m_filtered: runs up to kFilteredRunBytes long),
    // with no white-space byte held back before it: its bytes in the plan's output, and the byte
    // held back after it (-1 for none).
    bool m_filtered = false;
    std::size_t m_plainBegin = 0;
    std::size_t m_plainLength = 0;
    int m_plainPending = -1;
    // With a byte held back before it, when the run lets it out (m_heldWrites): that byte, then
    // these bytes, then m_heldPending held back. Otherwise nothing is written and it stays held.
    bool m_heldWrites = false;
    std::size_t m_heldBegin = 0;
    std::size_t m_heldLength = 0;
    int m_heldPending = -1;
    // The tag right after the run, when it is a reference to a parameter written "<name>": the
    // parameter's place in the macro's list (from 0), or -1; and the tag's bytes, '<' to '>'.
    int m_param = -1;
    std::size_t m_referenceLength = 0;
};

// Longer runs are not kept filtered: the filters take them fast enough where they stand.
constexpr std::size_t kFilteredRunBytes = 256;

// Filters the run [`bytes`, `bytes` + `count`) both ways into `run` (its m_at and m_length are
// left as they are), its bytes appended to `output`, as FilterText filters them; m_filtered set.
void FilterBodyRun(const unsigned char* bytes, std::size_t count, bool killCR, bool killSpaces,
                   BodyRun& run, std::string& output);

class CBodyPlan {
public:
    CBodyPlan() = default;
    CBodyPlan(const CBodyPlan&) = delete;
    CBodyPlan& operator=(const CBodyPlan&) = delete;

    bool HoldsFor(const BodyPlanFacts& facts) const { return facts == m_facts; }
    // Makes the plan hold for `facts`: the runs worked out under other facts are forgotten.
    void HoldFor(const BodyPlanFacts& facts)
    {
        if (facts == m_facts) return;
        m_facts = facts;
        m_runs.clear();
        m_output.clear();
        m_readingKnown = false;
    }
    // The places in the plan of the runs that read a body of `size` bytes from its start to its
    // end, one after another, each but the last followed by its reference to a parameter and
    // each kept filtered; null when the plan does not hold them all (yet).
    const std::vector<std::size_t>* WholeReading(std::size_t size);
    // With WholeReading: the bytes of its runs, and one more for each.
    std::size_t WholeReadingBytes() const { return m_readingBytes; }
    const BodyRun& RunAt(std::size_t place) const { return m_runs[place]; }
    // The run that begins at `at`, or null when none has been kept there. `next` is where in
    // the plan to look first, and becomes the place after the run found: a body is most often
    // read in the order its runs were kept in.
    const BodyRun* Find(std::size_t at, std::size_t& next) const
    {
        if (next < m_runs.size() && m_runs[next].m_at == at) return &m_runs[next++];
        return FindFrom(at, next);
    }
    // Keeps `run` (none may be kept at its m_at yet); false, with nothing kept, once the plan holds
    // as many runs as it keeps at most. The pointer Find gave may no longer be valid after.
    bool Add(const BodyRun& run);
    std::size_t RunCount() const { return m_runs.size(); }
    // The filtered bytes the runs point into; FilterBodyRun appends to it.
    std::string& Output() { return m_output; }
    // What the writer puts out for `run` (m_filtered) with `pending` held back before it (-1 for
    // none): `first` when it is not -1, then the bytes returned; `pending` becomes the byte held
    // back after it.
    std::string_view Written(const BodyRun& run, int& pending, int& first) const
    {
        first = -1;
        if (pending < 0) {
            pending = run.m_plainPending;
            return std::string_view(m_output).substr(run.m_plainBegin, run.m_plainLength);
        }
        if (!run.m_heldWrites) return std::string_view();  // the held byte stays held
        first = pending;
        pending = run.m_heldPending;
        return std::string_view(m_output).substr(run.m_heldBegin, run.m_heldLength);
    }

private:
    const BodyRun* FindFrom(std::size_t at, std::size_t& next) const;  // Find past its first test

    BodyPlanFacts m_facts;
    std::vector<BodyRun> m_runs;  // by m_at
    std::string m_output;
    // What WholeReading found, until runs are kept or forgotten.
    bool m_readingKnown = false;
    bool m_readingWhole = false;
    std::size_t m_readingSize = 0;
    std::vector<std::size_t> m_reading;
    std::size_t m_readingBytes = 0;
};

#endif  // VELLUMIX_ENGINE_BODY_PLAN_H
