#pragma once

#include "kit/errors.h"

#include <QDebug>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace kit {

// An asynchronous operation. It starts at once; a dropped task keeps running to its end.
template <class T = void> using Task = QCoro::Task<T>;

namespace detail {

template <class T> using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T> struct CompletionState : std::enable_shared_from_this<CompletionState<T>> {
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    // Keeps the state alive while coroutines wait on it, whoever else lets go of it.
    std::shared_ptr<CompletionState> selfWhileAwaited;
    bool done() const { return value.has_value() || error != nullptr; }
};

// Holds a plain pointer on purpose: g++ 12 may destroy temporaries of a co_await expression
// twice, which must not touch a reference count. The state keeps itself alive while awaited.
template <class T> struct CompletionAwaiter {
    CompletionState<T> *state;
    bool await_ready() const noexcept { return state->done(); }
    void await_suspend(std::coroutine_handle<> h) {
        state->waiters.push_back(h);
        state->selfWhileAwaited = state->shared_from_this();
    }
    T await_resume() {
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return *state->value;
    }
};

} // namespace detail

// A result that is set once, with a value or an error, and awaited by any number of callers.
// Completing resumes the waiters at once, in the order they started waiting. Later completions
// are ignored and return false.
template <class T = void> class Completer {
public:
    Completer() : _s(std::make_shared<detail::CompletionState<T>>()) {}

    bool isCompleted() const { return _s->done(); }

    template <class U = T>
    requires(!std::is_void_v<U>) bool complete(U value) {
        if (_s->done()) return false;
        _s->value.emplace(std::move(value));
        resumeAll();
        return true;
    }

    template <class U = T>
    requires std::is_void_v<U>
    bool complete() {
        if (_s->done()) return false;
        _s->value.emplace();
        resumeAll();
        return true;
    }

    bool completeError(std::exception_ptr e) {
        if (_s->done()) return false;
        _s->error = std::move(e);
        resumeAll();
        return true;
    }

    template <class E>
    requires std::is_base_of_v<std::exception, E>
    bool completeError(E e) { return completeError(std::make_exception_ptr(std::move(e))); }

    detail::CompletionAwaiter<T> operator co_await() const { return {_s.get()}; }

    // The result as a task of its own.
    Task<T> future() const {
        auto s = _s;
        detail::CompletionAwaiter<T> awaiter{s.get()};
        if constexpr (std::is_void_v<T>) {
            co_await awaiter;
        } else {
            T v = co_await awaiter;
            co_return v;
        }
    }

private:
    // `this` may be gone once a waiter runs (it may live in a finishing coroutine frame), so only
    // locals are used after the first resume.
    void resumeAll() {
        auto state = _s;
        auto keep = std::move(state->selfWhileAwaited);
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (auto h : waiters)
            h.resume();
    }

    std::shared_ptr<detail::CompletionState<T>> _s;
};

namespace detail {

template <class T> Task<> pipeInto(Task<T> task, Completer<T> target) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            target.complete();
        } else {
            T v = co_await std::move(task);
            target.complete(std::move(v));
        }
    } catch (...) {
        target.completeError(std::current_exception());
    }
}

} // namespace detail

// Completes `target` with the outcome of `task` once it ends.
template <class T> void completeFrom(Task<T> task, Completer<T> target) {
    detail::pipeInto<T>(std::move(task), std::move(target));
}

// One running operation awaited by several callers (single flight).
template <class T = void> class SharedFuture {
public:
    SharedFuture() = default;
    explicit SharedFuture(Task<T> task) : _c(Completer<T>()) { completeFrom(std::move(task), *_c); }

    bool valid() const { return _c.has_value(); }
    bool isCompleted() const { return _c && _c->isCompleted(); }
    Task<T> get() const { return _c->future(); }
    detail::CompletionAwaiter<T> operator co_await() const { return _c->operator co_await(); }

private:
    std::optional<Completer<T>> _c;
};

// Runs a task without awaiting it; a failure is logged with `what` in front.
template <class T> void launch(Task<T> task, const char *what = "task") {
    [](Task<T> t, const char *label) -> Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            qWarning().noquote() << label << "failed:"
                                 << QString::fromStdString(describe(std::current_exception()));
        }
    }(std::move(task), what);
}

} // namespace kit
