// What a page run reports back: a diagnostic value (an error or a warning with the whole input
// stack it was met in) and the per-page result. Values only; the front ends format them.
#ifndef VELLUMIX_ENGINE_DIAGNOSTIC_H
#define VELLUMIX_ENGINE_DIAGNOSTIC_H

#include <cstdint>
#include <string>
#include <vector>

// What kind of input a stack entry is.
enum class InputKind : int {
    File = 0,         // the page or an included file: has a line and a column
    Macro = 1,        // the body of a macro being expanded
    Parameter = 2,    // the value of a tag parameter being read
    OpeningFile = 3,  // a file pushed but not opened (the error is about opening it)
};

// One entry of the input stack when the diagnostic was made.
struct InputFrame {
    InputKind m_kind = InputKind::File;
    std::string m_name;         // full path for files, the macro's or parameter's name otherwise
    std::int64_t m_line = 0;    // File: line, from 1
    std::int64_t m_column = 0;  // File: column, from 1
};

enum class Severity : int {
    Error = 0,
    Warning = 1,
};

// The step that failed, where a front end can say more than the message (the CLI tells that
// --mkdir creates a missing destination folder).
enum class FailedStep : int {
    Other = 0,         // a fault of the page itself, or a step not listed here
    OpenInput = 1,     // the page or an included file could not be opened
    ReadInput = 2,     // reading a file failed
    CreateOutput = 3,  // the destination could not be created
    WriteOutput = 4,   // writing the destination failed
};

// What went wrong and where.
struct Diagnostic {
    Severity m_severity = Severity::Error;
    std::string m_message;  // the message text, as written at its call site, no location
    std::string
        m_reason;  // the system's words when a system call failed ("No such file..."), or empty
    std::vector<InputFrame> m_stack;  // top to bottom; empty when no input was open
    FailedStep m_step = FailedStep::Other;
    // When the diagnostic was met inside a tag whose '<' was read from a file: the tag's name (its
    // first token, empty if not read yet) and a File frame at the '<'. m_tagStart.m_name is empty
    // otherwise.
    std::string m_tagName;
    InputFrame m_tagStart;

    // The nearest File entry (the "File:" of the classic report), or null when there is none.
    const InputFrame* NearestFile() const;
    bool HasStack() const { return !m_stack.empty(); }
};

// Today's report exactly: "Error detected.\r\n" [Macros: ...\r\n File: ...\r\nLine: ..; Column:
// ..\r\n] followed by the message, without a final line end. A warning begins "Warning
// detected.\r\n" instead.
std::string FormatClassic(const Diagnostic& diag);

// What one page run gives back to the batch.
struct PageResult {
    bool m_ok = true;                         // false: m_error says why
    Diagnostic m_error;                       // meaningful when !m_ok
    std::vector<Diagnostic> m_warnings;       // in the order they were met
    std::int64_t m_bytesRead = 0;             // bytes read from files (page, includes)
    std::int64_t m_bytesWritten = 0;          // bytes written to the destination
    std::vector<std::string> m_filesRead;     // full paths, in order, once each: the page, each
                                              // include, each image measured
    std::vector<std::string> m_filesNotRead;  // full paths asked for that could not be read
};

#endif  // VELLUMIX_ENGINE_DIAGNOSTIC_H
