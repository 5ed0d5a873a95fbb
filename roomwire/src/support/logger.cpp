/*
 * Names levels and hands records that passed the threshold to the attached consumers, in the order
 * they were attached.
 */
#include "roomwire/src/support/logger.h"

#include "kit/errors.h"

#include <algorithm>

namespace roomwire {

std::string levelName(Level level) {
    switch (level) {
    case Level::FINEST:
        return "FINEST";
    case Level::FINER:
        return "FINER";
    case Level::FINE:
        return "FINE";
    case Level::INFO:
        return "INFO";
    case Level::WARNING:
        return "WARNING";
    case Level::SEVERE:
        return "SEVERE";
    }
    return std::to_string(static_cast<int>(level));
}

// Removes the consumer by pointer identity. Clearing both members makes a repeated call, or the
// destructor after it, do nothing. The logger is held by raw pointer, so it must outlive an
// attached subscription.
void Logger::Subscription::cancel() {
    if (_logger && _consumer) std::erase(_logger->_consumers, _consumer);
    _logger = nullptr;
    _consumer.reset();
}

Logger::Subscription Logger::onRecord(std::function<void(const LogRecord &)> fn) {
    auto c = std::make_shared<Consumer>(Consumer{std::move(fn)});
    _consumers.push_back(c);
    return Subscription(this, std::move(c));
}

void Logger::publish(Level level, std::string message, std::exception_ptr error) {
    if (_consumers.empty()) return;
    LogRecord record{level, _name, std::move(message), error,
                     error ? kit::describe(error) : std::string()};
    // A consumer may detach itself, or another, while the record is handed out.
    const auto consumers = _consumers;
    // The snapshot shares ownership, so a consumer detached during the loop still gets this
    // record; one attached during it starts with the next.
    for (const auto &c : consumers)
        c->fn(record);
}

Logger &logger() {
    static Logger instance("roomwire", Level::INFO);
    return instance;
}

} // namespace roomwire
