/*
 * Pins down the timing and error rules of the kit's coroutine tools: completers, shared results,
 * timeouts, locks, streams, notifiers and clocks. Where a FakeClock is used, its time moves by
 * advance() alone, so long delays are checked to the millisecond without waiting; kit::Clock::I()
 * follows it too. Tasks start running when called, not when awaited, and several tests need this
 * to have waiters in place before the event they wait for. outcome() turns a value or an exception
 * into text, so that either can be compared after runTask().
 */
#include "kit/async_lock.h"
#include "kit/change_notifier.h"
#include "kit/clock.h"
#include "kit/stream.h"
#include "kit/task.h"
#include "testing/fake_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::FakeClock;
using testing_support::runTask;

namespace {

// The completer is taken by value, yet its copies share one state: completing the caller's copy
// wakes this wait.
kit::Task<int> waitFor(kit::Completer<int> c) {
    int v = co_await c;
    co_return v;
}

kit::Task<std::string> outcome(kit::Task<int> t) {
    try {
        // The await has to be inside the try, since this is where the task's exception is thrown
        // again.
        int v = co_await std::move(t);
        co_return std::to_string(v);
    } catch (const std::exception &e) {
        co_return kit::describe(e);
    }
}

TEST(Completer, CompletesAllWaitersOnceInOrder) {
    kit::Completer<int> c;
    std::vector<std::string> order;
    // Inputs are parameters and not captures because a coroutine keeps its parameters in its own
    // frame, while captures would die with this temporary lambda at the end of the statement.
    auto a = [](kit::Completer<int> c, std::vector<std::string> *order) -> kit::Task<> {
        int v = co_await c;
        order->push_back("a" + std::to_string(v));
    }(c, &order);
    auto b = [](kit::Completer<int> c, std::vector<std::string> *order) -> kit::Task<> {
        int v = co_await c;
        order->push_back("b" + std::to_string(v));
    }(c, &order);
    EXPECT_TRUE(order.empty());
    // Both waiters have resumed by the time the order is checked, with no event loop run between.
    // The first result stays: a later value or error is refused with false, and a new waiter still
    // gets 4.
    EXPECT_TRUE(c.complete(4));
    EXPECT_FALSE(c.complete(5));
    EXPECT_FALSE(c.completeError(kit::StateError("late")));
    EXPECT_EQ(order, (std::vector<std::string>{"a4", "b4"}));
    EXPECT_EQ(runTask(waitFor(c)), 4) << "awaiting a completed completer gives the value";
}

TEST(Completer, CarriesErrors) {
    kit::Completer<int> c;
    auto t = outcome(waitFor(c));
    c.completeError(kit::StateError("boom"));
    EXPECT_EQ(runTask(std::move(t)), "Bad state: boom");
}

TEST(SharedFuture, RunsTheWorkOnceForEveryCaller) {
    int runs = 0;
    kit::Completer<int> gate;
    auto work = [](int *runs, kit::Completer<int> gate) -> kit::Task<int> {
        ++*runs;
        int v = co_await gate;
        co_return v * 10;
    };
    kit::SharedFuture<int> shared(work(&runs, gate));
    auto first = shared.get();
    auto second = shared.get();
    // Both callers wait on one run held at the gate. The 3 let through becomes 3 * 10 = 30 for
    // each, and a run per caller would leave runs at 2.
    EXPECT_FALSE(shared.isCompleted());
    gate.complete(3);
    EXPECT_EQ(runTask(std::move(first)), 30);
    EXPECT_EQ(runTask(std::move(second)), 30);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(shared.isCompleted());
}

TEST(WithTimeout, FailsAfterTheLimitAndDropsTheLateResult) {
    FakeClock clock;
    kit::Completer<int> slow;
    auto t = outcome(kit::withTimeout(waitFor(slow), 5000));
    clock.advance(4999);
    // This wait starts at 4999 and so runs out at 5009, while the first runs out at 5000. The
    // steps of 1, 8 and 1 reach 5000, 5008 and 5009, and at 5008 this one must still be open.
    auto fast = outcome(kit::withTimeout(waitFor(slow), 10));
    clock.advance(1);
    EXPECT_EQ(runTask(std::move(t)), "TimeoutException after 0:00:05.000000: Future not completed");
    clock.advance(8);
    EXPECT_FALSE(fast.isReady());
    clock.advance(1);
    EXPECT_EQ(runTask(std::move(fast)),
              "TimeoutException after 0:00:00.010000: Future not completed");
    slow.complete(1); // the inner work ends later; nobody is left to see it

    kit::Completer<int> quick;
    auto ok = outcome(kit::withTimeout(waitFor(quick), 100));
    // Completed with no time passed, so the timer set for 100 ms is still ahead and has to be
    // cancelled by the finished wait.
    quick.complete(9);
    EXPECT_EQ(runTask(std::move(ok)), "9");
    EXPECT_EQ(clock.pendingTimers(), 0u) << "the timer goes with the finished wait";
}

TEST(FakeClockTimers, FireInDueOrderAndPeriodically) {
    FakeClock clock;
    std::vector<std::string> fired;
    auto b = clock.oneShot(200, [&] { fired.push_back("b@" + std::to_string(clock.monotonic())); });
    auto a = clock.oneShot(100, [&] { fired.push_back("a@" + std::to_string(clock.monotonic())); });
    auto p =
        clock.periodic(150, [&] { fired.push_back("p@" + std::to_string(clock.monotonic())); });
    auto cancelled = clock.oneShot(50, [&] { fired.push_back("never"); });
    // The handle owns its timer: giving it up cancels the callback, which is why the other handles
    // are kept in variables.
    cancelled.reset();
    // The clock stops at each due time on the way and does not jump to 300, so a callback reads
    // its own due time. The periodic timer comes round at 150 and 300.
    clock.advance(300);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@100", "p@150", "b@200", "p@300"}));
    EXPECT_EQ(clock.monotonic(), 300);

    auto delayed = [](bool *done) -> kit::Task<> {
        auto pause = kit::Clock::I().delay(1000);
        co_await std::move(pause);
        *done = true;
    };
    bool done = false;
    auto d = delayed(&done);
    clock.advance(999);
    EXPECT_FALSE(done);
    clock.advance(1);
    EXPECT_TRUE(done);
}

TEST(ClockDurations, OutOfRangeDurationsAreRefusedByEveryClockNotWrapped) {
    // 536870912 s in milliseconds is 2^39: cast to a platform timer's int it becomes 0.
    constexpr std::int64_t kWrapsToZero = 536'870'912'000;
    kit::SystemClock system;
    FakeClock fake;
    for (kit::Clock *clock :
         {static_cast<kit::Clock *>(&system), static_cast<kit::Clock *>(&fake)}) {
        SCOPED_TRACE(clock == &system ? "system" : "fake");
        EXPECT_THROW(clock->oneShot(kWrapsToZero, [] {}), kit::ArgumentError);
        EXPECT_THROW(clock->periodic(kWrapsToZero, [] {}), kit::ArgumentError);
        // The limit itself is allowed, as the longest timer below shows; one millisecond more is
        // refused. A period must be at least 1, though a one-shot delay may be negative.
        EXPECT_THROW(clock->oneShot(kit::Clock::kMaxDurationMs + 1, [] {}), kit::ArgumentError);
        EXPECT_THROW(clock->periodic(0, [] {}), kit::ArgumentError);
        EXPECT_THROW(clock->periodic(-1000, [] {}), kit::ArgumentError);
        auto longest = clock->oneShot(kit::Clock::kMaxDurationMs, [] {});
        EXPECT_TRUE(longest->isActive());
        auto everyMs = clock->periodic(1, [] {});
        EXPECT_TRUE(everyMs->isActive());
    }
    // A delay already past fires at once rather than being refused.
    bool fired = false;
    auto past = fake.oneShot(-50, [&] { fired = true; });
    // Moves no time but still runs what is already due.
    fake.advance(0);
    EXPECT_TRUE(fired);
}

TEST(AsyncLockTest, GrantsTurnsInRequestOrderAndReleasesOnFailure) {
    FakeClock clock;
    kit::AsyncLock lock;
    std::vector<std::string> log;
    auto job = [](kit::AsyncLock *lock, std::vector<std::string> *log, std::string name,
                  bool fail) -> kit::Task<> {
        // This lambda is no coroutine: it only hands its captures as arguments to the inner one,
        // which keeps them in its own frame while it is suspended.
        auto held = lock->synchronized([log, name, fail]() -> kit::Task<> {
            return [](std::vector<std::string> *log, std::string name, bool fail) -> kit::Task<> {
                log->push_back(name + "+");
                auto pause = kit::Clock::I().delay(10);
                co_await std::move(pause);
                log->push_back(name + "-");
                // Thrown while the lock is held, so "b" gets its turn only if a failing job
                // releases it too.
                if (fail) throw kit::StateError(name);
            }(log, name, fail);
        });
        co_await std::move(held);
    };
    // Wraps a task without a value as a Task<int>, the kind outcome() takes; the 0 would show up
    // only if the job did not fail.
    auto a = outcome([](kit::Task<> t) -> kit::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(job(&lock, &log, "a", true)));
    auto b = job(&lock, &log, "b", false);
    auto c = job(&lock, &log, "c", false);
    // Three turns of 10 ms one after another need 30, well within 100. Overlapping turns would put
    // "b+" before "a-" in the log.
    clock.advance(100);
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+", "c-"}));
    EXPECT_EQ(runTask(std::move(a)), "Bad state: a");
    EXPECT_FALSE(lock.locked());
}

TEST(StreamTest, DeliversAfterTheCurrentEventInOrderAndNotAfterCancel) {
    kit::Stream<int> s;
    std::vector<int> a, b;
    auto subA = s.listen([&](int v) { a.push_back(v); });
    auto subB = s.listen([&](int v) { b.push_back(v); });
    s.add(1);
    s.add(2);
    EXPECT_TRUE(a.empty()) << "listeners run after the code that added the event";
    // Both events were added while b was still listening, so its empty list shows that a cancelled
    // subscription also loses events already waiting for delivery.
    subB.cancel();
    FakeClock::flush();
    EXPECT_EQ(a, (std::vector<int>{1, 2}));
    EXPECT_TRUE(b.empty()) << "cancelled before delivery";
    {
        // The subscription ends with this block, so the 3 added after it reaches a alone.
        auto scoped = s.listen([&](int v) { b.push_back(v); });
    }
    s.add(3);
    FakeClock::flush();
    EXPECT_TRUE(b.empty()) << "a dropped subscription ends";
    EXPECT_EQ(a.back(), 3);
}

TEST(StreamTest, AListenerThatThrowsLosesOnlyThatEvent) {
    kit::Stream<int> s;
    std::vector<int> before, after;
    auto first = s.listen([&](int v) { before.push_back(v); });
    // Placed between two working listeners, so an exception that broke off delivery would leave
    // gaps in after. The bare int matters because a handler for std::exception would not catch it.
    auto failing = s.listen([](int v) {
        if (v == 1) throw kit::FormatError("bad event");
        if (v == 2) throw 7; // not even an exception class
    });
    auto last = s.listen([&](int v) { after.push_back(v); });
    s.add(1);
    s.add(2);
    s.add(3);
    FakeClock::flush();
    EXPECT_EQ(before, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(after, (std::vector<int>{1, 2, 3}));
}

TEST(ValueNotifierTest, NotifiesOnlyOnChange) {
    kit::ValueNotifier<int> n(1);
    int calls = 0;
    n.addListener([&] { ++calls; });
    // Setting 1 over 1, and later 2 over 2, changes nothing, so only one of the three calls
    // notifies.
    n.setValue(1);
    n.setValue(2);
    n.setValue(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(n.value(), 2);
}

TEST(ErrorTexts, HaveTheirFixedForms) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, hence 1:02:03, and the fraction has six digits,
    // so 4 ms reads 004000. A PlatformException writes absent parts as null, while a FormatError
    // without text drops the colon as well.
    const Case cases[] = {
        {kit::StateError("x").toString(), "Bad state: x"},
        {kit::FormatError("y").toString(), "FormatException: y"},
        {kit::FormatError().toString(), "FormatException"},
        {kit::ArgumentError("z").toString(), "Invalid argument(s): z"},
        {kit::TimeoutError("t").toString(), "TimeoutException: t"},
        {kit::TimeoutError("t", 3'723'004).toString(), "TimeoutException after 1:02:03.004000: t"},
        {kit::PlatformException("7", "m").toString(), "PlatformException(7, m, null, null)"},
        {kit::PlatformException("7").toString(), "PlatformException(7, null, null, null)"},
        {kit::MissingPluginException("no").toString(), "MissingPluginException(no)"},
        {kit::describe(std::runtime_error("plain")), "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, c.expected);
}

} // namespace
