// The vellumix command-line tool: reads the command line, runs the batch with the log on stdout
// and errors on stderr, and turns the outcome into the exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/cli_options.h"
#include "app/cli_signals.h"
#include "app/cli_sink.h"
#include "app/cli_terminal.h"
#include "app/watch.h"
#include "services/file_io.h"

namespace {

int ExitStatus(BatchOutcome outcome)
{
    switch (outcome) {
        case BatchOutcome::Done:
            return 0;
        case BatchOutcome::NoFiles:
            return 2;
        case BatchOutcome::Failed:
            return 1;
        case BatchOutcome::Cancelled:
            return 1;
    }
    return 1;
}

// Prints `text` on stdout; false (with a message on stderr) when it could not be written.
bool PrintText(const std::string& text)
{
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "vellumix: error writing standard output: %s\n", std::strerror(errno));
    }
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    OccupyClosedStandardDescriptors();
    CCliOptions options = ParseCommandLine(argc, argv);
    switch (options.m_action) {
        case CliAction::ShowHelp:
            return PrintText(HelpText()) ? 0 : 1;
        case CliAction::ShowVersion:
            return PrintText(VersionText()) ? 0 : 1;
        case CliAction::UsageError:
            std::fprintf(stderr, "%s\nTry 'vellumix --help'.\n", options.m_error.c_str());
            return 2;
        case CliAction::Run:
            break;
    }
    const std::string refused = RefusedDestination(options);
    if (!refused.empty()) {
        std::fprintf(stderr, "%s\nTry 'vellumix --help'.\n", refused.c_str());
        return 2;
    }
    InstallSignalHandlers();
    // One page to a named file or standard output has no log: the result may be on stdout.
    const bool singlePage = !options.m_settings.m_outputFile.empty();
    const bool quiet = options.m_quiet || singlePage;
    const bool showProgress = !quiet && IsTerminal(stderr);
    CCliSink sink(quiet ? nullptr : stdout, stderr, showProgress, &g_interruptRequested);
    std::string currentFolder;
    if (!FullPath(".", currentFolder)) currentFolder.clear();  // then every path stays absolute
    sink.SetReport(CCliReport(options.m_errorFormat, options.m_showWarnings, currentFolder));
    BatchOutcome outcome = BatchOutcome::Done;
    if (options.m_watch) {
        outcome = RunWatch(sink, sink, options.m_settings, &g_interruptRequested);
    } else if (singlePage) {
        outcome = RunSinglePage(sink, sink, options.m_settings);
    } else {
        options.m_settings.m_processEnds = true;
        outcome = RunBatch(sink, sink, options.m_settings);
    }
    int status = ExitStatus(outcome);
    if (!sink.Finish()) {
        std::fprintf(stderr, "vellumix: error writing standard output: %s\n",
                     sink.LogErrorText().c_str());
        if (status == 0) status = 1;
    }
    if (outcome == BatchOutcome::Cancelled) {
        std::fputs("vellumix: interrupted; the remaining files were not processed\n", stderr);
    }
    sink.WriteSummary(options.m_settings.m_keepGoing);
    return status;
}
