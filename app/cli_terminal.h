// Terminal side of the vellumix tool: whether a stream is a terminal, and the text of the
// progress line it shows there while a file is processed.
#ifndef VELLUMIX_APP_CLI_TERMINAL_H
#define VELLUMIX_APP_CLI_TERMINAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Gives each closed standard descriptor (0, 1, 2) a read-only /dev/null, so that the files the
// batch opens never take their numbers: the log or an error would otherwise be written into a
// page's result. Writing to such a stream fails as a closed one does. Call first thing in main.
void OccupyClosedStandardDescriptors();

// True when `stream` is connected to a terminal.
bool IsTerminal(std::FILE* stream);

// Longest progress line, so that it stays on one row of a common terminal.
constexpr std::size_t kProgressLineWidth = 79;

// "[index/count] name: bytes bytes"; `count` 0 (unknown) gives "[index] ...". A name too long for
// kProgressLineWidth loses its beginning to "...".
std::string FormatProgressLine(int index, int count, const std::string& name, std::int64_t bytes);

#endif  // VELLUMIX_APP_CLI_TERMINAL_H
