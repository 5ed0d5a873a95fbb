#pragma once

#include "kit/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace testing_support {

namespace detail {

template <class T> struct Outcome {
    std::optional<kit::detail::Stored<T>> value;
    std::exception_ptr error;
    bool done = false;
};

template <class T> kit::Task<> captureInto(kit::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace();
        } else {
            T v = co_await std::move(task);
            out->value.emplace(std::move(v));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

} // namespace detail

// Runs the event loop until `task` ends and returns its result or rethrows its failure. The
// real-time limit only stops a task that hangs; it is no timing rule (those run on FakeClock),
// so it is generous enough for real media pipelines on a loaded machine.
template <class T> T runTask(kit::Task<T> task, int timeoutMs = 60'000) {
    auto out = std::make_shared<detail::Outcome<T>>();
    detail::captureInto<T>(std::move(task), out);
    QElapsedTimer t;
    t.start();
    while (!out->done && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (!out->done) throw std::runtime_error("task did not finish in time");
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

} // namespace testing_support
