// Unit test of the vellumix tool's interrupt handling: the first SIGINT only sets the flag.
#include "app/cli_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(CliSignals, FirstInterruptOnlyAsksToStop)
{
    g_interruptRequested = 0;
    InstallSignalHandlers();
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(g_interruptRequested, 1);  // still running: the handler only noted the request
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    g_interruptRequested = 0;
}

TEST(CliSignals, BrokenPipeIsIgnored)
{
    InstallSignalHandlers();
    ASSERT_EQ(std::raise(SIGPIPE), 0);  // would end the test program if it were not ignored
    SUCCEED();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
}

}  // namespace
