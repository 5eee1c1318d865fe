// Start-up command line of the desktop program: splits the line into switches and arguments.
// Knows nothing of the dialogs; CVellumixApp hands the result to the main dialog.
#include "app/gui/command_line.h"

#include <cstddef>

#include "services/paths.h"

namespace {

// Turns program arguments into one line and that line back into a mask, a destination folder and a
// start flag. Both directions share IsSeparator, so the joiner quotes exactly those bytes at which
// the parser would split. The parser makes one pass over the bytes and numbers the arguments as it
// meets them; switches take no number.
bool IsSeparator(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x01 && byte <= 0x20;
}

void StoreArgument(int index, const std::string& argument, CBatchSettings& settings)
{
    if (index == 0) {
        settings.m_mask = ToHostSeparators(argument);
    } else if (index == 1) {
        settings.m_destFolder = ToHostSeparators(argument);
    }
}

}  // namespace

void ParseCommandLine(const std::string& line, CBatchSettings& settings, bool& startAtOnce)
{
    const std::size_t end = line.find('\0');
    const std::size_t length = end == std::string::npos ? line.size() : end;
    int argumentIndex = 0;
    std::size_t pos = 0;
    while (pos < length) {
        const char c = line[pos];
        if (IsSeparator(c)) {
            ++pos;
            continue;
        }
        if (c == '-') {
            if (pos + 1 >= length) break;
            if (line[pos + 1] == 's') startAtOnce = true;
            // Two bytes are consumed and no separator is required after them, so "-sfoo" sets the
            // flag and leaves "foo" as an argument.
            pos += 2;
            continue;
        }
        std::size_t argumentEnd = pos;
        std::string argument;
        if (c == '"') {
            argumentEnd = line.find('"', pos + 1);
            // A closing quote beyond the NUL does not count, so the argument ends at the NUL.
            if (argumentEnd == std::string::npos || argumentEnd > length) argumentEnd = length;
            argument = line.substr(pos + 1, argumentEnd - pos - 1);
            pos = argumentEnd < length ? argumentEnd + 1 : length;
        } else {
            while (argumentEnd < length && !IsSeparator(line[argumentEnd])) ++argumentEnd;
            argument = line.substr(pos, argumentEnd - pos);
            pos = argumentEnd;
        }
        StoreArgument(argumentIndex, argument, settings);
        ++argumentIndex;
    }
}

std::string JoinArguments(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        // Without quotes an empty argument would vanish from the line and the next one would take
        // its number: "" and "dir" would make "dir" the mask.
        bool needsQuotes = argument.empty();
        for (char c : argument) {
            if (IsSeparator(c)) needsQuotes = true;
        }
        if (needsQuotes) {
            line += '"';
            line += argument;
            line += '"';
        } else {
            line += argument;
        }
    }
    return line;
}
