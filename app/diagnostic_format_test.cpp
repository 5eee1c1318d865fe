// The gnu form of diagnostics: positions, notes, reasons, relative paths and escaped bytes.
#include "app/diagnostic_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the exact text of formatted diagnostics, mainly through a table in which each row gives a
// stack, a tag, a reason and a severity together with the lines expected from them. File and Named
// build the stack frames, listed from the innermost outwards. Two further cases cover control
// bytes in the message and the escaping function by itself.
InputFrame File(const std::string& path, std::int64_t line, std::int64_t column)
{
    return InputFrame{InputKind::File, path, line, column};
}

// These frames carry position 0:0, so a 0:0 in the output would mean that the position was not
// taken from a file frame.
InputFrame Named(InputKind kind, const std::string& name) { return InputFrame{kind, name, 0, 0}; }

// In the row for a macro in an included file, the parameter and macro notes both show 4:7 of
// head.htm, the first file below them, and page.htm then follows at 1:25 as the including file.
// When the macro lies below the included file instead, its note takes the position of the page,
// 5:6.
TEST(DiagnosticFormat, GnuLines)
{
    const std::string page = "/w/site/page.htm";
    const struct {
        const char* name;
        std::vector<InputFrame> stack;
        std::string tagName;
        InputFrame tagStart;
        std::string reason;
        Severity severity;
        const char* expected;
    } cases[] = {
        {"error in the page",
         {File("/w/site/page.htm", 3, 12)},
         "",
         {},
         "",
         Severity::Error,
         "site/page.htm:3:12: error: M\n"},
        {"warning",
         {File("/w/site/page.htm", 1, 1)},
         "",
         {},
         "",
         Severity::Warning,
         "site/page.htm:1:1: warning: M\n"},
        {"no file on the stack names the page",
         {},
         "",
         {},
         "",
         Severity::Error,
         "site/page.htm: error: M\n"},
        {"the page could not be opened, with the reason",
         {Named(InputKind::OpeningFile, "/w/site/page.htm")},
         "",
         {},
         "No such file or directory",
         Severity::Error,
         "site/page.htm: error: M: No such file or directory\n"},
        {"a missing include",
         {Named(InputKind::OpeningFile, "/w/site/x.htm"), File("/w/site/page.htm", 2, 20)},
         "",
         {},
         "No such file or directory",
         Severity::Error,
         "site/page.htm:2:20: error: M: No such file or directory\n"},
        {"a macro in an included file",
         {Named(InputKind::Parameter, "item"), Named(InputKind::Macro, "m"),
          File("/w/site/inc/head.htm", 4, 7), File("/w/site/page.htm", 1, 25)},
         "",
         {},
         "",
         Severity::Error,
         "site/inc/head.htm:4:7: error: M\n"
         "site/inc/head.htm:4:7: note: in parameter 'item'\n"
         "site/inc/head.htm:4:7: note: in macro 'm'\n"
         "site/page.htm:1:25: note: included from here\n"},
        {"a file included from a macro body",
         {File("/w/site/inc.htm", 1, 2), Named(InputKind::Macro, "m"),
          File("/w/site/page.htm", 5, 6)},
         "",
         {},
         "",
         Severity::Error,
         "site/inc.htm:1:2: error: M\n"
         "site/page.htm:5:6: note: in macro 'm'\n"
         "site/page.htm:5:6: note: included from here\n"},
        {"an error at the end of the input, inside a tag",
         {},
         "#calc",
         File("/w/site/page.htm", 9, 3),
         "",
         Severity::Error,
         "site/page.htm: error: M\nsite/page.htm:9:3: note: tag '#calc' begins here\n"},
        {"a tag whose name was not read yet",
         {File("/w/site/page.htm", 2, 9)},
         "",
         File("/w/site/page.htm", 2, 1),
         "",
         Severity::Error,
         "site/page.htm:2:9: error: M\nsite/page.htm:2:1: note: tag begins here\n"},
        {"paths outside the current folder stay absolute",
         {File("/elsewhere/a.htm", 1, 2)},
         "",
         {},
         "",
         Severity::Error,
         "/elsewhere/a.htm:1:2: error: M\n"},
        {"control bytes in names are escaped",
         {Named(InputKind::Macro, "a\x1b[31m\nb\tc"), File("/w/site/p\r.htm", 1, 2)},
         "",
         {},
         "",
         Severity::Error,
         "site/p\\x0d.htm:1:2: error: M\nsite/p\\x0d.htm:1:2: note: in macro "
         "'a\\x1b[31m\\x0ab\tc'\n"},
    };
    for (const auto& c : cases) {
        // A fresh diagnostic for each row keeps a tag or reason of one row out of the next.
        Diagnostic diag;
        diag.m_severity = c.severity;
        diag.m_message = "M";
        diag.m_reason = c.reason;
        diag.m_stack = c.stack;
        diag.m_tagName = c.tagName;
        diag.m_tagStart = c.tagStart;
        // The current folder is "/w", so "/w/site/page.htm" is expected as "site/page.htm". The
        // row's name is printed when the texts differ.
        EXPECT_EQ(FormatGnu(diag, page, "/w"), c.expected) << c.name;
    }
}

TEST(DiagnosticFormat, MessageBytesAreEscaped)
{
    Diagnostic diag;
    diag.m_message = "Macros \"\x1b]0;x\x07\" not found";
    // The stack is empty, so the page stands in for a position, and it stays absolute because it
    // does not lie below "/w".
    EXPECT_EQ(FormatGnu(diag, "/p.htm", "/w"),
              "/p.htm: error: Macros \"\\x1b]0;x\\x07\" not found\n");
}

TEST(DiagnosticFormat, EscapeControlBytes)
{
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold just "a".
    EXPECT_EQ(EscapeControlBytes(std::string("a\0b", 3)), "a\\x00b");
    // Only bytes below 0x20 are escaped, so 0x7f and 0xe9 pass through unchanged, as does the tab.
    EXPECT_EQ(EscapeControlBytes("tab\tstays, \x7f and \xe9 too"), "tab\tstays, \x7f and \xe9 too");
    // 0x1f is the highest byte that is escaped.
    EXPECT_EQ(EscapeControlBytes("\x1f\n"), "\\x1f\\x0a");
}

}  // namespace
