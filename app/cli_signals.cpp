// Interrupts of the vellumix tool, with the standard library's signal().
#include "app/cli_signals.h"

#include <csignal>

#include "services/temporary_files.h"

volatile std::sig_atomic_t g_interruptRequested = 0;

namespace {

extern "C" void OnInterrupt(int signalNumber)
{
    if (g_interruptRequested != 0) {
        // Asked twice: stop now, the way an unhandled interrupt would, without leaving the
        // temporary files of pages not yet in place.
        RemoveMarkedTemporaryFiles();
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    g_interruptRequested = 1;
}

}  // namespace

void InstallSignalHandlers()
{
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGPIPE, SIG_IGN);
}
