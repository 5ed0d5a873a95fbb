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
        co_await acquire();
        Releaser releaser{this};
        if constexpr (std::is_void_v<typename decltype(fn())::value_type>) {
            co_await fn();
        } else {
            auto result = co_await fn();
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
