#pragma once

#include "kit/clock.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace testing_support {

// Virtual time for tests. Installing it makes it the app's clock until it is destroyed. Time
// moves only through `advance`, which fires due timers in order and lets queued work (stream
// deliveries, resumed coroutines) run after each one.
class FakeClock : public kit::Clock {
public:
    explicit FakeClock(std::int64_t startEpochMs = 1'765'000'000'000LL);
    ~FakeClock() override;

    std::int64_t now() const override { return _epochStart + _elapsed; }
    std::int64_t monotonic() const override { return _elapsed; }

    void advance(std::int64_t ms);
    // Moves the wall clock without firing timers (a jump of the system time).
    void setWallTime(std::int64_t epochMs) { _epochStart = epochMs - _elapsed; }
    std::size_t pendingTimers() const;

    // Runs queued event-loop work, and the work it queues in turn, until the loop is idle,
    // without moving time.
    static void flush();

protected:
    kit::TimerPtr startTimer(std::int64_t ms, bool periodic, std::function<void()> fn) override;

private:
    struct Entry {
        std::int64_t due;
        std::int64_t period; // 0 for one-shot
        std::uint64_t seq;
        std::function<void()> fn;
        bool alive = true;
    };
    class Handle;

    kit::TimerPtr schedule(std::int64_t ms, std::int64_t period, std::function<void()> fn);

    std::int64_t _epochStart;
    std::int64_t _elapsed = 0;
    std::uint64_t _seq = 0;
    std::vector<std::shared_ptr<Entry>> _entries;
};

} // namespace testing_support
