// Fuzz target for mask matching: names and a pattern from the input, the names put in an in-memory
// folder, ListMatchingFiles compared with a plain reference matcher. The matcher must agree with
// it on every name and stay fast on hostile patterns (libFuzzer's time limit catches a slow one).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "services/file_io.h"
#include "services/file_system.h"
#include "services/memory_file_system.h"

namespace {

// '*' any run, '?' one byte, all else itself: dynamic programming over both, no shortcuts.
bool ReferenceMatch(const std::string& name, const std::string& pattern)
{
    std::vector<char> row(name.size() + 1, 0);  // row[n]: pattern so far matches name[0, n)
    row[0] = 1;
    for (const char p : pattern) {
        std::vector<char> next(name.size() + 1, 0);
        if (p == '*') {
            char any = 0;
            for (std::size_t n = 0; n <= name.size(); ++n)
                next[n] = any = static_cast<char>(any | row[n]);
        } else {
            for (std::size_t n = 1; n <= name.size(); ++n) {
                next[n] = static_cast<char>(row[n - 1] && (p == '?' || p == name[n - 1]));
            }
        }
        row.swap(next);
    }
    return row[name.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lines: the pattern first, then one name a line. '/' and NUL cannot stand in a name.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    while (!text.empty() && lines.size() < 64) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (lines.empty()) return 0;
    const std::string pattern = lines[0];
    if (pattern.find('/') != std::string::npos || pattern.find('\\') != std::string::npos ||
        pattern.find('\0') != std::string::npos) {
        return 0;
    }

    CMemoryFileSystem memory("/site");
    std::vector<std::string> expected;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& name = lines[i];
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos) {
            continue;
        }
        std::string existing;
        if (memory.FindFile("/site/" + name, existing)) continue;  // listed once
        memory.AddFile("/site/" + name, "");
        const bool hidden = name[0] == '.' && (pattern.empty() || pattern[0] != '.');
        if (!hidden && ReferenceMatch(name, pattern)) expected.push_back(name);
    }
    memory.AddFolder("/site/folder");  // folders never match
    std::sort(expected.begin(), expected.end());

    CFileSystemScope scope(memory);
    std::vector<std::string> names;
    if (!ListMatchingFiles("/site/" + pattern, names)) std::abort();
    if (names != expected) std::abort();
    return 0;
}
