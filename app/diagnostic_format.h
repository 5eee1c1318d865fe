// The one-line form of diagnostics that compilers use and editors parse ("page.htm:3:12: error:
// ..."), with its notes, relative paths and escaped control bytes. Formats values; prints nothing.
#ifndef VELLUMIX_APP_DIAGNOSTIC_FORMAT_H
#define VELLUMIX_APP_DIAGNOSTIC_FORMAT_H

#include <string>
#include <string_view>

#include "engine/diagnostic.h"

// How the CLI writes diagnostics on standard error.
enum class ErrorFormat : int {
    Gnu = 0,      // "PATH:LINE:COL: error: MESSAGE" and notes, one line each
    Classic = 1,  // the engine's report as the log holds it
};

// `text` with every byte below 0x20 except tab written as "\x" and two lower-case hex digits, so
// that nothing from a page or a file name reaches a terminal as a control byte.
std::string EscapeControlBytes(std::string_view text);

// The gnu form of `diag`: its line ("PATH:LINE:COL: error: MESSAGE", the system's reason after
// ": " when there is one), then a note for each macro, parameter and including file of its
// stack, top to bottom, and one for where the tag it was met in began. `page` (absolute) stands
// for PATH when no file is on the stack; `folder` is the current folder. Each line ends in "\n".
std::string FormatGnu(const Diagnostic& diag, const std::string& page, const std::string& folder);

#endif  // VELLUMIX_APP_DIAGNOSTIC_FORMAT_H
