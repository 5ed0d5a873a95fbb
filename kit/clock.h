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

    virtual TimerPtr oneShot(std::int64_t ms, std::function<void()> fn) = 0;
    virtual TimerPtr periodic(std::int64_t ms, std::function<void()> fn) = 0;

    Task<> delay(std::int64_t ms);

    // The clock in use: the system clock unless a test installed another.
    static Clock &I();
    // Installs `clock` (not owned); nullptr goes back to the system clock.
    static void install(Clock *clock);
};

class SystemClock : public Clock {
public:
    std::int64_t now() const override;
    std::int64_t monotonic() const override;
    TimerPtr oneShot(std::int64_t ms, std::function<void()> fn) override;
    TimerPtr periodic(std::int64_t ms, std::function<void()> fn) override;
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
