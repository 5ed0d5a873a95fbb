#pragma once

#include "kit/task.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kit {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Destroying the pointer cancels the timer.
using TimerPtr = std::unique_ptr<Timer>;

// The source of "now" and of every timer in the app. Tests install a fake and move time by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall time, milliseconds since the epoch.
    virtual std::int64_t now() const = 0;
    // A monotonic reading in milliseconds, for measuring spans.
    virtual std::int64_t monotonic() const = 0;

    // Durations are checked here, for every clock: a one-shot delay below 0 counts as 0, a
    // period must be at least 1 ms, and nothing may exceed kMaxDurationMs (the platform timers
    // hold an int of milliseconds, and a larger value would wrap, often to 0). A duration out of
    // range throws ArgumentError.
    TimerPtr oneShot(std::int64_t ms, std::function<void()> fn);
    TimerPtr periodic(std::int64_t ms, std::function<void()> fn);

    static constexpr std::int64_t kMaxDurationMs = 2'147'483'647; // about 24.8 days

    Task<> delay(std::int64_t ms);

    // The clock in use: the system clock unless a test installed another.
    static Clock &I();
    // Installs `clock` (not owned); nullptr goes back to the system clock.
    static void install(Clock *clock);

protected:
    // `ms` has been checked: 0..kMaxDurationMs, and at least 1 for a periodic timer.
    virtual TimerPtr startTimer(std::int64_t ms, bool periodic, std::function<void()> fn) = 0;
};

class SystemClock : public Clock {
public:
    std::int64_t now() const override;
    std::int64_t monotonic() const override;

protected:
    TimerPtr startTimer(std::int64_t ms, bool periodic, std::function<void()> fn) override;
};

// Awaits `task` for at most `ms` milliseconds of the current clock. On time-out it fails with
// TimeoutError; the inner work is left running and its late result is dropped.
template <class T> Task<T> withTimeout(Task<T> task, std::int64_t ms) {
    Completer<T> c;
    auto timer = Clock::I().oneShot(
        ms, [c, ms]() mutable { c.completeError(TimeoutError("Future not completed", ms)); });
    completeFrom(std::move(task), c);
    if constexpr (std::is_void_v<T>) {
        co_await c;
    } else {
        T v = co_await c;
        co_return v;
    }
}

} // namespace kit
