/*
 * Checks how disposable objects tear themselves down, on a fake clock that gives each start and
 * end a known time. The probes open up the registration of dispose functions, and a typed suite
 * runs the same rules against both base classes. The dispose functions are coroutines that write
 * to a shared log, so order and overlap can be read from its entries, while the result or error of
 * dispose() itself is turned into text. A last test covers change listeners, which only the
 * notifier has.
 */
#include "roomwire/src/support/disposable.h"
#include "roomwire/src/support/object_id.h"
#include "tests/roomwire/support/log_capture.h"

#include "kit/clock.h"
#include "testing/fake_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using testing_support::FakeClock;
using testing_support::runTask;

namespace {

class DisposableProbe : public roomwire::Disposable {
public:
    using roomwire::Disposable::addDisposeFunc;
};

class NotifierProbe : public roomwire::DisposableChangeNotifier {
public:
    using roomwire::DisposableChangeNotifier::addDisposeFunc;
};

using Log = std::vector<std::string>;

// Logs name+@time on entry and name-@time on success, so a failing step leaves just its first
// entry. With ms at 0 it never suspends and finishes within the call.
kit::Task<> step(Log *log, std::string name, std::int64_t ms, bool fail) {
    log->push_back(name + "+@" + std::to_string(kit::Clock::I().monotonic()));
    if (ms > 0) co_await kit::Clock::I().delay(ms);
    if (fail) throw kit::StateError(name + " failed");
    log->push_back(name + "-@" + std::to_string(kit::Clock::I().monotonic()));
}

// Leaves out empty until dispose() has ended. The pointer is written after a suspension, so the
// optional must outlive the task.
kit::Task<> recordDispose(kit::Task<bool> task, std::optional<std::string> *out) {
    try {
        const bool result = co_await std::move(task);
        *out = result ? "true" : "false";
    } catch (...) {
        *out = kit::describe(std::current_exception());
    }
}

// Both kinds of disposable object share the teardown rules.
template <class Probe> class DisposeTest : public ::testing::Test {
protected:
    // Declared before the probe and so destroyed after it: the probe lives wholly under the fake
    // clock, with its log lines captured.
    FakeClock clock;
    LogCapture logs;
    Probe probe;
    Log log;
};

using Probes = ::testing::Types<DisposableProbe, NotifierProbe>;
TYPED_TEST_SUITE(DisposeTest, Probes);

// C runs from 0 to 30 ms, B from 30 until it throws at 50, and A from 50 to 60. B's failure
// becomes a warning and the dispose still yields true.
TYPED_TEST(DisposeTest, RunsNewestFirstEachAwaitedAndGoesOnPastAFailure) {
    auto &log = this->log;
    this->probe.addDisposeFunc([&log] { return step(&log, "A", 10, false); });
    this->probe.addDisposeFunc([&log] { return step(&log, "B", 20, true); });
    this->probe.addDisposeFunc([&log] { return step(&log, "C", 30, false); });

    std::optional<std::string> first;
    auto running = recordDispose(this->probe.dispose(), &first);
    EXPECT_TRUE(this->probe.isDisposed()) << "the flag is set as soon as dispose starts";
    this->clock.advance(100);

    EXPECT_EQ(first, "true");
    EXPECT_EQ(log, (Log{"C+@0", "C-@30", "B+@30", "A+@50", "A-@60"}));
    const auto warnings = this->logs.messages(roomwire::Level::WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("] error during dispose: Bad state: B failed"), std::string::npos)
        << warnings[0];
    EXPECT_EQ(warnings[0].rfind("[" + roomwire::objectId(this->probe) + "]", 0), 0u) << warnings[0];
    EXPECT_EQ(this->logs.records.back().errorText, "Bad state: B failed");

    std::optional<std::string> second;
    auto again = recordDispose(this->probe.dispose(), &second);
    this->clock.advance(100);
    EXPECT_EQ(second, "false");
    EXPECT_EQ(log.size(), 5u) << "no dispose function runs twice";
    EXPECT_EQ(this->logs.messages(roomwire::Level::WARNING).back(),
              "[" + roomwire::objectId(this->probe) + "] unnecessary dispose() called.");
}

TYPED_TEST(DisposeTest, AddingADisposeFunctionWhileDisposingFailsTheDisposeAfterTheRest) {
    auto &log = this->log;
    auto &probe = this->probe;
    probe.addDisposeFunc([&log] { return step(&log, "A", 0, false); });
    // This lambda is no coroutine, so the refused registration throws before step B is even
    // created, and B leaves no log entry. Unlike an ordinary failure, it also makes dispose()
    // itself fail, but only after A has run.
    probe.addDisposeFunc([&probe, &log]() -> kit::Task<> {
        probe.addDisposeFunc([&log] { return step(&log, "late", 0, false); });
        return step(&log, "B", 0, false);
    });

    std::optional<std::string> outcome;
    auto running = recordDispose(probe.dispose(), &outcome);
    this->clock.advance(1);
    EXPECT_EQ(outcome, "Bad state: A dispose function was added while disposing");
    EXPECT_EQ(log, (Log{"A+@0", "A-@0"}))
        << "the refused registration fails its caller; the functions registered before still run";
    EXPECT_EQ(this->logs.messages(roomwire::Level::WARNING).size(), 1u);
    EXPECT_TRUE(probe.isDisposed());
}

TEST(DisposableChangeNotifierTest, DropsListenersFirstAndIgnoresThemAfterwards) {
    FakeClock clock;
    LogCapture logs;
    NotifierProbe probe;
    Log log;
    probe.addListener([&log] { log.push_back("listener"); });
    const auto removable = probe.addListener([&log] { log.push_back("removable"); });
    probe.notifyListeners();
    EXPECT_EQ(log, (Log{"listener", "removable"}));

    probe.addDisposeFunc([&probe, &log]() -> kit::Task<> {
        log.push_back("dispose func");
        // Reaches no listener and adds nothing to the log, but gives the first of the four
        // warnings expected at the end.
        probe.notifyListeners();
        return step(&log, "done", 0, false);
    });
    EXPECT_TRUE(runTask(probe.dispose()));
    EXPECT_EQ(log, (Log{"listener", "removable", "dispose func", "done+@0", "done-@0"}))
        << "change listeners are gone before the dispose functions run";

    const auto late = probe.addListener([&log] { log.push_back("late"); });
    EXPECT_FALSE(static_cast<bool>(late));
    probe.removeListener(removable);
    probe.notifyListeners();
    // Emitting the signal directly bypasses notifyListeners() and its warning, so this shows that
    // the listeners are really disconnected and not just skipped.
    Q_EMIT probe.changed();
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(logs.messages(roomwire::Level::WARNING),
              (Log{"called notifyListeners() on a disposed ChangeNotifier",
                   "called addListener() on a disposed ChangeNotifier",
                   "called removeListener() on a disposed ChangeNotifier",
                   "called notifyListeners() on a disposed ChangeNotifier"}));
}

} // namespace
