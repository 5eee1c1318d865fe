// Terminal side of the vellumix tool. The one place of the tool that asks the system about a
// stream (isatty); everything else goes through the file services.
#include "app/cli_terminal.h"

#include <unistd.h>

#include <string>

bool IsTerminal(std::FILE* stream) {
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd) == 1;
}

std::string FormatProgressLine(int index, int count, const std::string& name, std::int64_t bytes) {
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
