#pragma once

#include "kit/value.h"

#include <exception>
#include <optional>
#include <string>

namespace kit {

// Base of the project's errors. Each kind fixes its text form once; `what()` returns it.
class Exception : public std::exception {
public:
    explicit Exception(std::string message = {});
    const std::string &message() const { return _message; }
    virtual std::string typeName() const { return "Exception"; }
    virtual std::string toString() const;
    const char *what() const noexcept override;

private:
    std::string _message;
    mutable std::string _what;
};

// "Bad state: <message>"
class StateError : public Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "StateError"; }
    std::string toString() const override;
};

// "FormatException: <message>"
class FormatError : public Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "FormatException"; }
    std::string toString() const override;
};

// "Invalid argument(s): <message>"
class ArgumentError : public Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "ArgumentError"; }
    std::string toString() const override;
};

// "Unsupported operation: <message>"
class UnsupportedError : public Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "UnsupportedError"; }
    std::string toString() const override;
};

// "TimeoutException after <h:mm:ss.micro>: <message>", or without the duration when unknown.
class TimeoutError : public Exception {
public:
    explicit TimeoutError(std::string message = {}, std::optional<std::int64_t> afterMs = {});
    std::optional<std::int64_t> afterMs() const { return _afterMs; }
    std::string typeName() const override { return "TimeoutException"; }
    std::string toString() const override;

private:
    std::optional<std::int64_t> _afterMs;
};

// An error answered by the other side of a platform channel:
// "PlatformException(<code>, <message>, <details>, null)".
class PlatformException : public Exception {
public:
    PlatformException(std::string code, std::optional<std::string> message = {},
                      Value details = nullptr);
    const std::string &code() const { return _code; }
    const std::optional<std::string> &platformMessage() const { return _platformMessage; }
    const Value &details() const { return _details; }
    std::string typeName() const override { return "PlatformException"; }
    std::string toString() const override;

private:
    std::string _code;
    std::optional<std::string> _platformMessage;
    Value _details;
};

// No handler answered a channel: "MissingPluginException(<message>)".
class MissingPluginException : public Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "MissingPluginException"; }
    std::string toString() const override;
};

// The text form of any caught exception: ours by `toString`, others by `what()`.
std::string describe(const std::exception &e);
std::string describe(std::exception_ptr e);

// Formats a duration the way the text forms show it: "0:00:05.000000".
std::string formatDuration(std::int64_t ms);

} // namespace kit
