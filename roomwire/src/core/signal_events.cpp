/*
 * Builds the text form of the signal events, one toString per event type, and reads the optional
 * regions of a leave request. Each method joins the event's type name with its fields; the helpers
 * in the unnamed namespace turn flags, lists and session descriptions into text. Whole protobuf
 * messages go through safeProtoText and protobuf enums through enumName, while ids are appended as
 * they stand. Session descriptions, candidate lines and tokens get a fixed marker in place of
 * their content. Nothing here changes an event, so the order of calls is free.
 */
#include "roomwire/src/core/signal_events.h"

#include "roomwire/src/core/safe_proto_text.h"
#include "roomwire/src/proto/enum_lookup.h"

namespace roomwire {

namespace {

// std::to_string would print a bool as 1 or 0, hence the explicit words.
std::string boolText(bool b) { return b ? "true" : "false"; }

// Works for any message type that safeProtoText accepts. An empty vector gives "[]", and two items
// a and b give "[a, b]".
template <class M> std::string listText(const std::vector<M> &items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each item but the first, so no trailing comma has to be
        // removed.
        if (i > 0) out += ", ";
        out += safeProtoText(items[i]);
    }
    return out + "]";
}

// The description's SDP carries the ICE password, so only its type is shown.
std::string sdText(const webrtc::SessionDescription &sd) {
    return "RTCSessionDescription(type: " + sd.type + ", sdp: <redacted>)";
}

} // namespace

std::string SignalConnectingEvent::toString() const { return "SignalConnectingEvent()"; }
std::string SignalReconnectingEvent::toString() const { return "SignalReconnectingEvent()"; }
std::string SignalConnectedEvent::toString() const { return "SignalConnectedEvent()"; }
std::string SignalReconnectedEvent::toString() const { return "SignalReconnectedEvent()"; }

std::string SignalDisconnectedEvent::toString() const {
    // The namespace must be spelled out: inside this class a plain toString finds the member
    // without parameters, which hides the free function.
    return "SignalDisconnectedEvent(reason: " + roomwire::toString(reason) + ")";
}

std::string SignalConnectivityChangedEvent::toString() const {
    return "SignalConnectivityChangedEvent(oldState: " + platform::toString(oldState) +
           ", state: " + platform::toString(state) + ")";
}

std::string SignalJoinResponseEvent::toString() const {
    return "SignalJoinResponseEvent(response: " + safeProtoText(response) + ")";
}

std::string SignalReconnectResponseEvent::toString() const {
    return "SignalReconnectResponseEvent(response: " + safeProtoText(response) + ")";
}

std::string SignalOfferEvent::toString() const {
    return "SignalOfferEvent(sd: " + sdText(sd) + ")";
}

std::string SignalAnswerEvent::toString() const {
    return "SignalAnswerEvent(sd: " + sdText(sd) + ")";
}

// The candidate line may carry the ICE user fragment; only where it belongs is shown.
std::string SignalTrickleEvent::toString() const {
    // A missing sdpMid or line index prints as "null". The index is tested for presence, not for
    // its value, so index 0 prints "0".
    return "SignalTrickleEvent(candidate: RTCIceCandidate(candidate: <redacted>, sdpMid: " +
           candidate.sdpMid.value_or("null") + ", sdpMLineIndex: " +
           (candidate.sdpMLineIndex ? std::to_string(*candidate.sdpMLineIndex) : "null") +
           "), target: " + roomproto::enumName(target) + ")";
}

std::string SignalParticipantUpdateEvent::toString() const {
    return "SignalParticipantUpdateEvent(participants: " + listText(participants) + ")";
}

std::string SignalLocalTrackPublishedEvent::toString() const {
    return "SignalLocalTrackPublishedEvent(cid: " + cid + ", track: " + safeProtoText(track) + ")";
}

std::string SignalTrackUnpublishedEvent::toString() const {
    return "SignalTrackUnpublishedEvent(trackSid: " + trackSid + ")";
}

std::string SignalLocalTrackSubscribedEvent::toString() const {
    return "SignalLocalTrackSubscribedEvent(trackSid: " + trackSid + ")";
}

std::optional<roomproto::RegionSettings> SignalLeaveEvent::regions() const {
    // The protobuf getter returns a default message for an unset field, so without this test a
    // caller could not tell absent regions from empty ones.
    if (!request.has_regions()) return std::nullopt;
    return request.regions();
}

std::string SignalLeaveEvent::toString() const {
    // regions() builds a copy on each call, so it is fetched once and then used for both the test
    // and the text.
    const auto r = regions();
    return "SignalLeaveEvent(canReconnect: " + boolText(canReconnect()) +
           ", action: " + roomproto::enumName(action()) +
           ", reason: " + roomproto::enumName(reason()) +
           ", regions: " + (r ? safeProtoText(*r) : std::string("null")) + ")";
}

std::string SignalRemoteMuteTrackEvent::toString() const {
    return "SignalRemoteMuteTrackEvent(sid: " + sid + ", muted: " + boolText(muted) + ")";
}

std::string SignalSpeakersChangedEvent::toString() const {
    return "SignalSpeakersChangedEvent(speakers: " + listText(speakers) + ")";
}

std::string SignalRoomUpdateEvent::toString() const {
    return "SignalRoomUpdateEvent(room: " + safeProtoText(room) + ")";
}

std::string SignalConnectionQualityUpdateEvent::toString() const {
    return "SignalConnectionQualityUpdateEvent(updates: " + listText(updates) + ")";
}

std::string SignalStreamStateUpdatedEvent::toString() const {
    return "SignalStreamStateUpdatedEvent(updates: " + listText(updates) + ")";
}

std::string SignalSubscribedQualityUpdatedEvent::toString() const {
    // Qualities and codecs are listed separately, and each shows "[]" when empty.
    return "SignalSubscribedQualityUpdatedEvent(trackSid: " + trackSid +
           ", subscribedQualities: " + listText(subscribedQualities) +
           ", subscribedCodecs: " + listText(subscribedCodecs) + ")";
}

std::string SignalSubscriptionPermissionUpdateEvent::toString() const {
    return "SignalSubscriptionPermissionUpdateEvent(participantSid: " + participantSid +
           ", trackSid: " + trackSid + ", allowed: " + boolText(allowed) + ")";
}

std::string SignalTokenUpdatedEvent::toString() const {
    // A constant text that never reads the token, so no part of it, not even its length, can reach
    // a log this way.
    return "SignalTokenUpdatedEvent(token: <redacted>)";
}

std::string SignalRequestResponseEvent::toString() const {
    // Prints two chosen fields instead of the whole response; a further field appears in the text
    // when it is added here by hand.
    return "SignalRequestResponseEvent(requestId: " + std::to_string(response.request_id()) +
           ", reason: " + roomproto::enumName(response.reason()) + ")";
}

std::string SignalRoomMovedEvent::toString() const {
    // Takes just the room's name from the response. If the message has no room, protobuf supplies
    // a default one and the text ends in "room: )".
    return "SignalRoomMovedEvent(room: " + response.room().name() + ")";
}

} // namespace roomwire
