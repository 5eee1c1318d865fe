// Command line of the vellumix tool: options and arguments into batch settings, and the texts of
// --help and --version. Reads only its arguments; prints nothing.
#ifndef VELLUMIX_APP_CLI_OPTIONS_H
#define VELLUMIX_APP_CLI_OPTIONS_H

#include <string>

#include "app/batch.h"
#include "app/diagnostic_format.h"

enum class CliAction : int {
    Run = 0,          // run the batch with m_settings
    ShowHelp = 1,     // print HelpText() and stop
    ShowVersion = 2,  // print VersionText() and stop
    UsageError = 3,   // print m_error and the --help hint to stderr, exit 2
};

struct CCliOptions {
    CliAction m_action = CliAction::Run;
    CBatchSettings m_settings;  // mask, folder (default "out"), filters, --mkdir and the rest
    bool m_quiet = false;       // -q: nothing on stdout
    ErrorFormat m_errorFormat = ErrorFormat::Gnu;  // --error-format
    bool m_showWarnings = true;                    // false with -w
    bool m_destGiven = false;                      // DEST was on the command line
    bool m_watch = false;  // --watch: after the run, rebuild what changes until Ctrl-C
    std::string m_error;   // for UsageError: one line, "vellumix: ..." without its line end
};

// Reads `argv[1]` to `argv[argc - 1]` with getopt_long; options may stand before, between or after
// the arguments, and "--" ends them. The first of --help and --version met wins over a usage
// error met later.
CCliOptions ParseCommandLine(int argc, char** argv);

// The usage error for a DEST that names an existing file rather than a folder, seen from the
// current folder or from the sources' folder: almost always a mask the shell expanded. Empty when
// DEST may be used. Looks at the file system.
std::string RefusedDestination(const CCliOptions& options);

// Most pages a batch runs at once.
constexpr int kMaxJobs = 1024;
// The number of CPUs, for -j when it is not given; 1 when the system does not say.
int DefaultJobs();

std::string HelpText();     // the whole --help text, "\n" line ends
std::string VersionText();  // "vellumix 2.0.0\n"

#endif  // VELLUMIX_APP_CLI_OPTIONS_H
