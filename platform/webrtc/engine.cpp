/*
 * Turns the engine's enumerations into the texts of the W3C interfaces and holds the replaceable
 * factory for video renderers. The conversions keep no state, and each gives a valid text even for
 * a value outside its enumeration.
 */
#include "platform/webrtc/engine.h"

namespace webrtc {

// Starts empty and has to be assigned before use: calling an empty std::function throws
// std::bad_function_call.
VideoRendererFactory videoTrackRendererFactory;

// Whatever is not audio counts as video.
std::string toText(MediaKind k) { return k == MediaKind::audio ? "audio" : "video"; }

std::string toText(SignalingState s) {
    switch (s) {
    case SignalingState::stable:
        return "stable";
    case SignalingState::haveLocalOffer:
        return "have-local-offer";
    case SignalingState::haveRemoteOffer:
        return "have-remote-offer";
    case SignalingState::haveLocalPranswer:
        return "have-local-pranswer";
    case SignalingState::haveRemotePranswer:
        return "have-remote-pranswer";
    case SignalingState::closed:
        return "closed";
    }
    // Reached only by a value that is no enumerator. The switch has no default, so compilers can
    // warn when a new state lacks a case.
    return "closed";
}

std::string toText(PeerConnectionState s) {
    switch (s) {
    // The enumerator cannot be called new, a C++ keyword, so name and text differ here.
    case PeerConnectionState::newState:
        return "new";
    case PeerConnectionState::connecting:
        return "connecting";
    case PeerConnectionState::connected:
        return "connected";
    case PeerConnectionState::disconnected:
        return "disconnected";
    case PeerConnectionState::failed:
        return "failed";
    case PeerConnectionState::closed:
        return "closed";
    }
    return "closed";
}

std::string toText(IceConnectionState s) {
    switch (s) {
    case IceConnectionState::newState:
        return "new";
    case IceConnectionState::checking:
        return "checking";
    case IceConnectionState::connected:
        return "connected";
    case IceConnectionState::completed:
        return "completed";
    case IceConnectionState::failed:
        return "failed";
    case IceConnectionState::disconnected:
        return "disconnected";
    case IceConnectionState::closed:
        return "closed";
    }
    return "closed";
}

std::string toText(DataChannelState s) {
    switch (s) {
    case DataChannelState::connecting:
        return "connecting";
    case DataChannelState::open:
        return "open";
    case DataChannelState::closing:
        return "closing";
    case DataChannelState::closed:
        return "closed";
    }
    return "closed";
}

std::string toText(TransceiverDirection d) {
    switch (d) {
    case TransceiverDirection::sendrecv:
        return "sendrecv";
    case TransceiverDirection::sendonly:
        return "sendonly";
    case TransceiverDirection::recvonly:
        return "recvonly";
    case TransceiverDirection::inactive:
        return "inactive";
    }
    // The fallback is the direction in which no media flows.
    return "inactive";
}

} // namespace webrtc
