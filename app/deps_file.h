// Dependency files in the format make and ninja read: for each page a rule "RESULT: PAGE DEP...",
// an empty rule for each dependency (so that a deleted include does not stop make), and the
// options of the run on a comment line for the next run's up-to-date check. Text only.
#ifndef VELLUMIX_APP_DEPS_FILE_H
#define VELLUMIX_APP_DEPS_FILE_H

#include <string>
#include <vector>

// One page's rule; the names as the file gives them (relative to the current folder when below
// it), unescaped.
struct CDepsRule {
    std::string m_result;
    std::string m_page;
    std::vector<std::string> m_deps;  // the other files the page read, in order, once each
};

// What a dependency file holds.
struct CDepsRecord {
    bool m_hasOptions = false;       // the options comment line is there
    std::string m_options;           // its text after the marker (see FormatOptionWords)
    std::vector<CDepsRule> m_rules;  // in file order

    // The rule for `result`, or null.
    const CDepsRule* FindRule(const std::string& result) const;
};

// `path` (absolute) as a dependency file names it: relative to `folder` (absolute) when it lies
// below it, otherwise unchanged.
std::string DepsPath(const std::string& path, const std::string& folder);

// `name` escaped as make and ninja read it: space, '#' and ':' get a '\', '$' is doubled, and the
// backslashes in front of those (or at the end of the name) are doubled.
std::string EscapeDepsName(const std::string& name);

// False for a name a dependency file cannot hold (a line end or a tab in it, or empty).
bool CanWriteDepsName(const std::string& name);

// The option words of a run as one line: each word in double quotes, '"' and '\' escaped with
// '\', control bytes as \xHH. The line never ends in a backslash (make would join the next line
// to the comment).
std::string FormatOptionWords(const std::vector<std::string>& words);

// The whole file: the options line when `record.m_hasOptions`, then each rule followed by an
// empty rule for each of its dependencies. Rules with a name CanWriteDepsName refuses are left
// out.
std::string FormatDepsFile(const CDepsRecord& record);

// Reads a file FormatDepsFile wrote (or one like it: comments, blank lines and continued lines
// are understood); the empty rules are skipped. False when a line is not a rule.
bool ParseDepsFile(const std::string& text, CDepsRecord& record);

#endif  // VELLUMIX_APP_DEPS_FILE_H
