// Interrupts of the vellumix tool: the first SIGINT asks the batch to stop before the next file,
// a second one ends the process at once; SIGPIPE is ignored so that a closed stdout shows as a
// write error.
#ifndef VELLUMIX_APP_CLI_SIGNALS_H
#define VELLUMIX_APP_CLI_SIGNALS_H

#include <csignal>

// Installs the SIGINT handler and ignores SIGPIPE. Call once, before the batch starts.
void InstallSignalHandlers();

// Set (to 1) by the first SIGINT; read by the progress sink's IsCancelRequested.
extern volatile std::sig_atomic_t g_interruptRequested;

#endif  // VELLUMIX_APP_CLI_SIGNALS_H
