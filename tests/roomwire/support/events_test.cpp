/*
 * Checks the event bus on a fake clock. An emitter queues each event for its subscriptions, and a
 * listener groups subscriptions on one emitter so that they can be cancelled or disposed together.
 * The fixture takes both from one source; tests emit, let delivery run with FakeClock::flush or
 * clock.advance, and then read what the handlers recorded. Handlers that suspend log their start
 * and end with times counted from g_origin, so overlap and ordering can be compared as plain
 * strings. Whatever a handler writes to must outlive the delivery, which is why tests drain or
 * dispose before their locals go.
 */
#include "roomwire/src/support/events_emittable.h"
#include "tests/roomwire/support/log_capture.h"

#include "testing/fake_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using roomwire::EventsEmitter;
using roomwire::EventsListener;
using testing_support::FakeClock;
using testing_support::runTask;

namespace {

// The virtual base gives an event of several families a single RoomwireEvent part; with plain
// inheritance, converting Both to RoomwireEvent would be ambiguous.
struct TestEvent : virtual roomwire::RoomwireEvent {};

struct Ping : TestEvent {
    explicit Ping(int n) : n(n) {}
    int n;
    std::string toString() const override { return "Ping(" + std::to_string(n) + ")"; }
};

struct Pong : TestEvent, roomwire::InternalEvent {
    explicit Pong(int n) : n(n) {}
    int n;
    std::string toString() const override { return "Pong(" + std::to_string(n) + ")"; }
};

// An event of two families, as a signal event re-emitted by the engine is.
struct OtherEvent : virtual roomwire::RoomwireEvent {};
// It has no text form of its own, so the test that uses it reads n instead of comparing toString
// results.
struct Both : TestEvent, OtherEvent {
    explicit Both(int n) : n(n) {}
    int n;
};

using Log = std::vector<std::string>;

// Times in handler logs count from here, so that one test can run several cases on one clock.
std::int64_t g_origin = 0;

// Needed at the start of each case that checks times, since the clock keeps the time that earlier
// cases advanced.
void restartTimes() { g_origin = kit::Clock::I().monotonic(); }

// Joins label, number and elapsed milliseconds: at("end", 1), called 1000 ms after the origin,
// gives "end1@1000".
std::string at(const char *what, int n) {
    return std::string(what) + std::to_string(n) + "@" +
           std::to_string(kit::Clock::I().monotonic() - g_origin);
}

// Logs on both sides of a suspension, so other handlers can slip in between. The number is taken
// by value and stays valid across the delay; the log is a bare pointer and must live until the
// task ends.
kit::Task<> slowHandler(Log *log, int n, std::int64_t ms) {
    log->push_back(at("start", n));
    co_await kit::Clock::I().delay(ms);
    log->push_back(at("end", n));
}

// Throws after its delay, so the error comes out of the resumed task and not out of the call that
// started it. For n = 1 the described error is "Bad state: late 1".
kit::Task<> failLater(Log *log, int n, std::int64_t ms) {
    co_await kit::Clock::I().delay(ms);
    log->push_back(at("fail", n));
    throw kit::StateError("late " + std::to_string(n));
}

// Turns the end of a task into text. The optional stays empty while the task is pending, which
// lets a test tell "still waiting" from any finished result. The frame owns the task, so the
// caller may pass a temporary.
template <class E>
kit::Task<> recordOutcome(kit::Task<std::shared_ptr<const E>> task,
                          std::optional<std::string> *out) {
    // The TimeoutException branch must stand before the catch-all. Its extra prefix proves the
    // static type that was caught, which the described text alone would not.
    try {
        std::shared_ptr<const E> e = co_await std::move(task);
        *out = "got " + e->toString();
    } catch (const roomwire::TimeoutException &e) {
        *out = "TimeoutException: " + kit::describe(e);
    } catch (...) {
        *out = kit::describe(std::current_exception());
    }
}

class Source : public roomwire::EventsEmittable<TestEvent> {};

// Gives each test a fresh clock, log capture, emitter and listener, with handler times starting
// from zero.
class EventBusTest : public ::testing::Test {
protected:
    void SetUp() override { restartTimes(); }
    // The listener goes first, while the emitter it listens to still exists. The emitter is
    // checked because one test disposes it itself.
    void TearDown() override {
        runTask(listener->dispose());
        if (!emitter->isDisposed()) runTask(emitter->dispose());
    }

    // Members are built in this order and destroyed in reverse, so the clock is in place before
    // the emitter and listener exist and outlasts them both.
    FakeClock clock;
    LogCapture logs;
    Source source;
    std::shared_ptr<EventsEmitter<TestEvent>> emitter = source.events();
    std::unique_ptr<EventsListener<TestEvent>> listener = source.createListener();
};

TEST_F(EventBusTest, DeliversInEmitOrderOnlyAfterEmitReturnedAndOnlyToEarlierSubscriptions) {
    ASSERT_EQ(listener->emitter(), emitter);
    ASSERT_FALSE(listener->synchronized());
    // Both are driven through their common base, so direct and grouped subscriptions must obey the
    // same delivery rules.
    const std::vector<roomwire::EventsListenable<TestEvent> *> listenables = {emitter.get(),
                                                                              listener.get()};
    // Sized before any handler is registered: handlers hold a reference to the outer vector and
    // their own copy of the index.
    std::vector<Log> seen(listenables.size()), late(listenables.size());
    for (std::size_t i = 0; i < listenables.size(); ++i)
        listenables[i]->listen([&seen, i](const TestEvent &e) { seen[i].push_back(e.toString()); });

    // Queued before the late handlers are registered below, yet delivered after them; the
    // subscriptions present at the time of the emit decide who gets it.
    emitter->emit(Ping(1));
    for (std::size_t i = 0; i < listenables.size(); ++i)
        listenables[i]->listen([&late, i](const TestEvent &e) { late[i].push_back(e.toString()); });
    emitter->emit(Pong(2));
    // The overload taking a shared pointer must keep its place in the same queue as events passed
    // by value.
    emitter->emit(std::make_shared<const Ping>(3));
    for (const auto &s : seen)
        EXPECT_TRUE(s.empty()) << "no handler may run inside emit";

    FakeClock::flush();
    for (std::size_t i = 0; i < listenables.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "on the emitter" : "on a listener");
        EXPECT_EQ(seen[i], (Log{"Ping(1)", "Pong(2)", "Ping(3)"}));
        EXPECT_EQ(late[i], (Log{"Pong(2)", "Ping(3)"}))
            << "an event emitted before the subscription was made does not reach it";
        // The emitter reports the two made on it directly; those made through the listener count
        // on the listener, though they hear the same emitter.
        EXPECT_EQ(listenables[i]->subscriptions().size(), 2u);
    }
}

TEST_F(EventBusTest, OnPicksTheRequestedTypeAndAppliesTheFilter) {
    struct Case {
        const char *name;
        roomwire::EventFilter<Ping> filter;
        std::vector<int> expected;
    };
    // An empty filter accepts every Ping. With Pings 1, 2 and 4 emitted, the even filter keeps 2
    // and 4, and the rejecting one leaves an empty list.
    const std::vector<Case> cases = {
        {"no filter", {}, {1, 2, 4}},
        {"even only", [](const Ping &p) { return p.n % 2 == 0; }, {2, 4}},
        {"rejects all", [](const Ping &) { return false; }, {}},
    };
    std::vector<std::vector<int>> seen(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        listener->on<Ping>([&seen, i](const Ping &p) { seen[i].push_back(p.n); }, cases[i].filter);
    std::vector<int> pongs;
    // Shares the listener with the Ping handlers, to show that each subscription picks its own
    // type from one mixed stream.
    listener->on<Pong>([&pongs](const Pong &p) { pongs.push_back(p.n); });

    emitter->emit(Ping(1));
    emitter->emit(Pong(10));
    emitter->emit(Ping(2));
    emitter->emit(Pong(11));
    emitter->emit(Ping(4));
    FakeClock::flush();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(seen[i], cases[i].expected);
    }
    EXPECT_EQ(pongs, (std::vector<int>{10, 11}));
}

TEST_F(EventBusTest, AnEventOfTwoFamiliesReachesTypedHandlersOnEitherEmitter) {
    // An emitter typed on the second family. Both converts to either base, and the typed handler
    // must get back to Both from whichever base carried it.
    auto other = std::make_shared<EventsEmitter<OtherEvent>>();
    std::vector<std::string> seen;
    listener->on<Both>([&seen](const Both &b) { seen.push_back("test " + std::to_string(b.n)); });
    other->on<Both>([&seen](const Both &b) { seen.push_back("other " + std::to_string(b.n)); });
    emitter->emit(Both(1));
    other->emit(Both(2));
    FakeClock::flush();
    EXPECT_EQ(seen, (std::vector<std::string>{"test 1", "other 2"}));
    // The fixture does not know this emitter, so the test disposes it.
    runTask(other->dispose());
}

TEST_F(EventBusTest, OnceHandlesTheFirstMatchingEventThenEndsItsSubscription) {
    std::vector<int> seen;
    listener->once<Ping>([&seen](const Ping &p) { seen.push_back(p.n); });
    emitter->emit(Pong(0));
    // Delivered on its own, so that the subscription can be seen to survive a foreign event before
    // a matching one ends it.
    FakeClock::flush();
    EXPECT_EQ(listener->subscriptions().size(), 1u) << "an event of another type does not count";

    emitter->emit(Ping(1));
    // Already queued when the first Ping is handled. The handler finishes without suspending, so
    // its subscription has ended by the time this one is delivered.
    emitter->emit(Ping(2));
    FakeClock::flush();
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_TRUE(listener->subscriptions().empty());
}

TEST_F(EventBusTest, OnceAlsoHandlesAnEventThatArrivesWhileItsFirstHandlerRuns) {
    Log log;
    // The subscription ends when the first handler finishes, not when it starts. Ping 2 arrives
    // during the 100 ms of Ping 1 and is handled as well, so both start at 0 and end at 100.
    listener->once<Ping>([&log](const Ping &p) { return slowHandler(&log, p.n, 100); });
    emitter->emit(Ping(1));
    emitter->emit(Ping(2));
    clock.advance(100);
    // Emitted at 100, after the first handler ended the subscription, so no "start3" appears even
    // though the clock runs on.
    emitter->emit(Ping(3));
    clock.advance(100);
    EXPECT_EQ(log, (Log{"start1@0", "start2@0", "end1@100", "end2@100"}));
    EXPECT_TRUE(listener->subscriptions().empty());
}

TEST_F(EventBusTest, OnceWhoseHandlerThrowsStillEndsAfterOneEvent) {
    int calls = 0;
    // Throws without suspending, so the subscription has to end on the error path too; otherwise
    // Ping 2 would raise the count to 2.
    listener->once<Ping>([&calls](const Ping &) {
        ++calls;
        throw std::runtime_error("handler broke");
    });
    emitter->emit(Ping(1));
    emitter->emit(Ping(2));
    FakeClock::flush();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(listener->subscriptions().empty());
    ASSERT_EQ(logs.messages(roomwire::Level::SEVERE).size(), 1u);
}

TEST_F(EventBusTest, ASubscriptionEndedBeforeDeliverySeesNothing) {
    struct Case {
        const char *name;
        // Receives both the cancel function and the listener, so that one table can hold three
        // ways of ending; each case uses the one it needs.
        std::function<void(roomwire::CancelListenFunc &, EventsListener<TestEvent> &)> end;
        int calls; // of the two subscriptions, one of which is ended
        std::size_t left;
    };
    const std::vector<Case> cases = {
        {"its cancel function", [](auto &cancel, auto &) { runTask(cancel()); }, 1, 1},
        {"cancelAll", [](auto &, auto &l) { runTask(l.cancelAll()); }, 0, 0},
        {"disposing the listener", [](auto &, auto &l) { EXPECT_TRUE(runTask(l.dispose())); }, 0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A listener for each case, because the disposing case uses it up while the shared emitter
        // must go on working.
        EventsListener<TestEvent> own(emitter);
        int calls = 0;
        auto cancel = own.on<Ping>([&calls](const Ping &) { ++calls; });
        own.listen([&calls](const TestEvent &) { ++calls; });
        emitter->emit(Ping(1));
        // Falls between emit and flush, so the queued Ping must not reach a subscription that
        // ended meanwhile. Cancelling the typed one leaves the untyped one to count 1; the other
        // two ways leave 0.
        c.end(cancel, own);
        FakeClock::flush();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(own.subscriptions().size(), c.left);
        runTask(cancel()); // a second cancel is harmless
        // The first two cases leave the listener open. It has to be disposed before it goes out of
        // scope, but not a second time.
        if (!own.isDisposed()) runTask(own.dispose());
    }
    EXPECT_FALSE(emitter->isDisposed()) << "a listener does not dispose the emitter it listens to";
}

TEST_F(EventBusTest, SynchronizedListenerRunsHandlersOneAtATimeAcrossRegistrations) {
    struct Case {
        bool synchronized;
        Log expected;
    };
    // Each Ping takes 1000 ms. Synchronized, Pong 2 waits for Ping 1 until 1000, and Ping 3 then
    // runs from 1000 to 2000. Unsynchronized, all three start at 0 and both Pings end at 1000.
    const std::vector<Case> cases = {
        {true, {"start1@0", "end1@1000", "pong2@1000", "start3@1000", "end3@2000"}},
        {false, {"start1@0", "pong2@0", "start3@0", "end1@1000", "end3@1000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.synchronized ? "synchronized" : "unsynchronized");
        restartTimes();
        EventsListener<TestEvent> own(emitter, c.synchronized);
        EXPECT_EQ(own.synchronized(), c.synchronized);
        Log log;
        // Ping and Pong have separate registrations on purpose: the waiting applies to the whole
        // listener, not to each subscription.
        own.on<Ping>([&log](const Ping &p) { return slowHandler(&log, p.n, 1000); });
        own.on<Pong>([&log](const Pong &p) { log.push_back(at("pong", p.n)); });
        emitter->emit(Ping(1));
        emitter->emit(Pong(2));
        emitter->emit(Ping(3));
        // Longer than the 2000 ms the synchronized case needs, so both cases are finished before
        // the log is compared.
        clock.advance(3000);
        EXPECT_EQ(log, c.expected);
        runTask(own.dispose());
    }
}

TEST_F(EventBusTest, AThrowingHandlerIsLoggedAsSevereAndOthersStillRun) {
    struct Case {
        const char *name;
        std::function<kit::Task<>(Log *, const Ping &)> handler;
        std::string error;
    };
    // The first two handlers contain no co_await or co_return, so they are ordinary functions that
    // throw out of the call itself. The third fails 10 ms later through its task. All three must
    // end in the same kind of log record.
    const std::vector<Case> cases = {
        {"project error",
         [](Log *, const Ping &p) -> kit::Task<> {
             throw kit::StateError("boom " + std::to_string(p.n));
         },
         "Bad state: boom "},
        {"standard error",
         [](Log *, const Ping &p) -> kit::Task<> {
             throw std::runtime_error("std " + std::to_string(p.n));
         },
         "std "},
        {"after a suspension", [](Log *log, const Ping &p) { return failLater(log, p.n, 10); },
         "Bad state: late "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restartTimes();
        // A capture for each case keeps the count of severe records at two; the fixture's capture
        // would add up over the cases.
        LogCapture captured;
        EventsListener<TestEvent> own(emitter);
        Log log;
        own.on<Ping>([&log](const Ping &p) { log.push_back(at("before", p.n)); });
        own.on<Ping>([&log, h = c.handler](const Ping &p) { return h(&log, p); });
        // Registered on the emitter, not on the listener, to show that a failure in one group does
        // not stop handlers outside it.
        emitter->listen([&log](const TestEvent &e) { log.push_back("emitter " + e.toString()); });
        own.on<Ping>([&log](const Ping &p) { log.push_back(at("after", p.n)); });

        emitter->emit(Ping(1));
        emitter->emit(Ping(2));
        // Just long enough for the suspended handler to fail; the other two cases have nothing
        // left to wait for.
        clock.advance(10);

        // Entries are counted rather than compared as a whole log, because the third case adds
        // "fail" lines that the others lack.
        EXPECT_EQ(std::count(log.begin(), log.end(), "before1@0"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "after1@0"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "before2@0"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "after2@0"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "emitter Ping(2)"), 1);
        const auto severe = captured.messages(roomwire::Level::SEVERE);
        ASSERT_EQ(severe.size(), 2u) << "the failing subscription stays and fails for each event";
        for (int i = 0; i < 2; ++i) {
            // rfind from position 0 is a prefix test. The object number after "#" differs for each
            // listener, so the text after it is searched for separately.
            EXPECT_EQ(severe[i].rfind("[EventsListener<TestEvent>#", 0), 0u) << severe[i];
            // Records come in event order: index 0 belongs to Ping 1, so the first case expects
            // text ending in "boom 1" and then "boom 2".
            EXPECT_NE(
                severe[i].find("] error in event handler: " + c.error + std::to_string(i + 1)),
                std::string::npos)
                << severe[i];
        }
        EXPECT_TRUE(captured.records.back().error != nullptr) << "the error rides on the record";
        EXPECT_EQ(captured.records.back().errorText, c.error + "2");
        runTask(own.dispose());
        // The emitter outlives this iteration. Without this, the handler above would write to a
        // destroyed log in the next case.
        runTask(emitter->cancelAll());
    }
}

TEST_F(EventBusTest, WaitForTimesOutOrTakesTheFallbackAndLeavesNoSubscription) {
    struct Case {
        const char *name;
        std::int64_t durationMs;
        roomwire::WaitForOptions<Ping> options;
        std::string expected;
    };
    // An event that the filter rejects does not stop the limit from running. With onTimeout set,
    // its result or its exception replaces the TimeoutException, so the last expected text lacks
    // the prefix added by recordOutcome.
    const std::vector<Case> cases = {
        {"plain", 200, {}, "TimeoutException: Roomwire Exception: [TimeoutException] Timeout"},
        {"filter rejects everything",
         200,
         {.filter = [](const Ping &) { return false; }},
         "TimeoutException: Roomwire Exception: [TimeoutException] Timeout"},
        {"fallback value",
         10'000,
         {.onTimeout = [] { return std::make_shared<const Ping>(99); }},
         "got Ping(99)"},
        {"fallback error",
         10'000,
         {.onTimeout = []() -> std::shared_ptr<const Ping> {
             // Thrown from inside the fallback, it must reach the code awaiting waitFor instead of
             // escaping through the timer.
             throw roomwire::ConnectException("Timed out waiting for SignalJoinResponseEvent",
                                              roomwire::ConnectionErrorReason::Timeout);
         }},
         "Roomwire Exception: [ConnectException] Timed out waiting for SignalJoinResponseEvent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> outcome;
        auto waiting =
            recordOutcome<Ping>(listener->waitFor<Ping>(c.durationMs, c.options), &outcome);
        // The subscription exists as soon as waitFor returns, so an event emitted right after the
        // call cannot be missed.
        EXPECT_EQ(listener->subscriptions().size(), 1u);
        emitter->emit(Pong(1));
        // Sent only where a filter rejects it; in the other cases a Ping would complete the wait
        // before the limit.
        if (c.options.filter) emitter->emit(Ping(2));
        // Pins the limit to the millisecond: for 200 the clock goes to 199 with no outcome, then
        // to 200, where the wait ends.
        clock.advance(c.durationMs - 1);
        EXPECT_FALSE(outcome.has_value()) << "still waiting 1 ms before the limit";
        clock.advance(1);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_TRUE(listener->subscriptions().empty());
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
}

TEST_F(EventBusTest, WaitForCompletesWithTheFirstEventThatPassesTheFilter) {
    std::optional<std::string> outcome;
    // The filter asks for n > 1, so Ping 1 is rejected and Ping 2 is the first match.
    auto waiting = recordOutcome<Ping>(
        listener->waitFor<Ping>(200, {.filter = [](const Ping &p) { return p.n > 1; }}), &outcome);
    emitter->emit(Ping(1));
    emitter->emit(Pong(5));
    // Stops at 150 of the 200 ms, so the match below arrives while the timer is still pending.
    clock.advance(150);
    EXPECT_FALSE(outcome.has_value()) << "rejected and foreign events keep it waiting";
    emitter->emit(Ping(2));
    // Passes the filter too, but the wait already belongs to Ping 2 and must not change its
    // result.
    emitter->emit(Ping(3));
    FakeClock::flush();
    EXPECT_EQ(outcome, "got Ping(2)");
    EXPECT_TRUE(listener->subscriptions().empty());
    // The remaining 50 ms must not leave a timer behind once the event has completed the wait.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(EventBusTest, DisposingTheEmitterClosesItAfterPendingEventsAndRefusesNewOnes) {
    Log log;
    emitter->listen([&log](const TestEvent &e) { log.push_back("emitter " + e.toString()); });
    listener->listen([&log](const TestEvent &e) { log.push_back("listener " + e.toString()); });

    emitter->emit(Ping(1));
    // Started but not yet awaited. New events are refused from this call on, while Ping 1, already
    // queued, is still delivered.
    auto disposed = emitter->dispose();
    emitter->emit(Ping(2));
    EXPECT_TRUE(runTask(std::move(disposed)));
    // Refused after disposal has finished, just as Ping 2 was while it was under way; both leave a
    // warning and neither throws.
    emitter->emit(Pong(3));
    FakeClock::flush();

    EXPECT_EQ(log, (Log{"emitter Ping(1)", "listener Ping(1)"}))
        << "events emitted before the close still reach every subscription";
    EXPECT_TRUE(emitter->subscriptions().empty());
    EXPECT_EQ(logs.messages(roomwire::Level::WARNING),
              (Log{"failed to emit event Ping(2) on a disposed emitter",
                   "failed to emit event Pong(3) on a disposed emitter"}));
    EXPECT_EQ(listener->subscriptions().size(), 1u) << "the listener lets go only when disposed";
}

} // namespace
