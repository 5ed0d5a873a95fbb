#pragma once

#include <string>

namespace roomwire {

enum class ConnectionState { disconnected, connecting, reconnecting, connected };

// "ConnectionState.connected"
std::string toString(ConnectionState state);

// Why the client's connection ended: the server's leave reasons 0 to 16 one to one, then the
// client's own.
enum class DisconnectReason {
    unknown,
    clientInitiated,
    duplicateIdentity,
    serverShutdown,
    participantRemoved,
    roomDeleted,
    stateMismatch,
    joinFailure,
    migration,
    signalClose,
    roomClosed,
    userUnavailable,
    userRejected,
    sipTrunkFailure,
    connectionTimeout,
    mediaFailure,
    agentError,
    disconnected,
    signalingConnectionFailure,
    reconnectAttemptsExceeded,
};

// "DisconnectReason.clientInitiated"
std::string toString(DisconnectReason reason);
// The server's leave reason (its protocol number); a number outside 0 to 16 gives `unknown`.
DisconnectReason disconnectReasonFromProtocol(int reason);

// Why the engine started a reconnect.
enum class ClientDisconnectReason {
    leaveReconnect,
    negotiationFailed,
    peerConnectionClosed,
    peerConnectionFailed,
    reconnectRetry,
    signal,
};

// "ClientDisconnectReason.signal"
std::string toString(ClientDisconnectReason reason);

// The two kinds of data channel.
enum class Reliability { reliable, lossy };

// "Reliability.reliable"
std::string toString(Reliability reliability);

// Connect settings of the engine. The signalling connection reads none of them: automatic
// subscription, protocol and client protocol are fixed.
struct ConnectOptions {};

struct RoomOptions {
    bool adaptiveStream = false;
};

// The client protocol version this client speaks, as decimal text.
inline constexpr int kClientProtocolVersion = 2;
inline constexpr int kProtocolVersion = 16;
inline constexpr const char *kSdkVersion = "2.14.0";
// The fixed identifier of this kind of client in the signalling URL.
inline constexpr const char *kSdkIdentifier = "cpp";

} // namespace roomwire
