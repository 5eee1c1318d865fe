// What a batch knows about earlier results: the previous dependency record, the up-to-date check
// and this run's rules.

#include "app/build_state.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "services/build_files.h"
#include "services/file_io.h"

// Decides whether a page's earlier result can stand, and gathers the rules this run leaves for the
// next one. The earlier rules sit in m_previous, filled by LoadPrevious from disk or by
// StartNextRound from the round just ended, and are found by result name. Pages add their own
// rules to m_current under m_lock, through RecordPage when processed or KeepPreviousRule when
// skipped. Both sides spell paths through NameOf, so a name from the file and one from this run
// can be compared as text. Text puts the rules in page order at the end.
CBuildState::CBuildState(const std::vector<std::string>& optionWords, bool keepOptions)
    : m_options(FormatOptionWords(optionWords)), m_keepOptions(keepOptions)
{
    if (!FullPath(".", m_currentFolder)) m_currentFolder.clear();
}

void CBuildState::LoadPrevious(const std::string& depsFile)
{
    m_previous = CDepsRecord();
    std::string text;
    std::string reason;
    if (!ReadSmallFile(depsFile, text, reason)) return;
    CDepsRecord record;
    // A record without an options line is refused too, since nothing then tells which options made
    // its results.
    if (!ParseDepsFile(text, record) || !record.m_hasOptions || record.m_options != m_options) {
        return;
    }
    m_previous = record;
    IndexPrevious();
}

void CBuildState::IndexPrevious()
{
    m_previousOf.clear();
    for (std::size_t index = 0; index < m_previous.m_rules.size(); ++index) {
        // When a result is listed twice, emplace keeps the first index, so lookups find the first
        // rule.
        m_previousOf.emplace(m_previous.m_rules[index].m_result, index);
    }
}

const CDepsRule* CBuildState::PreviousRule(const std::string& destination) const
{
    const auto found = m_previousOf.find(NameOf(destination));
    // The pointer leads into m_previous and dangles once LoadPrevious or StartNextRound replaces
    // that record.
    return found == m_previousOf.end() ? nullptr : &m_previous.m_rules[found->second];
}

void CBuildState::StartNextRound()
{
    m_previous = CDepsRecord();
    m_previous.m_hasOptions = true;
    m_previous.m_options = m_options;
    std::sort(m_current.begin(), m_current.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // This moves the rules out without taking m_lock, so no page may still be running.
    // IndexPrevious has to follow, because it reads the list being filled here.
    for (auto& entry : m_current) m_previous.m_rules.push_back(std::move(entry.second));
    IndexPrevious();
    m_current.clear();
    m_ruleOf.clear();
    m_seen.clear();
    m_written.clear();
    m_failedPage = false;
}

std::string CBuildState::NameOf(const std::string& path) const
{
    std::string full;
    if (!FullPath(path, full)) return path;
    return m_currentFolder.empty() ? full : DepsPath(full, m_currentFolder);
}

std::string CBuildState::FullOf(const std::string& name) const
{
    std::string full;
    return FullPath(name, full) ? full : name;
}

bool CBuildState::IsUpToDate(const std::string& source, const std::string& destination) const
{
    const CDepsRule* rule = PreviousRule(destination);
    if (rule == nullptr || rule->m_page != NameOf(source)) return false;
    std::int64_t resultTime = 0;
    if (!FindModifiedTime(destination, resultTime)) return false;
    std::vector<std::string> inputs = rule->m_deps;
    inputs.push_back(rule->m_page);
    for (const std::string& input : inputs) {
        std::int64_t inputTime = 0;
        if (m_changed.count(input) != 0) return false;
        // Equal times count as out of date, since a change in the same clock tick can't be told
        // from none: with a result at 100, an input at 99 passes and one at 100 forces a rebuild.
        // A missing input does the same.
        if (!FindModifiedTime(input, inputTime) || inputTime >= resultTime) return false;
    }
    return true;
}

void CBuildState::AddRule(int order, CDepsRule rule)
{
    // The index stored is the one the new entry will get. If the result already has a rule, that
    // rule is replaced in place, so m_current holds one rule for a result.
    const auto [at, added] = m_ruleOf.emplace(rule.m_result, m_current.size());
    if (!added) {
        m_current[at->second] = {order, std::move(rule)};
        return;
    }
    m_current.emplace_back(order, std::move(rule));
}

std::vector<std::string> CBuildState::KeepPreviousRule(int order, const std::string& destination)
{
    std::vector<std::string> files;
    const CDepsRule* rule = PreviousRule(destination);
    if (rule == nullptr) return files;
    const std::lock_guard<std::mutex> hold(m_lock);
    files.push_back(FullOf(rule->m_page));
    for (const std::string& dep : rule->m_deps) files.push_back(FullOf(dep));
    m_seen.insert(files.begin(), files.end());
    AddRule(order, *rule);
    return files;
}

void CBuildState::RecordPage(int order, const std::string& source, const std::string& destination,
                             const PageResult& result)
{
    if (!m_recording) return;
    CDepsRule rule;
    rule.m_result = NameOf(destination);
    rule.m_page = NameOf(source);
    for (const std::string& file : result.m_filesRead) {
        const std::string name = NameOf(file);
        if (name == rule.m_page) continue;
        if (std::find(rule.m_deps.begin(), rule.m_deps.end(), name) == rule.m_deps.end()) {
            rule.m_deps.push_back(name);
        }
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    // The files are noted before the failure check, so a watch still sees the change that repairs
    // a failed page.
    m_seen.insert(FullOf(source));
    m_seen.insert(result.m_filesRead.begin(), result.m_filesRead.end());
    if (!result.m_ok) {
        m_failedPage = true;
        return;
    }
    AddRule(order, std::move(rule));
}

void CBuildState::NoteWritten(const std::string& path)
{
    if (!m_recording) return;
    const std::string full = FullOf(path);
    const std::lock_guard<std::mutex> hold(m_lock);
    m_written.insert(full);
}

void CBuildState::NoteChanged(const std::string& path) { m_changed.insert(NameOf(path)); }

std::string CBuildState::Text() const
{
    CDepsRecord record;
    record.m_hasOptions = m_keepOptions;
    record.m_options = m_options;
    // Sorting a copy leaves m_current and the indexes in m_ruleOf intact for StartNextRound.
    std::vector<std::pair<int, CDepsRule>> rules = m_current;
    std::stable_sort(rules.begin(), rules.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : rules) record.m_rules.push_back(std::move(entry.second));
    return FormatDepsFile(record);
}
