// Dependency files: escaping for make and ninja, the options comment line, writing and reading.

#include "app/deps_file.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes and reads makefile-style rules, each naming a result, its page and the page's
// dependencies, below an optional comment line that holds the options. FormatDepsFile escapes
// names with EscapeDepsName; ParseDepsFile joins continued lines with LogicalLines and undoes the
// escaping in SplitRule. Both directions have to agree on the protected characters, so both ask
// IsEscapedByBackslash. A rule with a name that can't be written is left out whole.
const char kOptionsMarker[] = "# vellumix options:";

// The characters that a '\' protects in a name.
bool IsEscapedByBackslash(char c) { return c == ' ' || c == '#' || c == ':'; }

// Splits the logical line `line` (continuations joined) into unescaped words; a word ending in
// an unescaped ':' is reported through `target`.
bool SplitRule(const std::string& line, std::string& target, std::vector<std::string>& words)
{
    std::string word;
    bool inWord = false;
    bool haveTarget = false;
    auto endWord = [&]() {
        if (inWord) words.push_back(word);
        word.clear();
        inWord = false;
    };
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\') {
            // Backslashes are taken as a run because their meaning depends on what follows: before
            // a blank, '#', ':' or the line end they are halved, elsewhere they stand for
            // themselves, as in a\b.
            std::size_t run = 0;
            while (i + run < line.size() && line[i + run] == '\\') ++run;
            const std::size_t after = i + run;
            const bool atEnd = after == line.size() || line[after] == ' ' || line[after] == '\t';
            // With an odd run the last backslash protects the character, which joins the word:
            // three and a space give one backslash and the space. After an even run the character
            // keeps its meaning, so in a\\: the ':' still ends the target.
            if (after < line.size() && IsEscapedByBackslash(line[after]) && run % 2 == 1) {
                word.append(run / 2, '\\');
                word += line[after];
                i = after + 1;
            } else if (atEnd || (after < line.size() && IsEscapedByBackslash(line[after]))) {
                word.append(run / 2, '\\');
                i = after;
            } else {
                word.append(run, '\\');
                i = after;
            }
            inWord = true;
            continue;
        }
        // Make writes a literal '$' as "$$"; a single one is kept as it stands.
        if (c == '$' && i + 1 < line.size() && line[i + 1] == '$') {
            word += '$';
            inWord = true;
            i += 2;
            continue;
        }
        // Only the first unescaped ':' ends the target; a later one is an ordinary character of
        // its word.
        if (c == ':' && !haveTarget) {
            target = word;
            if (!inWord) return false;
            word.clear();
            inWord = false;
            haveTarget = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t') {
            endWord();
        } else {
            word += c;
            inWord = true;
        }
        ++i;
    }
    endWord();
    return haveTarget;
}

// Joins lines ended by a continuation " \" (a backslash no other backslash escapes).
std::vector<std::string> LogicalLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::size_t run = 0;
        while (run < line.size() && line[line.size() - 1 - run] == '\\') ++run;
        // An odd run leaves one backslash free to continue the line; in an even run they pair up
        // as escaped ones and the line ends here.
        if (run % 2 == 1) {
            line.pop_back();
            // The space stands for the line end, so the names on either side stay separate words.
            current += line + ' ';
            continue;
        }
        current += line;
        lines.push_back(current);
        current.clear();
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

}  // namespace

const CDepsRule* CDepsRecord::FindRule(const std::string& result) const
{
    // Names are compared exactly, and the first of several equal results wins. The pointer leads
    // into m_rules, so it holds only while that list is unchanged.
    for (const CDepsRule& rule : m_rules) {
        if (rule.m_result == result) return &rule;
    }
    return nullptr;
}

std::string DepsPath(const std::string& path, const std::string& folder)
{
    // The '/' belongs to the prefix so that folder "/w" shortens "/w/a" to "a" but leaves "/web/a"
    // alone.
    const std::string prefix = folder.empty() || folder.back() != '/' ? folder + '/' : folder;
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
        return path.substr(prefix.size());
    }
    return path;
}

std::string EscapeDepsName(const std::string& name)
{
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        const char c = name[i];
        if (c == '\\') {
            std::size_t run = 0;
            while (i + run < name.size() && name[i + run] == '\\') ++run;
            const std::size_t after = i + run;
            const bool doubled = after == name.size() || IsEscapedByBackslash(name[after]);
            out.append(doubled ? run * 2 : run, '\\');
            i = after;
            continue;
        }
        if (IsEscapedByBackslash(c)) out += '\\';
        if (c == '$') out += '$';
        out += c;
        ++i;
    }
    return out;
}

bool CanWriteDepsName(const std::string& name)
{
    // An empty name would vanish between the blanks, and line ends and tabs have no escape in this
    // format.
    return !name.empty() && name.find_first_of("\n\r\t") == std::string::npos;
}

// The quotes keep empty words and words with spaces apart. A line end becomes \x0A, so the result
// fits on the single options line.
std::string FormatOptionWords(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        line += '"';
        for (const char c : word) {
            // Where char is signed, bytes from 0x80 up, as in UTF-8, would be negative and count
            // as control characters.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                line += '\\';
                line += c;
            } else if (byte < 0x20 || byte == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                line += hex;
            } else {
                line += c;
            }
        }
        line += '"';
    }
    return line;
}

std::string FormatDepsFile(const CDepsRecord& record)
{
    std::string text;
    if (record.m_hasOptions) {
        text += kOptionsMarker;
        if (!record.m_options.empty()) text += ' ' + record.m_options;
        text += '\n';
    }
    for (const CDepsRule& rule : record.m_rules) {
        // Checked before any of the rule is written: leaving out just the one dependency would
        // give a rule that looks complete.
        bool writable = CanWriteDepsName(rule.m_result) && CanWriteDepsName(rule.m_page);
        for (const std::string& dep : rule.m_deps) writable = writable && CanWriteDepsName(dep);
        if (!writable) continue;
        text += EscapeDepsName(rule.m_result) + ": " + EscapeDepsName(rule.m_page);
        for (const std::string& dep : rule.m_deps) text += " \\\n  " + EscapeDepsName(dep);
        text += "\n";
        // The empty rule keeps make from stopping when a dependency has since been deleted.
        // ParseDepsFile passes over these, as they have no words after the ':'.
        for (const std::string& dep : rule.m_deps) text += "\n" + EscapeDepsName(dep) + ":\n";
        text += "\n";
    }
    return text;
}

bool ParseDepsFile(const std::string& text, CDepsRecord& record)
{
    // Old content is dropped first. After a false return the record may hold the rules read before
    // the bad line.
    record = CDepsRecord();
    for (const std::string& line : LogicalLines(text)) {
        // Tested before the general '#' check below, which would skip this line as a comment. The
        // - 1 leaves out the closing null.
        if (line.compare(0, sizeof kOptionsMarker - 1, kOptionsMarker) == 0) {
            record.m_hasOptions = true;
            record.m_options = line.substr(sizeof kOptionsMarker - 1);
            // Takes off just the one space FormatDepsFile puts in; further ones belong to the
            // options.
            if (!record.m_options.empty() && record.m_options[0] == ' ') {
                record.m_options.erase(0, 1);
            }
            continue;
        }
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        CDepsRule rule;
        std::vector<std::string> words;
        if (!SplitRule(line, rule.m_result, words)) return false;
        if (words.empty()) continue;  // an empty rule for a dependency
        rule.m_page = words[0];
        rule.m_deps.assign(words.begin() + 1, words.end());
        record.m_rules.push_back(rule);
    }
    return true;
}
