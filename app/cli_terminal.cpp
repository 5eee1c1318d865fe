// Terminal side of the vellumix tool. The one place of the tool that asks the system about its
// standard streams (isatty, dup); everything else goes through the file services.
#include "app/cli_terminal.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

std::FILE* g_standardPlaceholders[3] = {};  // kept open for the whole run

}  // namespace

void OccupyClosedStandardDescriptors()
{
    for (int fd = 0; fd < 3; ++fd) {
        const int copy = dup(fd);
        if (copy >= 0) {
            close(copy);
            continue;
        }
        if (errno != EBADF) continue;
        // The lower descriptors are taken, so the new file gets `fd` itself.
        std::FILE* placeholder = std::fopen("/dev/null", "r");
        if (placeholder == nullptr) return;
        if (fileno(placeholder) != fd) dup2(fileno(placeholder), fd);
        g_standardPlaceholders[fd] = placeholder;
    }
}

bool IsTerminal(std::FILE* stream)
{
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd) == 1;
}

std::string FormatProgressLine(int index, int count, const std::string& name, std::int64_t bytes)
{
    std::string head = "[" + std::to_string(index);
    if (count > 0) head += "/" + std::to_string(count);
    head += "] ";
    const std::string tail = ": " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    std::string shown = name;
    const std::size_t room = kProgressLineWidth > head.size() + tail.size() + 3
                                 ? kProgressLineWidth - head.size() - tail.size()
                                 : 3;
    if (shown.size() > room) shown = "..." + shown.substr(shown.size() - (room - 3));
    return head + shown + tail;
}
