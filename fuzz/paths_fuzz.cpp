// Fuzz target for path composition: ComposePath, CollapseDotDot, FullPath and the names of the
// batch (FullPathWithName, BackupName) on any two paths. Results stay within the path limit, use
// '/' alone, and removing "segment/.." pairs twice changes nothing the first time did not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/file_io.h"
#include "services/file_system.h"
#include "services/memory_file_system.h"
#include "services/paths.h"

namespace {

void CheckHostPath(const std::string& path)
{
    if (path.size() >= kMaxPath) std::abort();
    if (path.find('\\') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = text.find('\n');
    const std::string first(text.substr(0, cut));
    const std::string second(cut == std::string_view::npos ? std::string_view()
                                                           : text.substr(cut + 1));

    std::string composed = first;
    if (ComposePath(composed, second, (flags & 1) != 0, (flags & 2) != 0)) {
        if (first.find('\\') == std::string::npos && second.find('\\') == std::string::npos) {
            CheckHostPath(composed);
        }
        if (composed.size() >= kMaxPath) std::abort();
    } else if (composed != first) {
        std::abort();  // a refused composition leaves the buffer as it was
    }

    std::string collapsed = first;
    CollapseDotDot(collapsed);
    if (collapsed.size() > first.size()) std::abort();
    std::string again = collapsed;
    CollapseDotDot(again);
    if (again != collapsed) std::abort();

    CMemoryFileSystem memory("/fuzz/current");
    CFileSystemScope scope(memory);
    std::string full;
    if (FullPath(first, full)) {
        CheckHostPath(full);
        if (full.empty() || full[0] != '/') std::abort();
        if (full.find("/./") != std::string::npos || full.find("//") != std::string::npos) {
            std::abort();
        }
    }
    // A listed name is kept as it is, after the resolved folder.
    if (second.find('/') == std::string::npos && FullPathWithName(first, second, full)) {
        if (full.size() >= kMaxPath) std::abort();
        if (full.compare(full.size() - second.size(), second.size(), second) != 0) std::abort();
        if (full[full.size() - second.size() - 1] != '/') std::abort();
    }
    const std::string backup = BackupName(second);
    if (backup.size() < 4 || backup.compare(backup.size() - 4, 4, ".bak") != 0) std::abort();
    if (backup.size() > second.size() + 4) std::abort();
    return 0;
}
