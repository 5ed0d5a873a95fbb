// Received media tracks: attached to their participant's publication, or parked in the pending
// track queue until the participant is known.

#include "kit/errors.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/room.h"
#include "roomwire/src/participant/participant_types.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/support/logger.h"

namespace roomwire {

// Works out the track's sid and its participant, then attaches the media or parks it. A
// subscription failure is carried out of the catch block and emitted as a room event; other
// exceptions are only logged.
kit::Task<> Room::onTrackAdded(webrtc::TrackPtr track, webrtc::StreamPtr stream,
                               webrtc::ReceiverPtr receiver) {
    Alive alive = _alive;
    const std::string mediaTrackId = track ? track->id() : std::string();
    logger().fine([&] { return "EngineTrackAddedEvent trackSid:" + mediaTrackId; });
    const auto [participantSid, streamTrackId] =
        unpackStreamId(stream ? stream->id() : std::string());
    std::string trackSid = mediaTrackId;
    // A stream id part that starts with "TR" replaces the media track's own id: "TR_a" is used as
    // the sid, while an empty or differently prefixed part leaves the media id in place.
    if (!streamTrackId.empty() && streamTrackId.rfind("TR", 0) == 0) trackSid = streamTrackId;
    std::shared_ptr<RemoteParticipant> participant = _participants.findBySid(participantSid);

    std::shared_ptr<const TrackSubscriptionExceptionEvent> failure;
    try {
        // Thrown inside the try so that it takes the same log and emit path as a failure while
        // attaching. The participant may be null here.
        if (trackSid.empty())
            throw TrackSubscriptionExceptionEvent(participant, std::nullopt,
                                                  TrackSubscribeFailReason::invalidServerResponse);
        // Parking covers media that arrives before the room is connected or before its participant
        // is known; _flushPendingTracks offers it again later.
        if (connectionState() != ConnectionState::connected || !participant) {
            _pendingTrackQueue->enqueue(connectionState(), participantSid, receiver, stream, track,
                                        trackSid);
            co_return;
        }
        kit::Task<> adding =
            participant->addSubscribedMediaTrack(track, stream, trackSid, receiver);
        co_await std::move(adding);
    } catch (const TrackSubscriptionExceptionEvent &e) {
        failure = std::make_shared<const TrackSubscriptionExceptionEvent>(e);
    } catch (...) {
        logger().warning("Unknown exception on addSubscribedMediaTrack() " +
                         kit::describe(std::current_exception()));
        co_return;
    }
    // The await may have outlived the room, so `alive` is tested before events() is touched.
    if (!failure || alive.expired()) co_return;
    logger().severe("addSubscribedMediaTrack() throwed " + failure->toString());
    events()->emit(std::shared_ptr<const RoomEvent>(failure));
}

// With a null participant no sid is passed to the queue, and flushOne looks up the owner of each
// track itself.
kit::Task<> Room::_flushPendingTracks(std::shared_ptr<RemoteParticipant> participant) {
    Alive alive = _alive;
    std::optional<std::string> sid;
    if (participant) sid = participant->sid();
    std::shared_ptr<PendingTrackQueue> queue = _pendingTrackQueue;
    kit::Task<> flushing =
        queue->flush(connectionState() == ConnectionState::connected, sid,
                     [this, alive, participant](const PendingTrack &track) -> kit::Task<bool> {
                         // With the room gone, the track is reported as not done and `this` is
                         // left untouched.
                         if (alive.expired())
                             return [](bool) -> kit::Task<bool> { co_return false; }(false);
                         return flushOne(participant, track);
                     });
    co_await std::move(flushing);
}

// One parked track offered by a flush: true when it is done with (attached, or failed for good).
kit::Task<bool> Room::flushOne(std::shared_ptr<RemoteParticipant> participant, PendingTrack track) {
    Alive alive = _alive;
    if (!participant) participant = _participants.findBySid(track.participantSid);
    // The owner is still unknown, so the track is not done with.
    if (!participant) co_return false;
    std::shared_ptr<const TrackSubscriptionExceptionEvent> failure;
    try {
        kit::Task<> adding = participant->addSubscribedMediaTrack(track.mediaTrack, track.stream,
                                                                  track.trackSid, track.receiver);
        co_await std::move(adding);
        co_return true;
    } catch (const TrackSubscriptionExceptionEvent &e) {
        failure = std::make_shared<const TrackSubscriptionExceptionEvent>(e);
    } catch (...) {
        logger().warning("Unknown exception during pending track flush: " +
                         kit::describe(std::current_exception()));
        // An unexpected exception counts as not done, unlike a subscription failure, which ends in
        // true below.
        co_return false;
    }
    logger().severe("Track subscription failed during flush: " + failure->toString());
    if (!alive.expired()) events()->emit(std::shared_ptr<const RoomEvent>(failure));
    // The failure has been reported, so the track is finished with and need not be offered again.
    co_return true;
}

} // namespace roomwire
