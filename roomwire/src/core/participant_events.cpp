/*
 * Renders the participant and track events as text of the form TypeName(field: value, ...). Small
 * helpers deal with null pointers and booleans, and the overloads from event_types name the
 * enumeration values. The text is put together anew on each call, except for
 * TrackSubscriptionExceptionEvent, which builds it once in its constructor because what() hands
 * out a pointer into it. The formatting lives here, not in the header, because calling into
 * participants, publications and tracks needs their complete types.
 */
#include "roomwire/src/core/participant_events.h"

#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/publication/remote_track_publication.h"
#include "roomwire/src/track/track.h"

namespace roomwire {

namespace {

// An event may carry a null pointer, such as the sender of data when unknown, and must still
// print. P can be a const type, as with the permissions, so its toString has to be callable on a
// const object.
template <class P> std::string text(const std::shared_ptr<P> &p) {
    return p ? p->toString() : std::string("null");
}

std::string boolText(bool b) { return b ? "true" : "false"; }

} // namespace

std::string ParticipantConnectedEvent::toString() const {
    return "ParticipantConnectedEvent(participant: " + text(participant) + ")";
}

std::string ParticipantDisconnectedEvent::toString() const {
    return "ParticipantDisconnectedEvent(participant: " + text(participant) + ")";
}

std::string ActiveSpeakersChangedEvent::toString() const {
    std::string list;
    // The separator goes in front of an entry once list holds text, so speakers a and b give "a,
    // b". No speakers at all gives "speakers: )".
    for (const auto &s : speakers)
        list += (list.empty() ? "" : ", ") + text(s);
    return "ActiveSpeakersChangedEvent(speakers: " + list + ")";
}

std::string SpeakingChangedEvent::toString() const {
    return "SpeakingChangedEvent(participant: " + text(participant) +
           ", speaking: " + boolText(speaking) + ")";
}

std::string ParticipantNameUpdatedEvent::toString() const {
    return "ParticipantNameUpdatedEvent(participant: " + text(participant) + ", name: " + name +
           ")";
}

std::string ParticipantMetadataUpdatedEvent::toString() const {
    return "ParticipantMetadataUpdatedEvent(participant: " + text(participant) +
           ", metadata: " + metadata + ")";
}

std::string ParticipantAttributesChanged::toString() const {
    // Prints just the difference the event carries, not the participant's full attributes.
    return "ParticipantAttributesChanged(participant: " + text(participant) +
           ", attributes: " + attributes.dump() + ")";
}

std::string ParticipantStateUpdatedEvent::toString() const {
    // Qualified because inside this member the plain name toString finds the member itself, which
    // hides the enumeration overloads of the namespace.
    return "ParticipantStateUpdatedEvent(participant: " + text(participant) +
           ", state: " + roomwire::toString(state) + ")";
}

std::string ParticipantPermissionsUpdatedEvent::toString() const {
    // Either permission set may be null and then prints as null.
    return "ParticipantPermissionsUpdatedEvent(participant: " + text(participant) +
           ", permissions: " + text(permissions) + ", oldPermissions: " + text(oldPermissions) +
           ")";
}

std::string ParticipantConnectionQualityUpdatedEvent::toString() const {
    return "ParticipantConnectionQualityUpdatedEvent(participant: " + text(participant) +
           ", connectionQuality: " + roomwire::toString(connectionQuality) + ")";
}

std::string TrackPublishedEvent::toString() const {
    return "TrackPublishedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) + ")";
}

std::string TrackUnpublishedEvent::toString() const {
    return "TrackUnpublishedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) + ")";
}

std::string TrackSubscribedEvent::toString() const {
    // The track is shown by its objectId alone, so it needs its own null check instead of going
    // through text.
    return "TrackSubscribedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) +
           ", track: " + (track ? track->objectId() : "null") + ")";
}

std::string TrackUnsubscribedEvent::toString() const {
    return "TrackUnsubscribedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) +
           ", track: " + (track ? track->objectId() : "null") + ")";
}

TrackSubscriptionExceptionEvent::TrackSubscriptionExceptionEvent(
    std::shared_ptr<RemoteParticipant> participant, std::optional<std::string> sid,
    TrackSubscribeFailReason reason)
    : participant(std::move(participant)), sid(std::move(sid)), reason(reason) {
    // The parameters participant and sid have the fields' names and were moved from in the
    // initializer list, so this-> is needed to reach the filled fields; the plain participant
    // would print as null. The parameter reason was copied, not moved, and can still be read.
    _text = "TrackSubscriptionExceptionEvent(participant: " + text(this->participant) +
            ", sid: " + this->sid.value_or("null") + ", reason: " + roomwire::toString(reason) +
            ")";
}

// Returns a copy of the text that what() points into, so the two agree.
std::string TrackSubscriptionExceptionEvent::toString() const { return _text; }

std::string TrackSubscriptionPermissionChangedEvent::toString() const {
    return "TrackSubscriptionPermissionChangedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) + ", state: " + roomwire::toString(state) + ")";
}

std::string TrackStreamStateUpdatedEvent::toString() const {
    return "TrackStreamStateUpdatedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) +
           ", streamState: " + roomwire::toString(streamState) + ")";
}

std::string TrackMutedEvent::toString() const {
    return "TrackMutedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) + ")";
}

std::string TrackUnmutedEvent::toString() const {
    return "TrackUnmutedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) + ")";
}

std::string LocalTrackPublishedEvent::toString() const {
    return "LocalTrackPublishedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) + ")";
}

std::string LocalTrackUnpublishedEvent::toString() const {
    return "LocalTrackUnpublishedEvent(participant: " + text(participant) +
           ", publication: " + text(publication) + ")";
}

std::string DataReceivedEvent::toString() const {
    // Gives the payload's size and not its content, which is raw bytes: a payload of five prints
    // as "data: 5 bytes".
    return "DataReceivedEvent(participant: " + text(participant) +
           ", participantIdentity: " + participantIdentity + ", topic: " + topic +
           ", data: " + std::to_string(data.size()) + " bytes)";
}

std::string TranscriptionEvent::toString() const {
    // Joined in the same way as the speakers, but set in brackets, so an event without segments
    // prints "segments: []".
    std::string list;
    for (const auto &s : segments)
        list += (list.empty() ? "" : ", ") + s.toString();
    return "TranscriptionEvent(participant: " + text(participant) +
           ", publication: " + text(publication) + ", segments: [" + list + "])";
}

} // namespace roomwire
