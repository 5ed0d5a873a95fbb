#pragma once

#include "kit/task.h"

#include <deque>
#include <type_traits>

namespace kit {

// A mutual-exclusion lock for coroutines, granted in the order it was asked for.
class AsyncLock {
public:
    Task<> acquire();
    void release();
    bool locked() const { return _locked; }

    // Runs `fn` (returning a Task) while holding the lock; the lock is released however it ends.
    template <class F> auto synchronized(F fn) -> decltype(fn()) {
        auto turn = acquire();
        co_await std::move(turn);
        Releaser releaser{this};
        auto work = fn();
        if constexpr (std::is_void_v<typename decltype(fn())::value_type>) {
            co_await std::move(work);
        } else {
            auto result = co_await std::move(work);
            co_return result;
        }
    }

private:
    struct Releaser {
        AsyncLock *lock;
        ~Releaser() { lock->release(); }
    };

    bool _locked = false;
    std::deque<Completer<>> _waiters;
};

} // namespace kit
