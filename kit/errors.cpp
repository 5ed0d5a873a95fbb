/*
 * Turns errors and durations into fixed text forms. Each error kind builds its text in toString,
 * and what() and both describe overloads go through that virtual call, so a new kind needs only
 * its own override to read the same everywhere. Time-outs also carry a duration, which
 * formatDuration renders.
 */
#include "kit/errors.h"

#include <cstdio>

namespace kit {

Exception::Exception(std::string message) : _message(std::move(message)) {}

std::string Exception::toString() const {
    return _message.empty() ? typeName() : typeName() + ": " + _message;
}

const char *Exception::what() const noexcept {
    try {
        // The text is stored in the object because the returned pointer must outlive this call; it
        // stays valid until what() runs again or the exception is destroyed.
        _what = toString();
    } catch (...) {
        // Building the text can throw, for instance when memory runs out, and an exception leaving
        // a noexcept function would end the program.
        return "exception";
    }
    return _what.c_str();
}

std::string StateError::toString() const { return "Bad state: " + message(); }

std::string FormatError::toString() const {
    return message().empty() ? "FormatException" : "FormatException: " + message();
}

std::string ArgumentError::toString() const {
    return message().empty() ? "Invalid argument(s)" : "Invalid argument(s): " + message();
}

std::string UnsupportedError::toString() const { return "Unsupported operation: " + message(); }

TimeoutError::TimeoutError(std::string message, std::optional<std::int64_t> afterMs)
    : Exception(std::move(message)), _afterMs(afterMs) {}

std::string TimeoutError::toString() const {
    std::string out = "TimeoutException";
    if (_afterMs) out += " after " + formatDuration(*_afterMs);
    if (!message().empty()) out += ": " + message();
    return out;
}

// The message is kept twice: the base turns a missing one into an empty string, while
// _platformMessage still tells missing from empty, which toString and the error envelope depend
// on.
PlatformException::PlatformException(std::string code, std::optional<std::string> message,
                                     Value details)
    : Exception(message.value_or("")), _code(std::move(code)), _platformMessage(std::move(message)),
      _details(std::move(details)) {}

std::string PlatformException::toString() const {
    return "PlatformException(" + _code + ", " + _platformMessage.value_or("null") + ", " +
           (_details.is_null() ? std::string("null") : textOf(_details)) + ", null)";
}

std::string MissingPluginException::toString() const {
    return "MissingPluginException(" + message() + ")";
}

std::string describe(const std::exception &e) {
    if (auto k = dynamic_cast<const Exception *>(&e)) return k->toString();
    return e.what();
}

// Rethrowing is the only way to look inside an exception_ptr, so it must not be null here.
std::string describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return describe(ex);
    } catch (...) {
        return "unknown error";
    }
}

std::string formatDuration(std::int64_t ms) {
    const bool negative = ms < 0;
    // The sign is taken off first so that every field below is non-negative. For 3725042 ms this
    // gives 3725042000 us, then h = 1, m = 2, s = 5 and 42000 us left, printed as
    // "1:02:05.042000"; -1500 gives "-0:00:01.500000".
    std::int64_t us = (negative ? -ms : ms) * 1000;
    const std::int64_t h = us / 3'600'000'000LL;
    us %= 3'600'000'000LL;
    const std::int64_t m = us / 60'000'000LL;
    us %= 60'000'000LL;
    const std::int64_t s = us / 1'000'000LL;
    us %= 1'000'000LL;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld.%06lld", negative ? "-" : "",
                  static_cast<long long>(h), static_cast<long long>(m), static_cast<long long>(s),
                  static_cast<long long>(us));
    return buf;
}

} // namespace kit
