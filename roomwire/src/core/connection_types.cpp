#include "roomwire/src/core/connection_types.h"

namespace roomwire {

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

std::string toString(DisconnectReason reason) {
    switch (reason) {
    case DisconnectReason::disconnected:
        return "disconnected";
    case DisconnectReason::signalingConnectionFailure:
        return "signalingConnectionFailure";
    }
    return "disconnected";
}

} // namespace roomwire
