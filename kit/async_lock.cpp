#include "kit/async_lock.h"

namespace kit {

Task<> AsyncLock::acquire() {
    if (!_locked) {
        _locked = true;
        co_return;
    }
    Completer<> turn;
    _waiters.push_back(turn);
    // Ownership is handed over by `release`; the lock stays taken in between.
    co_await turn;
}

void AsyncLock::release() {
    if (_waiters.empty()) {
        _locked = false;
        return;
    }
    auto next = _waiters.front();
    _waiters.pop_front();
    next.complete();
}

} // namespace kit
