#pragma once

#include "kit/clock.h"
#include "kit/task.h"
#include "roomwire/src/support/events_listenable.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace roomwire {

// Subscribes at construction and waits later, so that an event emitted while other work runs in
// between is not missed. The source must outlive the waiter; the subscription ends with it.
template <class E, class T> class EventWaiter {
public:
    explicit EventWaiter(EventsListenable<T> &source, EventFilter<E> filter = {}) {
        kit::Completer<std::shared_ptr<const E>> got = _got;
        _cancel = source.template on<E>(
            [got](const E &event) mutable { got.complete(std::make_shared<const E>(event)); },
            std::move(filter));
    }
    EventWaiter(const EventWaiter &) = delete;
    EventWaiter &operator=(const EventWaiter &) = delete;
    ~EventWaiter() { cancel(); }

    // The first matching event since construction; after `ms` of the app clock the failure
    // `onTimeout` makes.
    kit::Task<std::shared_ptr<const E>> wait(std::int64_t ms,
                                             std::function<std::exception_ptr()> onTimeout) {
        kit::Completer<std::shared_ptr<const E>> got = _got;
        kit::TimerPtr timer = kit::Clock::I().oneShot(
            ms, [got, onTimeout]() mutable { got.completeError(onTimeout()); });
        std::shared_ptr<const E> event;
        std::exception_ptr error;
        try {
            std::shared_ptr<const E> value = co_await got;
            event = std::move(value);
        } catch (...) {
            error = std::current_exception();
        }
        timer.reset();
        cancel();
        if (error) std::rethrow_exception(error);
        co_return event;
    }

private:
    void cancel() {
        if (!_cancel) return;
        CancelListenFunc cancel = std::move(_cancel);
        _cancel = nullptr;
        kit::launch(cancel(), "cancel wait");
    }

    kit::Completer<std::shared_ptr<const E>> _got;
    CancelListenFunc _cancel;
};

template <class X> bool isA(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const X &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace roomwire
