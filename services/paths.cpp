// Path composition: splits paths into folder, name and extension, rebuilds one path from the parts
// of two, and removes "segment/../" pairs. Text only; the file system is never asked.

#include "services/paths.h"

#include <algorithm>
#include <string_view>

#include "services/file_io.h"

namespace {

// The parts of a path, views into it as written: a '\\' counts as '/' (AppendWithSlashes
// writes it so).
struct PathParts {
    std::string_view folder;  // up to and including the last '/', empty when there is none
    std::string_view name;    // the file part without its extension
    std::string_view
        extension;  // from the last '.' of the file part, the '.' included; may be empty
};

PathParts SplitPath(std::string_view path)
{
    PathParts parts;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t fileStart = slash == std::string_view::npos ? 0 : slash + 1;
    parts.folder = path.substr(0, fileStart);
    const std::string_view file = path.substr(fileStart);
    const std::size_t dot = file.rfind('.');
    parts.name = file.substr(0, dot);  // all of it without a '.'
    if (dot != std::string_view::npos) parts.extension = file.substr(dot);
    return parts;
}

// `text` appended to `out` with every '\\' written as '/'.
void AppendWithSlashes(std::string& out, std::string_view text)
{
    const std::size_t at = out.size();
    out.append(text);
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '\\', '/');
}

// True when the ".." at `at` is a whole segment: '/' or the start before it, '/' or the end after.
bool IsDotDotSegment(const std::string& path, std::size_t at)
{
    if (at > 0 && path[at - 1] != '/') return false;
    return at + 2 == path.size() || path[at + 2] == '/';
}

std::size_t FindDotDotSegment(const std::string& path, std::size_t from)
{
    for (std::size_t at = path.find("..", from); at != std::string::npos;
         at = path.find("..", at + 1)) {
        if (IsDotDotSegment(path, at)) return at;
    }
    return std::string::npos;
}

}  // namespace

std::string ToHostSeparators(const std::string& name)
{
    std::string result = name;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::string FolderOfWrittenPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : ToHostSeparators(path.substr(0, slash + 1));
}

std::string FolderOfHostPath(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);  // npos + 1 is 0: no folder at all
}

std::string BackupName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".bak";
}

void CollapseDotDot(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty()) return;
    const std::size_t scanStart = path[0] == '/' ? 1 : 0;
    std::size_t pos = scanStart;
    for (;;) {
        std::size_t dots = FindDotDotSegment(path, pos);
        if (dots == std::string::npos) return;
        if (dots == pos) {
            // A leading "..": kept. One at the very end has nothing after it to walk into.
            if (dots + 2 == path.size()) return;
            pos = dots + 3;
            continue;
        }
        // The segment in front ends with the '/' at dots - 1; it starts after the '/' before that
        // one, or at the current position when there is none.
        std::size_t segEnd = dots - 1;
        std::size_t segStart = pos;
        if (segEnd > pos) {
            std::size_t before = path.rfind('/', segEnd - 1);
            if (before != std::string::npos && before >= pos) segStart = before + 1;
        }
        std::string_view segment(path.data() + segStart, segEnd - segStart);
        if (segment.empty() || segment == ".") {
            // "a/./../b" and "a//../b": drop the empty or "." segment first, so that the ".."
            // then takes away "a" as it means.
            path.erase(segStart, segEnd - segStart + 1);
        } else {
            std::size_t removeEnd = std::min(dots + 3, path.size());  // through the '/' after ".."
            path.erase(segStart, removeEnd - segStart);
        }
        pos = scanStart;
    }
}

bool ComposePath(std::string& buffer, const std::string& other, bool takeNameFromOther,
                 bool takeExtFromOther)
{
    const PathParts base = SplitPath(buffer);
    const PathParts from = SplitPath(other);

    // Built in one string: the folder first (resolved on its own), then name and extension.
    std::string result;
    result.reserve(buffer.size() + other.size() + 1);
    if (!from.folder.empty() && (from.folder[0] == '/' || from.folder[0] == '\\')) {
        AppendWithSlashes(result, from.folder);
    } else {
        AppendWithSlashes(result, base.folder);
        AppendWithSlashes(result, from.folder);
        CollapseDotDot(result);
    }
    if (!result.empty() && result.back() != '/') result += '/';
    AppendWithSlashes(result, takeNameFromOther ? from.name : base.name);
    const std::string_view extension = takeExtFromOther ? from.extension : base.extension;
    if (!extension.empty() && extension[0] != '.') result += '.';
    AppendWithSlashes(result, extension);
    if (result.size() >= kMaxPath) return false;
    buffer = std::move(result);
    return true;
}

std::string PathBelow(const std::string& folder, const std::string& path)
{
    if (folder.empty() || path.size() <= folder.size() + 1) return path;
    if (path.compare(0, folder.size(), folder) != 0) return path;
    if (folder.back() == '/') return path.substr(folder.size());  // the root folder
    if (path[folder.size()] != '/') return path;
    return path.substr(folder.size() + 1);
}
