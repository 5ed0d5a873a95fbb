/*
 * Turns the connection enumerations into text of the form "Type.value" and maps the server's
 * numeric leave reasons to `DisconnectReason`. The functions keep no state, and values outside an
 * enumeration get a fallback text instead of an error. The disconnect reasons depend on position:
 * the enumeration, the name table and the server's numbers must keep the same order.
 */
#include "roomwire/src/core/connection_types.h"

#include <array>

namespace roomwire {

namespace {

// In the order of the enumeration; the first seventeen are the server's reasons by number.
constexpr std::array<const char *, 20> kDisconnectReasonNames = {"unknown",
                                                                 "clientInitiated",
                                                                 "duplicateIdentity",
                                                                 "serverShutdown",
                                                                 "participantRemoved",
                                                                 "roomDeleted",
                                                                 "stateMismatch",
                                                                 "joinFailure",
                                                                 "migration",
                                                                 "signalClose",
                                                                 "roomClosed",
                                                                 "userUnavailable",
                                                                 "userRejected",
                                                                 "sipTrunkFailure",
                                                                 "connectionTimeout",
                                                                 "mediaFailure",
                                                                 "agentError",
                                                                 "disconnected",
                                                                 "signalingConnectionFailure",
                                                                 "reconnectAttemptsExceeded"};

// The position of `agentError`, the last reason shared with the server. Positions 17 to 19 are the
// client's own reasons, so this limit must move if a server reason is added before them.
constexpr int kHighestServerReason = 16;

} // namespace

// The switch has no default, so a compiler can warn when a new state is not handled. The return
// after it serves only a value cast from outside the enumeration.
std::string toString(ConnectionState state) {
    switch (state) {
    case ConnectionState::disconnected:
        return "ConnectionState.disconnected";
    case ConnectionState::connecting:
        return "ConnectionState.connecting";
    case ConnectionState::reconnecting:
        return "ConnectionState.reconnecting";
    case ConnectionState::connected:
        return "ConnectionState.connected";
    }
    return "ConnectionState.disconnected";
}

// Uses the numeric value as the table index: 2 gives "DisconnectReason.duplicateIdentity". A
// negative value becomes a huge `size_t`, so it fails the same bound check as 20 and above and
// reads "unknown". A new reason needs its name at the same position, and the table's size must
// match its entries, since an entry left out would be a null pointer.
std::string toString(DisconnectReason reason) {
    const auto i = static_cast<std::size_t>(reason);
    return std::string("DisconnectReason.") +
           (i < kDisconnectReasonNames.size() ? kDisconnectReasonNames[i] : "unknown");
}

// The cast is valid only because both sides share their numbers: 4 gives `participantRemoved` and
// 16 gives `agentError`. 17 gives `unknown`, not `disconnected`, so a server number can't pass for
// one of the client's own reasons.
DisconnectReason disconnectReasonFromProtocol(int reason) {
    if (reason < 0 || reason > kHighestServerReason) return DisconnectReason::unknown;
    return static_cast<DisconnectReason>(reason);
}

// As with the connection state, the return after the switch catches only values outside the
// enumeration, here as `signal`.
std::string toString(ClientDisconnectReason reason) {
    switch (reason) {
    case ClientDisconnectReason::leaveReconnect:
        return "ClientDisconnectReason.leaveReconnect";
    case ClientDisconnectReason::negotiationFailed:
        return "ClientDisconnectReason.negotiationFailed";
    case ClientDisconnectReason::peerConnectionClosed:
        return "ClientDisconnectReason.peerConnectionClosed";
    case ClientDisconnectReason::peerConnectionFailed:
        return "ClientDisconnectReason.peerConnectionFailed";
    case ClientDisconnectReason::reconnectRetry:
        return "ClientDisconnectReason.reconnectRetry";
    case ClientDisconnectReason::signal:
        return "ClientDisconnectReason.signal";
    }
    return "ClientDisconnectReason.signal";
}

// Tests for `reliable` alone, so any other value reads as lossy.
std::string toString(Reliability reliability) {
    return reliability == Reliability::reliable ? "Reliability.reliable" : "Reliability.lossy";
}

} // namespace roomwire
