#include "app/chat/rows/double_tap_gate.h"

#include <utility>

namespace sarn {

void DoubleTapGate::tap(const QString &key, Action single, Action onDouble) {
    if (waiting() && _key == key) {
        _clear();
        if (onDouble) onDouble();
        return;
    }
    flush();
    _key = key;
    _single = std::move(single);
    _timer = kit::Clock::I().oneShot(window, [this] {
        // Taken out before running: the action may tap again or clear the gate.
        Action run = std::move(_single);
        _clear();
        if (run) run();
    });
}

void DoubleTapGate::flush() {
    Action run = std::move(_single);
    _clear();
    if (run) run();
}

void DoubleTapGate::_clear() {
    // Kit timers may be destroyed from their own callback.
    _timer.reset();
    _key.reset();
    _single = nullptr;
}

} // namespace sarn
