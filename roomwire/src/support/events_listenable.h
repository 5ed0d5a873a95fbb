#pragma once

#include "kit/async_lock.h"
#include "kit/clock.h"
#include "kit/stream.h"
#include "kit/task.h"
#include "roomwire/src/support/disposable.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/object_id.h"
#include "roomwire/src/support/roomwire_event.h"

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace roomwire {

// Ends one subscription; the returned task completes once it is gone.
using CancelListenFunc = std::function<kit::Task<>()>;

template <class E> using EventFilter = std::function<bool(const E &)>;

template <class E> struct WaitForOptions {
    // Events for which it returns false do not end the wait.
    EventFilter<E> filter;
    // Runs when the time is up: its value becomes the result, what it throws the failure.
    // Without it the wait fails with TimeoutException "Timeout".
    std::function<std::shared_ptr<const E>()> onTimeout;
};

namespace detail {

kit::Task<> noWork();

template <class E>
using AsyncHandler = std::function<kit::Task<>(const std::shared_ptr<const E> &)>;

// Handlers take `const E &` and return void or kit::Task<>. The event stays alive until the
// returned task has ended, so a coroutine handler may keep the reference across suspensions.
template <class E, class F> AsyncHandler<E> asyncHandler(F fn) {
    using R = std::invoke_result_t<F &, const E &>;
    static_assert(std::is_void_v<R> || std::is_same_v<R, kit::Task<>>,
                  "an event handler returns void or kit::Task<>");
    if constexpr (std::is_void_v<R>) {
        return [fn = std::move(fn)](const std::shared_ptr<const E> &e) mutable {
            fn(*e);
            return noWork();
        };
    } else {
        return [fn = std::move(fn)](const std::shared_ptr<const E> &e) mutable { return fn(*e); };
    }
}

// Who made a subscription, for log lines only; the address is never dereferenced.
struct Owner {
    const std::type_info *type;
    const void *address;
};

void logHandlerError(Owner owner, std::exception_ptr error);
void logCancelled(Owner owner);
void logCancellingAll(Owner owner, std::size_t count);

template <class T> struct Delivery {
    AsyncHandler<T> handler;
    // Shared by all subscriptions of a synchronized listenable; null otherwise.
    std::shared_ptr<kit::AsyncLock> lock;
    Owner owner;
};

// One event to one subscription. A failing handler is logged here and goes no further: it must
// neither end the process nor keep other subscriptions from their events.
template <class T>
kit::Task<> deliver(std::shared_ptr<const Delivery<T>> delivery, std::shared_ptr<const T> event) {
    if (delivery->lock) {
        kit::Task<> turn = delivery->lock->acquire();
        co_await std::move(turn);
    }
    std::exception_ptr error;
    try {
        kit::Task<> handled = delivery->handler(event);
        co_await std::move(handled);
    } catch (...) {
        error = std::current_exception();
    }
    if (delivery->lock) delivery->lock->release();
    if (error) logHandlerError(delivery->owner, error);
}

// Cancels after the handler whether or not it failed, so a failing handler cannot turn `once`
// into "every time".
template <class E>
kit::Task<> handleOnce(AsyncHandler<E> handler, std::shared_ptr<const E> event,
                       std::shared_ptr<CancelListenFunc> cancel) {
    std::exception_ptr error;
    try {
        kit::Task<> handled = handler(event);
        co_await std::move(handled);
    } catch (...) {
        error = std::current_exception();
    }
    kit::Task<> cancelled = (*cancel)();
    co_await std::move(cancelled);
    if (error) std::rethrow_exception(error);
}

} // namespace detail

// The common base of emitters and listeners of the event family T: it subscribes handlers to a
// stream of T and cancels them, one by one or all at once when disposed. Delivery is
// asynchronous: a handler runs on a later turn of the event loop than the `emit`, in emit order.
// On a synchronized listenable the handlers of all its subscriptions run one at a time, in the
// order their events reach it; otherwise a handler that suspends does not hold up the next one.
template <class T> class EventsListenable : public Disposable {
    static_assert(std::is_base_of_v<RoomwireEvent, T>, "events derive from RoomwireEvent");

public:
    using EventPtr = std::shared_ptr<const T>;
    using Subscription = typename kit::Stream<EventPtr>::Subscription;

    bool synchronized() const { return _lock != nullptr; }
    // The live subscriptions made through this object, oldest first.
    const std::vector<std::shared_ptr<Subscription>> &subscriptions() const {
        return *_subscriptions;
    }

    // `handler(const T &)` returns void or kit::Task<>.
    template <class F> CancelListenFunc listen(F handler) {
        return subscribe(detail::asyncHandler<T>(std::move(handler)));
    }

    // Handles the events that are an E and pass `filter`.
    template <class E, class F> CancelListenFunc on(F handler, EventFilter<E> filter = {}) {
        static_assert(std::derived_from<E, T>, "E belongs to the listenable's family");
        return subscribeTo<E>(detail::asyncHandler<E>(std::move(handler)), std::move(filter));
    }

    // Handles the first E, then cancels itself. A second E that arrives while the first handler
    // is still running is handled too.
    template <class E, class F> CancelListenFunc once(F handler) {
        static_assert(std::derived_from<E, T>, "E belongs to the listenable's family");
        auto handle = detail::asyncHandler<E>(std::move(handler));
        auto cancel = std::make_shared<CancelListenFunc>();
        *cancel = subscribe([handle, cancel](const EventPtr &event) -> kit::Task<> {
            auto e = std::dynamic_pointer_cast<const E>(event);
            if (!e) return detail::noWork();
            return detail::handleOnce<E>(handle, std::move(e), cancel);
        });
        return *cancel;
    }

    // The next E that passes the filter, awaited for at most `durationMs` of the app clock. The
    // subscription is gone when the task ends, however it ends. The listenable must outlive it.
    template <class E>
    kit::Task<std::shared_ptr<const E>> waitFor(std::int64_t durationMs,
                                                WaitForOptions<E> options = {}) {
        static_assert(std::derived_from<E, T>, "E belongs to the listenable's family");
        kit::Completer<std::shared_ptr<const E>> result;
        CancelListenFunc cancel = subscribeTo<E>(
            [result](const std::shared_ptr<const E> &e) mutable {
                result.complete(e);
                return detail::noWork();
            },
            std::move(options.filter));
        kit::TimerPtr timer = kit::Clock::I().oneShot(
            durationMs, [result, onTimeout = std::move(options.onTimeout)]() mutable {
                if (!onTimeout) {
                    result.completeError(TimeoutException("Timeout"));
                    return;
                }
                try {
                    result.complete(onTimeout());
                } catch (...) {
                    result.completeError(std::current_exception());
                }
            });

        std::shared_ptr<const E> value;
        std::exception_ptr error;
        try {
            std::shared_ptr<const E> got = co_await result;
            value = std::move(got);
        } catch (...) {
            error = std::current_exception();
        }
        timer.reset();
        kit::Task<> cancelled = cancel();
        co_await std::move(cancelled);
        if (error) std::rethrow_exception(error);
        co_return value;
    }

    kit::Task<> cancelAll() {
        if (_subscriptions->empty()) co_return;
        detail::logCancellingAll(owner(), _subscriptions->size());
        auto copy = std::move(*_subscriptions);
        _subscriptions->clear();
        for (const auto &subscription : copy)
            subscription->cancel();
    }

protected:
    explicit EventsListenable(bool synchronized)
        : _lock(synchronized ? std::make_shared<kit::AsyncLock>() : nullptr) {
        addDisposeFunc([this] { return cancelAll(); });
    }

    virtual kit::Stream<EventPtr> &stream() = 0;

private:
    detail::Owner owner() const { return {&typeid(*this), dynamic_cast<const void *>(this)}; }

    template <class E>
    CancelListenFunc subscribeTo(detail::AsyncHandler<E> handle, EventFilter<E> filter) {
        return subscribe([handle, filter](const EventPtr &event) -> kit::Task<> {
            auto e = std::dynamic_pointer_cast<const E>(event);
            if (!e || (filter && !filter(*e))) return detail::noWork();
            return handle(e);
        });
    }

    CancelListenFunc subscribe(detail::AsyncHandler<T> handler) {
        const detail::Owner who = owner();
        auto delivery = std::make_shared<const detail::Delivery<T>>(
            detail::Delivery<T>{std::move(handler), _lock, who});
        auto subscription = std::make_shared<Subscription>(stream().listen(
            [delivery](const EventPtr &event) { detail::deliver<T>(delivery, event); }));
        _subscriptions->push_back(subscription);
        // Weak on both: a cancel function may outlive the listenable, and must not keep the
        // subscription alive when the listenable goes.
        return [list = std::weak_ptr(_subscriptions), weak = std::weak_ptr(subscription), who] {
            if (auto s = weak.lock()) {
                s->cancel();
                if (auto l = list.lock()) std::erase(*l, s);
                detail::logCancelled(who);
            }
            return detail::noWork();
        };
    }

    std::shared_ptr<kit::AsyncLock> _lock;
    std::shared_ptr<std::vector<std::shared_ptr<Subscription>>> _subscriptions =
        std::make_shared<std::vector<std::shared_ptr<Subscription>>>();
};

} // namespace roomwire
