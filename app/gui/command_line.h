// Start-up command line of the desktop program: the start-at-once switch, the source mask and the
// destination folder. Plain text work, no Qt; CVellumixApp joins its arguments into one line.
#ifndef VELLUMIX_APP_GUI_COMMAND_LINE_H
#define VELLUMIX_APP_GUI_COMMAND_LINE_H

#include <string>
#include <vector>

#include "app/batch.h"

// Reads `line` byte by byte: bytes 0x01 to 0x20 separate; "-s" sets `startAtOnce` (any other
// "-x" is skipped, and the byte after '-' is consumed whatever it is); "..." is one argument
// without its quotes (an unterminated one runs to the end); argument 0 becomes the mask,
// argument 1 the destination folder, later ones are ignored. A NUL ends the line. A '\' in the
// mask or folder becomes '/'. Fields that no argument names keep their values.
void ParseCommandLine(const std::string& line, CBatchSettings& settings, bool& startAtOnce);

// Joins program arguments with single spaces into one line for ParseCommandLine: an argument that
// is empty or holds a byte from 0x01 to 0x20 is put in double quotes. The line is then read by the
// rules above, so "-s" is a switch wherever it stands; an argument that begins with '"', or holds
// both a '"' and a separator, does not come back unchanged.
std::string JoinArguments(const std::vector<std::string>& arguments);

#endif  // VELLUMIX_APP_GUI_COMMAND_LINE_H
