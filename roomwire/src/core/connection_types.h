#pragma once

#include <string>

namespace roomwire {

enum class ConnectionState { disconnected, connecting, reconnecting, connected };

// "ConnectionState.connected"
std::string toString(ConnectionState state);

// Why the client's connection ended, as the signalling connection reports it.
enum class DisconnectReason { disconnected, signalingConnectionFailure };

// The value's name: "disconnected", "signalingConnectionFailure".
std::string toString(DisconnectReason reason);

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
