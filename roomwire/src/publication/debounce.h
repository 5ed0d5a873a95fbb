#pragma once

#include "kit/clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace roomwire {

// A function of one argument that calls `fn` with the argument of its last call once `waitMs`
// passed without another call. Each call cancels the previous timer when it has not fired, arms
// a new one and hands its cancel function to `cancelCallback`.
template <class A>
std::function<void(A)> createDebounceFunc(std::function<void(A)> fn,
                                          std::function<void(std::function<void()>)> cancelCallback,
                                          std::int64_t waitMs) {
    struct State {
        kit::TimerPtr timer;
        std::optional<A> last;
    };
    auto state = std::make_shared<State>();
    return [state, fn = std::move(fn), cancelCallback = std::move(cancelCallback),
            waitMs](A argument) {
        state->timer.reset();
        state->last = std::move(argument);
        std::weak_ptr<State> weak = state;
        state->timer = kit::Clock::I().oneShot(waitMs, [weak, fn] {
            auto s = weak.lock();
            if (!s || !s->last) return;
            A value = std::move(*s->last);
            s->last.reset();
            // Forgotten first: `fn` may arm the debounce again.
            auto fired = std::move(s->timer);
            fn(std::move(value));
        });
        if (cancelCallback)
            cancelCallback([weak] {
                if (auto s = weak.lock()) {
                    s->timer.reset();
                    s->last.reset();
                }
            });
    };
}

} // namespace roomwire
