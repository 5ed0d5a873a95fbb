/*
 * Checks that a serial runner starts a job when the one before it has ended, whether that one
 * succeeded or failed. Jobs log their start and end with fake clock times, and record turns each
 * caller's result into text.
 */
#include "roomwire/src/support/serial_runner.h"

#include "kit/clock.h"
#include "testing/fake_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using testing_support::FakeClock;

namespace {

using Log = std::vector<std::string>;

// Job "a" of 30 ms started at 0 logs "a+@0" and "a-@30". A failing job still logs its end, because
// it throws afterwards.
kit::Task<int> job(Log *log, std::string name, std::int64_t ms, bool fail, int value) {
    log->push_back(name + "+@" + std::to_string(kit::Clock::I().monotonic()));
    co_await kit::Clock::I().delay(ms);
    log->push_back(name + "-@" + std::to_string(kit::Clock::I().monotonic()));
    if (fail) throw kit::StateError(name + " failed");
    co_return value;
}

kit::Task<> record(kit::Task<int> task, std::optional<std::string> *out) {
    try {
        const int v = co_await std::move(task);
        *out = std::to_string(v);
    } catch (...) {
        *out = kit::describe(std::current_exception());
    }
}

TEST(SerialRunnerTest, RunsJobsOneAtATimeInCallOrderEvenAfterAFailure) {
    struct Case {
        const char *name;
        bool firstFails;
        std::string firstOutcome;
    };
    const std::vector<Case> cases = {
        {"all succeed", false, "1"},
        {"first fails", true, "Bad state: a failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        roomwire::SerialRunner<int> runner;
        Log log;
        // Each caller has its own result, so the failure of "a" can be seen not to spread to "b"
        // and "c".
        std::optional<std::string> a, b, d;
        auto ra =
            record(runner.run([&log, &c] { return job(&log, "a", 30, c.firstFails, 1); }), &a);
        auto rb = record(runner.run([&log] { return job(&log, "b", 10, false, 2); }), &b);
        auto rd = record(runner.run([&log] { return job(&log, "c", 20, false, 3); }), &d);
        EXPECT_EQ(log, Log{"a+@0"}) << "later jobs wait for the running one";

        clock.advance(100);
        // Each start equals the previous end: 0 to 30, 30 to 40, 40 to 60.
        EXPECT_EQ(log, (Log{"a+@0", "a-@30", "b+@30", "b-@40", "c+@40", "c-@60"}));
        EXPECT_EQ(a, c.firstOutcome);
        EXPECT_EQ(b, "2");
        EXPECT_EQ(d, "3");
        EXPECT_FALSE(runner.isRunning());
    }
}

TEST(SerialRunnerTest, AJobThatThrowsWhenStartedFailsItsCallerAndFreesTheRunner) {
    FakeClock clock;
    roomwire::SerialRunner<> runner;
    Log log;
    std::optional<std::string> broken, next;
    // With no co_await or co_return this is an ordinary function, so it throws before any task
    // exists. The runner must pass that on and still start the next job.
    auto failing = [](Log *log) -> kit::Task<> {
        log->push_back("throws");
        throw kit::ArgumentError("bad job");
    };
    auto ok = [](Log *log) -> kit::Task<> {
        co_await kit::Clock::I().delay(5);
        log->push_back("ran");
    };
    // Adapts a task without a value to record, which expects an int; exceptions pass through the
    // await unchanged.
    auto asInt = [](kit::Task<> t) -> kit::Task<int> {
        co_await std::move(t);
        co_return 0;
    };
    auto r1 = record(asInt(runner.run([&log, failing] { return failing(&log); })), &broken);
    auto r2 = record(asInt(runner.run([&log, ok] { return ok(&log); })), &next);
    clock.advance(5);
    EXPECT_EQ(broken, "Invalid argument(s): bad job");
    EXPECT_EQ(next, "0");
    EXPECT_EQ(log, (Log{"throws", "ran"}));
}

} // namespace
