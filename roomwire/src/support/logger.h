#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace roomwire {

enum class Level : int {
    FINEST = 300,
    FINER = 400,
    FINE = 500,
    INFO = 800,
    WARNING = 900,
    SEVERE = 1000,
};

// "FINEST", "INFO", ...
std::string levelName(Level level);

struct LogRecord {
    Level level;
    std::string loggerName;
    std::string message;
    // The failure the line is about, when there is one; `errorText` is its text form.
    std::exception_ptr error;
    std::string errorText;
};

// A named logger whose threshold is fixed. Records go only to the consumers attached with
// `onRecord`; the app attaches none, so records below the threshold are never built and the
// others are dropped.
class Logger {
    struct Consumer {
        std::function<void(const LogRecord &)> fn;
    };

public:
    // Detaches its consumer when destroyed.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&o) noexcept
            : _logger(std::exchange(o._logger, nullptr)), _consumer(std::move(o._consumer)) {}
        Subscription &operator=(Subscription &&o) noexcept {
            if (this != &o) {
                cancel();
                _logger = std::exchange(o._logger, nullptr);
                _consumer = std::move(o._consumer);
            }
            return *this;
        }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { cancel(); }
        void cancel();

    private:
        friend class Logger;
        Subscription(Logger *logger, std::shared_ptr<Consumer> c)
            : _logger(logger), _consumer(std::move(c)) {}
        Logger *_logger = nullptr;
        std::shared_ptr<Consumer> _consumer;
    };

    Logger(std::string name, Level level) : _name(std::move(name)), _level(level) {}
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    const std::string &name() const { return _name; }
    Level level() const { return _level; }
    bool isLoggable(Level level) const {
        return static_cast<int>(level) >= static_cast<int>(_level);
    }

    // `message` is text, or a function returning text that runs only when the level passes.
    template <class M> void log(Level level, M &&message, std::exception_ptr error = nullptr) {
        if (!isLoggable(level)) return;
        if constexpr (std::is_invocable_v<M>) {
            publish(level, std::string(message()), std::move(error));
        } else {
            publish(level, std::string(std::forward<M>(message)), std::move(error));
        }
    }

    template <class M> void finest(M &&m) { log(Level::FINEST, std::forward<M>(m)); }
    template <class M> void finer(M &&m) { log(Level::FINER, std::forward<M>(m)); }
    template <class M> void fine(M &&m) { log(Level::FINE, std::forward<M>(m)); }
    template <class M> void info(M &&m) { log(Level::INFO, std::forward<M>(m)); }
    template <class M> void warning(M &&m, std::exception_ptr error = nullptr) {
        log(Level::WARNING, std::forward<M>(m), std::move(error));
    }
    template <class M> void severe(M &&m, std::exception_ptr error = nullptr) {
        log(Level::SEVERE, std::forward<M>(m), std::move(error));
    }

    [[nodiscard]] Subscription onRecord(std::function<void(const LogRecord &)> fn);

private:
    void publish(Level level, std::string message, std::exception_ptr error);

    std::string _name;
    const Level _level;
    std::vector<std::shared_ptr<Consumer>> _consumers;
};

// The room client's logger, "roomwire", at INFO.
Logger &logger();

} // namespace roomwire
