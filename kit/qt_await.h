#pragma once

#include "kit/errors.h"
#include "kit/task.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

// Awaiting Qt signals and replies. A Qt object emits its signals synchronously, often from
// inside a call that is still using the object (QNetworkReply::abort() emits `finished` before
// it returns). A coroutine resumed inside that emission may end its owner and destroy the
// emitter while Qt is still on the stack. Every await of a Qt signal therefore goes through
// these helpers, which resume the coroutine on a later turn of the event loop.

namespace kit {

namespace detail {

struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

template <class... Args> struct SignalValueOf { using type = std::tuple<std::decay_t<Args>...>; };
template <> struct SignalValueOf<> { using type = void; };
template <class A> struct SignalValueOf<A> { using type = std::decay_t<A>; };

} // namespace detail

// Suspends until the event loop's next turn: whatever called into the current code has
// returned by the time it continues.
inline detail::NextTurn nextTurn() { return {}; }

// Awaits `c` and continues from the event loop, also when `c` is completed inside a signal
// emission. A completer that is already complete gives its outcome at once.
template <class T> Task<T> fromLoop(Completer<T> c) {
    if (c.isCompleted()) {
        if constexpr (std::is_void_v<T>) {
            co_await c;
            co_return;
        } else {
            T v = co_await c;
            co_return v;
        }
    }
    std::optional<detail::Stored<T>> value;
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await c;
            value.emplace();
        } else {
            T v = co_await c;
            value.emplace(std::move(v));
        }
    } catch (...) {
        error = std::current_exception();
    }
    auto hop = nextTurn();
    co_await hop;
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

// The value a signal's next emission gives: nothing, its one argument, or a tuple of them.
template <class... Args> using SignalValue = typename detail::SignalValueOf<Args...>::type;

// Waits for the next emission of `signal` by `sender` and gives its arguments, continuing from
// the event loop. Fails with StateError when `sender` is destroyed first. The connection is
// made before this returns, so an emission right after the call is not missed.
template <class Sender, class Owner, class... Args>
requires std::is_base_of_v<Owner, Sender> && std::is_base_of_v<QObject, Owner>
    Task<SignalValue<Args...>> nextSignal(Sender *sender, void (Owner::*signal)(Args...)) {
    using R = SignalValue<Args...>;
    Completer<R> c;
    struct Links {
        QMetaObject::Connection emitted, destroyed;
        void drop() {
            QObject::disconnect(emitted);
            QObject::disconnect(destroyed);
        }
    };
    auto links = std::make_shared<Links>();
    links->emitted = QObject::connect(sender, signal, [c, links](Args... args) mutable {
        links->drop();
        if constexpr (std::is_void_v<R>)
            c.complete();
        else if constexpr (sizeof...(Args) == 1)
            c.complete(R(args...));
        else
            c.complete(R(std::forward<Args>(args)...));
    });
    links->destroyed = QObject::connect(sender, &QObject::destroyed, [c, links]() mutable {
        links->drop();
        c.completeError(StateError("The object was destroyed before it signalled"));
    });
    auto t = fromLoop(c);
    if constexpr (std::is_void_v<R>) {
        co_await std::move(t);
    } else {
        R r = co_await std::move(t);
        co_return r;
    }
}

} // namespace kit
