// Pages run ahead on worker threads into temporary files beside their destinations, their
// messages recorded; the batch's own thread commits them in order.
#include "app/batch_parallel.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/preprocessor.h"
#include "engine/progress.h"
#include "services/file_io.h"
#include "services/temporary_files.h"

// What a page's engine told its sink, kept to be told again when the page is committed.
class CPagesAhead::CRecorder : public CProgressSink {
public:
    void LogAppend(const std::string& text) override { Add(Kind::Log).m_text = text; }
    void LogError(const std::string& text) override { Add(Kind::Error).m_text = text; }
    void LogDiagnostic(const Diagnostic& diag) override { Add(Kind::Diagnostic).m_diag = diag; }
    void SetStatusText(const std::string& text) override { Add(Kind::Status).m_text = text; }
    void SetProgressRange(std::int64_t low, std::int64_t high) override
    {
        CEvent& event = Add(Kind::Range);
        event.m_low = low;
        event.m_high = high;
    }
    void SetProgressPos(std::int64_t pos) override
    {
        // Only the last of a run of positions matters once the page is over.
        if (m_events.empty() || m_events.back().m_kind != Kind::Position) Add(Kind::Position);
        m_events.back().m_low = pos;
    }
    bool IsCancelRequested() override { return false; }
    void WaitForCancel() override {}

    // Tells `to` everything recorded, in order; only the progress ranges when `rangesOnly`.
    void Replay(CProgressSink& to, bool rangesOnly) const
    {
        for (const CEvent& event : m_events) {
            if (rangesOnly && event.m_kind != Kind::Range) continue;
            switch (event.m_kind) {
                case Kind::Log:
                    to.LogAppend(event.m_text);
                    break;
                case Kind::Error:
                    to.LogError(event.m_text);
                    break;
                case Kind::Diagnostic:
                    to.LogDiagnostic(event.m_diag);
                    break;
                case Kind::Status:
                    to.SetStatusText(event.m_text);
                    break;
                case Kind::Range:
                    to.SetProgressRange(event.m_low, event.m_high);
                    break;
                case Kind::Position:
                    to.SetProgressPos(event.m_low);
                    break;
            }
        }
    }

private:
    enum class Kind : int { Log, Error, Diagnostic, Status, Range, Position };
    struct CEvent {
        Kind m_kind = Kind::Log;
        std::string m_text;
        Diagnostic m_diag;
        std::int64_t m_low = 0;   // Range: low; Position: the position
        std::int64_t m_high = 0;  // Range: high
    };
    CEvent& Add(Kind kind)
    {
        m_events.emplace_back();
        m_events.back().m_kind = kind;
        return m_events.back();
    }

    std::vector<CEvent> m_events;
};

// One page on its way through the workers.
struct CPagesAhead::CSlot {
    bool m_done = false;      // its run ahead is over, or it will have none
    bool m_ranAhead = false;  // the engine ran it into m_temp
    std::string m_temp;       // the temporary file it is written into; empty once placed or removed
    std::unique_ptr<CTemporaryFileMark> m_mark;  // removes m_temp on a hard interrupt
    CRecorder m_recorder;
    PageResult m_result;
};

namespace {

// The folder part of `path`, its trailing '/' included; empty when it has none.
std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');  // a full path: '\\' is part of a name
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string TemporaryResultPath(const std::string& destination, std::size_t position)
{
    // Random for the process, so that another run writing into the same folder picks other names.
    static const std::uint64_t processId = [] {
        std::random_device seed;
        return (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
    }();
    char name[64];
    std::snprintf(name, sizeof name, ".vellumix-%016llx-%zu.tmp",
                  static_cast<unsigned long long>(processId), position);
    return FolderPart(destination) + name;
}

CPagesAhead::CPagesAhead(std::vector<CAheadPage> pages, int jobs, Configure configure)
    : m_pages(std::move(pages)), m_jobs(jobs), m_configure(std::move(configure))
{
    for (std::size_t position = 0; position < m_pages.size(); ++position) {
        auto slot = std::make_unique<CSlot>();
        slot->m_done = !m_pages[position].m_runAhead;
        if (!slot->m_done) {
            slot->m_temp = TemporaryResultPath(m_pages[position].m_destination, position);
        }
        m_slots.push_back(std::move(slot));
    }
    m_limit = static_cast<std::size_t>(2 * jobs);
}

CPagesAhead::~CPagesAhead() { Stop(); }

void CPagesAhead::Start()
{
    if (m_started) return;
    m_started = true;
    const std::size_t wanted = std::min(static_cast<std::size_t>(m_jobs), m_slots.size());
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            m_workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // fewer workers; without any, each page runs at its turn
        }
    }
}

CPagesAhead::CSlot& CPagesAhead::WaitFor(std::size_t position)
{
    std::unique_lock<std::mutex> lock(m_lock);
    CSlot& slot = *m_slots[position];
    if (m_workers.empty()) CancelUntaken(slot, position);
    WaitUntilDone(lock, position);
    return slot;
}

void CPagesAhead::Work()
{
    for (;;) {
        std::size_t position = 0;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            ++m_idleWorkers;
            m_workToDo.wait(lock,
                            [&] { return m_stop || m_next >= m_slots.size() || m_next < m_limit; });
            --m_idleWorkers;
            if (m_stop || m_next >= m_slots.size()) return;
            position = m_next++;
            if (m_slots[position]->m_done) continue;  // discarded before its run
        }
        RunAhead(position);
        bool waitedFor = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_slots[position]->m_done = true;
            m_slots[position]->m_ranAhead = true;
            waitedFor = m_waitedFor == position;
        }
        if (waitedFor) m_pageDone.notify_one();
    }
}

void CPagesAhead::RunAhead(std::size_t position)
{
    CSlot& slot = *m_slots[position];
    const CAheadPage& page = m_pages[position];
    if (!page.m_runAhead) return;
    slot.m_mark = std::make_unique<CTemporaryFileMark>(slot.m_temp);
    CPreprocessor engine;
    m_configure(engine);
    engine.SetMessageSink(nullptr);  // with a progress sink the engine shows no message anyway
    engine.WriteInto(slot.m_temp);
    slot.m_result = engine.ProcessFile(page.m_source, page.m_destination, &slot.m_recorder);
}

bool CPagesAhead::ReadsBatchOutput(const PageResult& result) const
{
    for (const auto* list : {&result.m_filesRead, &result.m_filesNotRead}) {
        for (const std::string& path : *list) {
            if (m_written.count(path) != 0) return true;
        }
    }
    return false;
}

bool CPagesAhead::Take(std::size_t position)
{
    Start();
    CSlot& slot = WaitFor(position);
    const CAheadPage& page = m_pages[position];
    m_written.insert(page.m_destination);
    m_written.insert(page.m_backup);
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_limit = position + 1 + static_cast<std::size_t>(2 * m_jobs);
        idle = m_idleWorkers > 0;
    }
    if (idle) m_workToDo.notify_all();
    if (!slot.m_ranAhead) return false;
    if (!IsReadableFile(slot.m_temp)) {
        slot.m_temp.clear();  // the engine stopped before making it
        // The page's folder did not exist when it ran ahead (a subfolder made at its turn).
        if (!slot.m_result.m_ok && slot.m_result.m_error.m_step == FailedStep::CreateOutput) {
            return false;
        }
    }
    return !ReadsBatchOutput(slot.m_result);
}

const std::string& CPagesAhead::TemporaryFile(std::size_t position) const
{
    return m_slots[position]->m_temp;
}

PageResult& CPagesAhead::Result(std::size_t position) { return m_slots[position]->m_result; }

void CPagesAhead::Replay(std::size_t position, CProgressSink& progress, bool rangesOnly) const
{
    m_slots[position]->m_recorder.Replay(progress, rangesOnly);
}

void CPagesAhead::Placed(std::size_t position) { m_slots[position]->m_temp.clear(); }

void CPagesAhead::Discard(std::size_t position)
{
    CSlot& slot = *m_slots[position];
    {
        std::unique_lock<std::mutex> lock(m_lock);
        CancelUntaken(slot, position);
        WaitUntilDone(lock, position);  // a run under way ends first
    }
    if (slot.m_temp.empty()) return;
    DeleteFile(slot.m_temp);
    slot.m_temp.clear();
}

void CPagesAhead::CancelUntaken(CSlot& slot, std::size_t position)
{
    if (slot.m_done || position < m_next) return;  // over, or a worker has it
    slot.m_done = true;
    slot.m_temp.clear();
}

void CPagesAhead::WaitUntilDone(std::unique_lock<std::mutex>& lock, std::size_t position)
{
    m_waitedFor = position;
    m_pageDone.wait(lock, [&] { return m_slots[position]->m_done; });
    m_waitedFor = SIZE_MAX;
}

void CPagesAhead::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_workToDo.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    for (const auto& slot : m_slots) {
        if (slot->m_temp.empty()) continue;
        DeleteFile(slot->m_temp);
        slot->m_temp.clear();
    }
}
