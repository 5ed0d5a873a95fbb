#pragma once

#include "kit/clock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace sarn {

// Tells a single tap from a double tap on one message: the single action waits `window`
// milliseconds for a second tap on the same key, and a tap on another key first runs the waiting
// single action. At most one tap waits at a time. Timing follows kit::Clock.
class DoubleTapGate {
public:
    using Action = std::function<void()>;

    static constexpr std::int64_t kWindowMs = 280;

    explicit DoubleTapGate(std::int64_t window = kWindowMs) : window(window) {}
    DoubleTapGate(const DoubleTapGate &) = delete;
    DoubleTapGate &operator=(const DoubleTapGate &) = delete;

    const std::int64_t window;

    void tap(const QString &key, Action single, Action onDouble);
    // Clears the gate, then runs the waiting single action, if any.
    void flush();
    // Forgets the waiting tap without running it (the screen closing).
    void _clear();
    bool waiting() const { return _timer && _timer->isActive(); }

private:
    kit::TimerPtr _timer;
    std::optional<QString> _key;
    Action _single;
};

} // namespace sarn
