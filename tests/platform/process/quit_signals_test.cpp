#include "platform/quit_signals.h"
#include "testing/loopback_server.h"

#include <gtest/gtest.h>

#include <csignal>

#ifndef _WIN32
namespace {

using testing_support::runLoopUntil;

bool defaultHandling(int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

// Each request reaches the action on the event loop, never inside the handler; after uninstall
// the system handles the signals again.
TEST(QuitSignals, InterruptAndTerminateRunTheActionOnTheLoop) {
    int quits = 0;
    platform::QuitSignals::install([&] { ++quits; });
    const struct {
        const char *name;
        int signal;
    } cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = quits;
        ASSERT_EQ(::raise(c.signal), 0);
        EXPECT_EQ(quits, before) << "run inside the signal handler";
        ASSERT_TRUE(runLoopUntil([&] { return quits == before + 1; }, 5'000));
        EXPECT_FALSE(defaultHandling(c.signal));
    }

    // A later install replaces the action.
    int other = 0;
    platform::QuitSignals::install([&] { ++other; });
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(runLoopUntil([&] { return other == 1; }, 5'000));
    EXPECT_EQ(quits, 2);

    platform::QuitSignals::uninstall();
    EXPECT_TRUE(defaultHandling(SIGINT));
    EXPECT_TRUE(defaultHandling(SIGTERM));
}

} // namespace
#endif
