/*
 * Builds the readable texts of engine events and of the WebRTC state values they contain. An
 * event's toString joins its class name with its fields, passing nested values to the overloads
 * for states, to enumName or to safeProtoText. Peer-state and data-channel events share a
 * fieldsText helper per family, so their variants differ only in the name in front. Some events
 * deliberately narrow the output to an id, a name or a packet's case instead of printing the whole
 * message. The functions only read the event and change no state.
 */
#include "roomwire/src/core/engine_events.h"

#include "roomwire/src/core/safe_proto_text.h"
#include "roomwire/src/proto/enum_lookup.h"
#include "roomwire/src/proto/oneof_cases.h"
#include "roomwire/src/track/remote_tracks.h"

#include <array>

namespace roomwire {

namespace {

std::string boolText(bool b) { return b ? "true" : "false"; }

// Puts the separator before every item but the first, so an empty list gives "[]" and two items
// give "[a, b]" with no trailing comma.
template <class M> std::string listText(const std::vector<M> &items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += safeProtoText(items[i]);
    }
    return out + "]";
}

} // namespace

// The engine layer has the same texts, but lives in a library of its own that the room client
// does not link.
std::string toString(webrtc::PeerConnectionState state) {
    // The enum's numeric value is the index, so the names must stay in the enum's order: value 2
    // gives "PeerConnectionState.connected". A value past the end makes at() throw
    // std::out_of_range instead of reading beyond the array.
    static constexpr std::array<const char *, 6> names = {"new",          "connecting", "connected",
                                                          "disconnected", "failed",     "closed"};
    return std::string("PeerConnectionState.") + names.at(static_cast<std::size_t>(state));
}

std::string toString(webrtc::DataChannelState state) {
    // Indexed by enum value like the peer-connection names, with 1 giving "DataChannelState.open".
    // A new enum value needs an entry here, or at() throws for it.
    static constexpr std::array<const char *, 4> names = {"connecting", "open", "closing",
                                                          "closed"};
    return std::string("DataChannelState.") + names.at(static_cast<std::size_t>(state));
}

std::string toString(webrtc::IceConnectionState state) {
    // The order differs from the peer-connection list: here "failed" is index 4 and "disconnected"
    // 5, while there "disconnected" is 3 and "failed" 4. The arrays cannot be merged or copied
    // from one another.
    static constexpr std::array<const char *, 7> names = {
        "new", "checking", "connected", "completed", "failed", "disconnected", "closed"};
    return std::string("IceConnectionState.") + names.at(static_cast<std::size_t>(state));
}

std::string toString(webrtc::SignalingState state) {
    // These names contain hyphens, so value 1 reads "SignalingState.have-local-offer"; code that
    // compares or searches the text has to expect that form.
    static constexpr std::array<const char *, 6> names = {"stable",
                                                          "have-local-offer",
                                                          "have-remote-offer",
                                                          "have-local-pranswer",
                                                          "have-remote-pranswer",
                                                          "closed"};
    return std::string("SignalingState.") + names.at(static_cast<std::size_t>(state));
}

std::string EngineConnectingEvent::toString() const { return "EngineConnectingEvent()"; }
std::string EngineConnectedEvent::toString() const { return "EngineConnectedEvent()"; }
std::string EngineReconnectingEvent::toString() const { return "EngineReconnectingEvent()"; }
std::string EngineClosingEvent::toString() const { return "EngineClosingEvent()"; }
std::string EngineResumingEvent::toString() const { return "EngineResumingEvent()"; }
std::string EngineResumedEvent::toString() const { return "EngineResumedEvent()"; }
std::string EngineFullRestartingEvent::toString() const { return "EngineFullRestartingEvent()"; }
std::string EngineRestartedEvent::toString() const { return "EngineRestartedEvent()"; }
std::string AudioPlaybackStarted::toString() const { return "AudioPlaybackStarted()"; }

std::string AudioPlaybackFailed::toString() const {
    // The track may be null, so it is tested before its id is read.
    return "AudioPlaybackFailed(track: " + (track ? track->objectId() : std::string("null")) + ")";
}

std::string EngineSubscribedCodecRefreshRequestedEvent::toString() const {
    return "EngineSubscribedCodecRefreshRequestedEvent()";
}

std::string EngineDisconnectedEvent::toString() const {
    // The namespace is needed: inside a member function named toString, an unqualified call would
    // find the member and not the free overloads.
    return "EngineDisconnectedEvent(reason: " + roomwire::toString(reason) + ")";
}

std::string EngineAttemptReconnectEvent::toString() const {
    // For attempt 2 of 10 with a delay of 300 the text is "EngineAttemptReconnectEvent(attempt: 2,
    // maxAttempts: 10, nextRetryDelaysInMs: 300)".
    return "EngineAttemptReconnectEvent(attempt: " + std::to_string(attempt) +
           ", maxAttempts: " + std::to_string(maxAttempts) +
           ", nextRetryDelaysInMs: " + std::to_string(nextRetryDelaysInMs) + ")";
}

std::string EngineLocalTrackSubscribedEvent::toString() const {
    return "EngineLocalTrackSubscribedEvent(trackSid: " + trackSid + ")";
}

std::string EngineJoinResponseEvent::toString() const {
    // The message goes through safeProtoText, as in the other events that print a whole message,
    // and not through protobuf's own debug output.
    return "EngineJoinResponseEvent(response: " + safeProtoText(response) + ")";
}

std::string EngineActiveSpeakersUpdateEvent::toString() const {
    return "EngineActiveSpeakersUpdateEvent(speakers: " + listText(speakers) + ")";
}

std::string EngineDataPacketReceivedEvent::toString() const {
    // The payload is printed as a message, the kind by its enum name, and the identity as the
    // plain string taken from the enclosing packet.
    return "EngineDataPacketReceivedEvent(packet: " + safeProtoText(packet) +
           ", kind: " + roomproto::enumName(kind) + ", identity: " + identity + ")";
}

std::string EngineTranscriptionReceivedEvent::toString() const {
    return "EngineTranscriptionReceivedEvent(transcription: " + safeProtoText(transcription) +
           ", identity: " + identity + ")";
}

std::string EngineSipDtmfReceivedEvent::toString() const {
    return "EngineSipDtmfReceivedEvent(dtmf: " + safeProtoText(dtmf) + ", identity: " + identity +
           ")";
}

std::string EngineRPCRequestReceivedEvent::toString() const {
    return "EngineRPCRequestReceivedEvent(request: " + safeProtoText(request) +
           ", identity: " + identity + ")";
}

std::string EngineRPCResponseReceivedEvent::toString() const {
    return "EngineRPCResponseReceivedEvent(response: " + safeProtoText(response) +
           ", identity: " + identity + ")";
}

std::string EngineRPCAckReceivedEvent::toString() const {
    return "EngineRPCAckReceivedEvent(ack: " + safeProtoText(ack) + ", identity: " + identity + ")";
}

std::string EngineDataStreamPacketEvent::toString() const {
    // Names only the packet's case, such as header or chunk, and leaves the content out. An absent
    // encryption type prints as "null", which is what emitDataPacket produces.
    return "EngineDataStreamPacketEvent(packet: " +
           roomproto::toString(roomproto::whichValue(packet)) + ", identity: " + identity +
           ", encryptionType: " +
           (encryptionType ? roomproto::enumName(*encryptionType) : std::string("null")) + ")";
}

std::string EngineTrackAddedEvent::toString() const {
    // Track, stream and receiver are tested one by one, so an event lacking any of them still
    // prints, with "null" in that place.
    return "EngineTrackAddedEvent(track: " + (track ? track->id() : std::string("null")) +
           ", stream: " + (stream ? stream->id() : std::string("null")) +
           ", receiver: " + (receiver ? receiver->receiverId() : std::string("null")) + ")";
}

std::string EngineRoomMovedEvent::toString() const {
    // Prints just the room's name out of the response; its other fields do not appear in the text.
    return "EngineRoomMovedEvent(room: " + response.room().name() + ")";
}

std::string EngineRequestResponseEvent::toString() const {
    // The request id is enough to match the response with its request in a log; the rest is left
    // out.
    return "EngineRequestResponseEvent(requestId: " + std::to_string(response.request_id()) + ")";
}

// Shared by the general, publisher and subscriber peer-state events, so a field added here shows
// up in all three texts. A connected primary gives "(state: PeerConnectionState.connected,
// isPrimary: true)".
std::string EnginePeerStateUpdatedEvent::fieldsText() const {
    return "(state: " + roomwire::toString(state) + ", isPrimary: " + boolText(isPrimary) + ")";
}

std::string EnginePeerStateUpdatedEvent::toString() const {
    return "EnginePeerStateUpdatedEvent" + fieldsText();
}

std::string EnginePublisherPeerStateUpdatedEvent::toString() const {
    return "EnginePublisherPeerStateUpdatedEvent" + fieldsText();
}

std::string EngineSubscriberPeerStateUpdatedEvent::toString() const {
    return "EngineSubscriberPeerStateUpdatedEvent" + fieldsText();
}

// Plays the same part for the three data-channel events. The type and state calls are qualified
// because the member toString hides the free functions here as well.
std::string DataChannelStateUpdatedEvent::fieldsText() const {
    return "(isPrimary: " + boolText(isPrimary) + ", type: " + roomwire::toString(type) +
           ", state: " + roomwire::toString(state) + ")";
}

std::string DataChannelStateUpdatedEvent::toString() const {
    return "DataChannelStateUpdatedEvent" + fieldsText();
}

// Overrides only the name, so a log line shows which side's channel changed, while isPrimary tells
// whether that side is the primary connection.
std::string PublisherDataChannelStateUpdatedEvent::toString() const {
    return "PublisherDataChannelStateUpdatedEvent" + fieldsText();
}

std::string SubscriberDataChannelStateUpdatedEvent::toString() const {
    return "SubscriberDataChannelStateUpdatedEvent" + fieldsText();
}

} // namespace roomwire
