#pragma once

#include "kit/errors.h"

#include <exception>
#include <string>

namespace roomwire {

// The room client's errors. The text form is "Roomwire Exception: [<type>] <message>".
class RoomwireException : public kit::Exception {
public:
    using kit::Exception::Exception;
    std::string typeName() const override { return "RoomwireException"; }
    std::string toString() const override;
};

enum class ConnectionErrorReason { NotAllowed, InternalError, Timeout };

// "ConnectionErrorReason.<value>"
std::string toString(ConnectionErrorReason reason);

class ConnectException : public RoomwireException {
public:
    // `statusCode` is the HTTP status where one is known, 503 for "no network", 0 otherwise.
    explicit ConnectException(std::string message = {},
                              ConnectionErrorReason reason = ConnectionErrorReason::NotAllowed,
                              int statusCode = 0)
        : RoomwireException(std::move(message)), _reason(reason), _statusCode(statusCode) {}
    ConnectionErrorReason reason() const { return _reason; }
    int statusCode() const { return _statusCode; }
    std::string typeName() const override { return "ConnectException"; }

private:
    ConnectionErrorReason _reason;
    int _statusCode;
};

class MediaConnectException : public RoomwireException {
public:
    using RoomwireException::RoomwireException;
    std::string typeName() const override { return "MediaConnectException"; }
};

class NegotiationError : public RoomwireException {
public:
    using RoomwireException::RoomwireException;
    std::string typeName() const override { return "NegotiationError"; }
};

// The room client's own time-out (of `waitFor`), distinct from kit::TimeoutError.
class TimeoutException : public RoomwireException {
public:
    using RoomwireException::RoomwireException;
    std::string typeName() const override { return "TimeoutException"; }
};

class TrackCreateException : public RoomwireException {
public:
    using RoomwireException::RoomwireException;
    std::string typeName() const override { return "TrackCreateException"; }
};

class TrackPublishException : public RoomwireException {
public:
    using RoomwireException::RoomwireException;
    std::string typeName() const override { return "TrackPublishException"; }
};

class UnexpectedConnectionState : public RoomwireException {
public:
    using RoomwireException::RoomwireException;
    std::string typeName() const override { return "UnexpectedConnectionState"; }
};

class UnexpectedStateException : public RoomwireException {
public:
    using RoomwireException::RoomwireException;
    std::string typeName() const override { return "UnexpectedStateException"; }
};

class AudioSessionException : public RoomwireException {
public:
    using RoomwireException::RoomwireException;
    std::string typeName() const override { return "AudioSessionException"; }
};

// The signalling socket failed to open. Deliberately outside the RoomwireException family.
// Text form: "WebSocketException: <message>".
class WebSocketException : public kit::Exception {
public:
    using kit::Exception::Exception;
    std::string typeName() const override { return "WebSocketException"; }
};

// Maps a failure of the native audio engine to the room client's error, or to null when the code
// is not one the room client knows. A blank message is replaced by a fixed one per code.
std::exception_ptr audioEngineExceptionFrom(const kit::PlatformException &error);

} // namespace roomwire
