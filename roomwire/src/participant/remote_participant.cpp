/*
 * Keeps a remote participant's publications in step with the server's track list and attaches
 * received media tracks to them. Track infos go through addTracks, which updates known
 * publications and creates new ones; updateTracks then announces the new ones and removes those no
 * longer listed. A media track can arrive ahead of its publication, so addSubscribedMediaTrack may
 * wait for the TrackPublishedEvent that updateTracks emits. Removal runs through
 * removePublishedTrack, which stops the track before it disposes the publication.
 */
#include "roomwire/src/participant/remote_participant.h"

#include "roomwire/src/core/engine.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/publication/remote_track_publication.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/remote_tracks.h"

#include <set>

namespace roomwire {

RemoteParticipant::RemoteParticipant(ParticipantRoom &room, std::string identity, std::string name,
                                     std::string sid)
    : Participant(room, std::move(identity), std::move(name), std::move(sid)) {}

kit::Task<ParticipantCreationResult>
RemoteParticipant::createFromInfo(roomproto::ParticipantInfo info, ParticipantRoom &room) {
    auto participant =
        std::make_shared<RemoteParticipant>(room, info.identity(), info.name(), info.sid());
    // The qualified call runs the base step alone. The override would go on to updateTracks and
    // emit TrackPublishedEvent, while here the new publications are handed to the caller instead.
    kit::Task<bool> basic = participant->Participant::updateFromInfo(info);
    co_await std::move(basic);
    ParticipantCreationResult result;
    result.participant = participant;
    result.newPublications = participant->addTracks(info.tracks());
    co_return result;
}

std::shared_ptr<RemoteTrackPublication>
RemoteParticipant::remotePublication(const std::string &sid) const {
    // The cast turns both a null and a publication of another class into null, so callers test one
    // condition.
    return std::dynamic_pointer_cast<RemoteTrackPublication>(getTrackPublicationBySid(sid));
}

std::vector<std::shared_ptr<RemoteTrackPublication>> RemoteParticipant::addTracks(
    const google::protobuf::RepeatedPtrField<roomproto::TrackInfo> &infos) {
    std::vector<std::shared_ptr<RemoteTrackPublication>> created;
    for (const auto &info : infos) {
        if (auto existing = remotePublication(info.sid())) {
            existing->updateFromInfo(info);
            continue;
        }
        // Checked after the lookup, so an already known sid is updated whatever type its info
        // states; only a new sid can raise this.
        if (info.type() != roomproto::AUDIO && info.type() != roomproto::VIDEO)
            throw UnexpectedStateException("Unknown track type");
        auto publication = RemoteTrackPublication::create(info, self());
        created.push_back(publication);
        addTrackPublication(publication);
    }
    return created;
}

kit::Task<bool> RemoteParticipant::updateFromInfo(roomproto::ParticipantInfo info) {
    // The participant may be released while the base update is suspended, so the weak pointer is
    // tested before any member is used again.
    auto weak = weakSelf();
    kit::Task<bool> base = Participant::updateFromInfo(info);
    const bool applied = co_await std::move(base);
    if (!applied || weak.expired()) co_return false;
    kit::Task<> tracks = updateTracks(std::move(info));
    co_await std::move(tracks);
    co_return true;
}

// With publications A and B held and an info listing B and C, C is created and announced, B is
// updated, and A is removed with an unpublished event. While the engine is not connected, C is
// added without an event.
kit::Task<> RemoteParticipant::updateTracks(roomproto::ParticipantInfo info) {
    auto weak = weakSelf();
    auto created = addTracks(info.tracks());
    for (const auto &publication : created)
        if (room().engine().connectionState() == ConnectionState::connected)
            emitBoth(std::make_shared<const TrackPublishedEvent>(self(), publication));

    std::set<std::string> carried;
    for (const auto &t : info.tracks())
        carried.insert(t.sid());
    // Collected first, because removePublishedTrack takes entries out of the collection this loop
    // walks.
    std::vector<std::string> gone;
    for (const auto &p : trackPublications())
        if (!carried.count(p->sid())) gone.push_back(p->sid());
    for (const auto &sid : gone) {
        // Each removal can suspend, and the participant may be gone when it resumes.
        if (weak.expired()) co_return;
        kit::Task<> removing = removePublishedTrack(sid, true);
        co_await std::move(removing);
    }
}

kit::Task<> RemoteParticipant::addSubscribedMediaTrack(webrtc::TrackPtr mediaTrack,
                                                       webrtc::StreamPtr stream,
                                                       std::string trackSid,
                                                       webrtc::ReceiverPtr receiver) {
    // Keeps the participant alive across the waits below, which is why the later checks ask
    // isDisposed() and not a weak pointer.
    auto me = self();
    logger().fine("addSubscribedMediaTrack()");
    auto publication = remotePublication(trackSid);
    if (!publication) {
        logger().fine([&] {
            std::string list;
            for (const auto &p : trackPublications())
                list += (list.empty() ? "" : ", ") + p->toString();
            return "addSubscribedMediaTrack() pub is null, will wait... {" + list + "}";
        });
        WaitForOptions<TrackPublishedEvent> options;
        // Copied so that the filter captures texts only and holds no pointer to the participant.
        const std::string participantSid = sid();
        options.filter = [participantSid, trackSid](const TrackPublishedEvent &e) {
            return e.participant && e.participant->sid() == participantSid && e.publication &&
                   e.publication->sid() == trackSid;
        };
        auto listener = createListener();
        kit::Task<std::shared_ptr<const TrackPublishedEvent>> waiting =
            listener->waitFor<TrackPublishedEvent>(kPublicationWaitMs, std::move(options));
        // A co_await is not permitted inside a catch handler, so the outcome is recorded here, the
        // listener is disposed on every path, and only then is the failure thrown.
        std::exception_ptr error;
        bool timedOut = false;
        std::shared_ptr<const TrackPublishedEvent> published;
        try {
            std::shared_ptr<const TrackPublishedEvent> got = co_await std::move(waiting);
            published = std::move(got);
        } catch (const TimeoutException &) {
            // Raised here rather than by the wait: the wait keeps its failure reachable from this
            // participant's emitter, and a failure holding the participant would keep it alive.
            timedOut = true;
        } catch (...) {
            error = std::current_exception();
        }
        kit::Task<bool> listenerGone = listener->dispose();
        co_await std::move(listenerGone);
        if (timedOut)
            throw TrackSubscriptionExceptionEvent(me, trackSid,
                                                  TrackSubscribeFailReason::notTrackMetadataFound);
        if (error) std::rethrow_exception(error);
        // Disposal during the wait ends the call quietly, with nothing attached.
        if (isDisposed()) co_return;
        logger().fine("addSubscribedMediaTrack() did receive pub");
        publication = published->publication;
    }

    std::shared_ptr<RemoteTrack> track;
    // The publication's kind picks the track class; the received media track's own kind is not
    // consulted.
    if (publication->kind() == roomproto::VIDEO)
        track =
            std::make_shared<RemoteVideoTrack>(publication->source(), stream, mediaTrack, receiver);
    else if (publication->kind() == roomproto::AUDIO)
        track =
            std::make_shared<RemoteAudioTrack>(publication->source(), stream, mediaTrack, receiver);
    else
        throw TrackSubscriptionExceptionEvent(me, trackSid,
                                              TrackSubscribeFailReason::unsupportedTrackType);

    // The track is attached before permission is granted, so the state reported by the permission
    // event is computed with the track in place.
    kit::Task<bool> attaching = publication->updateTrack(track);
    co_await std::move(attaching);
    kit::Task<bool> allowing = publication->updateSubscriptionAllowed(true);
    co_await std::move(allowing);
    if (isDisposed()) co_return;
    addTrackPublication(publication);
    emitBoth(std::make_shared<const TrackSubscribedEvent>(me, publication, track));
    // Started last, after TrackSubscribedEvent was emitted.
    kit::Task<bool> starting = track->start();
    co_await std::move(starting);
}

kit::Task<> RemoteParticipant::removePublishedTrack(std::string sid, bool notify) {
    auto me = self();
    logger().finer("removePublishedTrack track sid: " + sid +
                   ", notify: " + (notify ? "true" : "false"));
    // Taken out before the first suspension, so a second call for the same sid finds nothing and
    // ends with the warning.
    auto publication = std::dynamic_pointer_cast<RemoteTrackPublication>(takeTrackPublication(sid));
    if (!publication) {
        logger().warning("Publication not found " + sid);
        co_return;
    }
    if (auto track = publication->track()) {
        kit::Task<bool> stopping = track->stop();
        co_await std::move(stopping);
        // Emitted whatever `notify` says; the flag governs only the unpublished event that
        // follows.
        emitBoth(std::make_shared<const TrackUnsubscribedEvent>(me, publication, track));
    }
    if (notify) emitBoth(std::make_shared<const TrackUnpublishedEvent>(me, publication));
    // Disposed after the events, so their handlers receive a publication this method has not yet
    // disposed.
    kit::Task<bool> disposed = publication->dispose();
    co_await std::move(disposed);
}

kit::Task<> RemoteParticipant::removeAllPublishedTracks(bool notify) {
    // Holding the participant here makes an expiry check in the loop needless, unlike in
    // updateTracks.
    auto me = self();
    std::vector<std::string> sids;
    for (const auto &p : trackPublications())
        sids.push_back(p->sid());
    for (const auto &sid : sids) {
        kit::Task<> removing = removePublishedTrack(sid, notify);
        co_await std::move(removing);
    }
}

} // namespace roomwire
