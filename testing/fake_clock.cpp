/*
 * Keeps timers in a shared list and fires them only when a test moves virtual time. Starting a
 * timer stores an entry stamped with its due time and a sequence number and returns a handle that
 * can switch it off. `advance` repeatedly picks the earliest live entry, sets the time to it, runs
 * it and drains the event loop with `flush`.
 */
#include "testing/fake_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <algorithm>

namespace testing_support {

// Holds its entry weakly, so a handle that outlives the clock does nothing. Dropping the handle
// cancels the timer.
class FakeClock::Handle : public kit::Timer {
public:
    explicit Handle(std::weak_ptr<Entry> e) : _e(std::move(e)) {}
    ~Handle() override { cancel(); }
    void cancel() override {
        if (auto e = _e.lock()) e->alive = false;
    }
    bool isActive() const override {
        auto e = _e.lock();
        return e && e->alive;
    }

private:
    std::weak_ptr<Entry> _e;
};

FakeClock::FakeClock(std::int64_t startEpochMs) : _epochStart(startEpochMs) {
    kit::Clock::install(this);
}

FakeClock::~FakeClock() { kit::Clock::install(nullptr); }

kit::TimerPtr FakeClock::startTimer(std::int64_t ms, bool periodic, std::function<void()> fn) {
    return schedule(ms, periodic ? ms : 0, std::move(fn));
}

kit::TimerPtr FakeClock::schedule(std::int64_t ms, std::int64_t period, std::function<void()> fn) {
    auto e = std::make_shared<Entry>(
        Entry{_elapsed + std::max<std::int64_t>(0, ms), period, _seq++, std::move(fn)});
    _entries.push_back(e);
    return std::make_unique<Handle>(e);
}

std::size_t FakeClock::pendingTimers() const {
    return std::size_t(
        std::count_if(_entries.begin(), _entries.end(), [](const auto &e) { return e->alive; }));
}

void FakeClock::flush() {
    // Each round may queue more work (a resumed coroutine posts its next hop, a stream delivers
    // to a listener that emits again), so rounds go on until one finds nothing to run. The cap
    // only stops a test whose work re-queues itself for ever.
    constexpr int kMaxRounds = 100'000;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int i = 0; i < kMaxRounds; ++i) {
        QCoreApplication::sendPostedEvents();
        // Objects given to deleteLater need this explicit call, as a plain sendPostedEvents can
        // leave them queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) return;
    }
    qWarning("FakeClock::flush: the event loop never became idle");
}

void FakeClock::advance(std::int64_t ms) {
    const std::int64_t target = _elapsed + ms;
    // Queued work may start timers, and they must be listed before the first pick.
    flush();
    for (;;) {
        std::erase_if(_entries, [](const auto &e) { return !e->alive; });
        std::shared_ptr<Entry> next;
        for (const auto &e : _entries) {
            if (e->due > target) continue;
            if (!next || e->due < next->due || (e->due == next->due && e->seq < next->seq))
                next = e;
        }
        if (!next) break;
        _elapsed = std::max(_elapsed, next->due);
        // Rescheduled before the callback runs, so a cancel inside it still takes effect. The new
        // number puts it behind timers already set for that moment: a 100 ms periodic timer fires
        // after an older one-shot at 200.
        if (next->period > 0) {
            next->due += next->period;
            next->seq = _seq++;
        } else {
            next->alive = false;
        }
        auto fn = next->fn;
        fn();
        flush();
    }
    _elapsed = target;
    flush();
}

} // namespace testing_support
