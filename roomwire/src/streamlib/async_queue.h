#pragma once

#include "kit/task.h"

#include <deque>
#include <optional>
#include <utility>

namespace roomwire::streamlib {

// A FIFO handed from producers to awaiting consumers on the event loop. `next` yields the oldest
// item, waiting for one when empty, and none once the queue is closed and drained. Closing wakes
// every waiter with none; items pushed after closing are dropped. Owners keep it in a shared_ptr
// and close it before letting go, so that no waiting coroutine is left suspended.
template <class T> class AsyncQueue {
public:
    // False when the queue was closed and the item dropped.
    bool push(T item) {
        if (_closed) return false;
        if (!_waiters.empty()) {
            kit::Completer<std::optional<T>> waiter = std::move(_waiters.front());
            _waiters.pop_front();
            waiter.complete(std::optional<T>(std::move(item)));
            return true;
        }
        _items.push_back(std::move(item));
        return true;
    }

    kit::Task<std::optional<T>> next() {
        if (!_items.empty()) {
            std::optional<T> item(std::move(_items.front()));
            _items.pop_front();
            co_return item;
        }
        if (_closed) co_return std::nullopt;
        kit::Completer<std::optional<T>> waiter;
        _waiters.push_back(waiter);
        // Only the local is used once resumed: the queue may be gone by then.
        std::optional<T> item = co_await waiter;
        co_return item;
    }

    // Ends every wait and returns what was still queued, for the owner to settle.
    std::deque<T> close() {
        if (_closed) return {};
        _closed = true;
        std::deque<T> dropped = std::move(_items);
        _items.clear();
        std::deque<kit::Completer<std::optional<T>>> waiters = std::move(_waiters);
        _waiters.clear();
        for (auto &waiter : waiters)
            waiter.complete(std::optional<T>());
        return dropped;
    }

    bool isClosed() const { return _closed; }
    std::size_t size() const { return _items.size(); }

private:
    std::deque<T> _items;
    std::deque<kit::Completer<std::optional<T>>> _waiters;
    bool _closed = false;
};

} // namespace roomwire::streamlib
