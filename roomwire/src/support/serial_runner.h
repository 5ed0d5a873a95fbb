#pragma once

#include "kit/task.h"

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace roomwire {

// Runs asynchronous jobs one at a time. Callers that wait together resume in the order they
// started waiting; the first takes the slot and the others wait again. A failing job passes its
// error to its caller and frees the slot all the same.
template <class T = void> class SerialRunner {
public:
    // The runner must outlive the returned task.
    kit::Task<T> run(std::function<kit::Task<T>()> job) {
        while (_current) {
            kit::Completer<> running = *_current;
            co_await running;
        }
        kit::Completer<> mine;
        _current = mine;

        std::optional<kit::detail::Stored<T>> value;
        std::exception_ptr error;
        try {
            kit::Task<T> task = job();
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value.emplace();
            } else {
                T got = co_await std::move(task);
                value.emplace(std::move(got));
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Cleared before completing: the waiters resume inside `complete` and must find the slot
        // free, or they would wait on this finished job forever.
        _current.reset();
        mine.complete();

        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) co_return std::move(*value);
    }

    bool isRunning() const { return _current.has_value(); }

private:
    std::optional<kit::Completer<>> _current;
};

} // namespace roomwire
