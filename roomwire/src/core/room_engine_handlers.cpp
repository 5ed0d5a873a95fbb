// The room's handling of its engine's events: the join, reconnection and disconnection, room
// moves, speakers from the data channel, data packets, transcriptions, local-track reports and
// audio playback. Received tracks are in room_tracks.cpp, RPC and data streams in room_data.cpp.

#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/room.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/publication/remote_track_publication.h"
#include "roomwire/src/publication/track_publication.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/local_video_track.h"

#include <map>

namespace roomwire {

// Needs _engineListener to exist already. The handlers capture the bare room pointer, so the
// listener must stop delivering before the room is gone. Handlers that have to wait return their
// task to the listener; the others finish within the call.
void Room::_setUpEngineListeners() {
    auto &l = *_engineListener;
    l.on<EngineJoinResponseEvent>(
        [this](const EngineJoinResponseEvent &e) { return onJoinResponse(e.response); });
    l.on<EngineResumedEvent>([this](const EngineResumedEvent &) { return onResumed(); });
    l.on<EngineFullRestartingEvent>(
        [this](const EngineFullRestartingEvent &) { return onFullRestarting(); });
    l.on<EngineRestartedEvent>([this](const EngineRestartedEvent &) { return onRestarted(); });
    // A resume keeps the participants and their tracks, so there is only something to announce
    // here; a full restart goes through onFullRestarting, which removes the remote ones.
    l.on<EngineResumingEvent>([this](const EngineResumingEvent &) {
        events()->emit(RoomResumingEvent());
        notifyListeners();
    });
    // A new signalling connection is told at once what this client publishes and which tracks it
    // does not want.
    l.on<SignalReconnectedEvent>(
        [this](const SignalReconnectedEvent &) { return _sendSyncState(); });
    l.on<EngineAttemptReconnectEvent>([this](const EngineAttemptReconnectEvent &e) {
        events()->emit(RoomAttemptReconnectEvent(e.attempt, e.maxAttempts, e.nextRetryDelaysInMs));
        notifyListeners();
    });
    l.on<EngineDisconnectedEvent>(
        [this](const EngineDisconnectedEvent &e) { return onEngineDisconnected(e.reason); });
    l.on<EngineLocalTrackSubscribedEvent>([this](const EngineLocalTrackSubscribedEvent &e) {
        events()->emit(LocalTrackSubscribedEvent(e.trackSid));
    });
    l.on<EngineSubscribedCodecRefreshRequestedEvent>(
        [this](const EngineSubscribedCodecRefreshRequestedEvent &) {
            return onSubscribedCodecRefresh();
        });
    l.on<EngineActiveSpeakersUpdateEvent>([this](const EngineActiveSpeakersUpdateEvent &e) {
        _onEngineActiveSpeakersUpdateEvent(e.speakers);
    });
    l.on<EngineDataPacketReceivedEvent>([this](const EngineDataPacketReceivedEvent &e) {
        _onDataMessageEvent(e.packet, e.identity);
    });
    l.on<EngineTranscriptionReceivedEvent>([this](const EngineTranscriptionReceivedEvent &e) {
        _onTranscriptionEvent(e.transcription);
    });
    // Before the first join there is no local participant to match the response with, and it is
    // dropped.
    l.on<EngineRequestResponseEvent>([this](const EngineRequestResponseEvent &e) {
        if (_localParticipant) _localParticipant->handleSignalRequestResponse(e.response);
    });
    l.on<EngineRoomMovedEvent>(
        [this](const EngineRoomMovedEvent &e) { return onRoomMoved(e.response); });
    // The flag filters repeats, here and in the failure handler: two failures in a row give a
    // single AudioPlaybackStatusChanged(false), and the next start gives a single one with true.
    // Since the flag begins as true, a first start emits nothing.
    l.on<AudioPlaybackStarted>([this](const AudioPlaybackStarted &) {
        if (_audioPlaybackAllowed) return;
        _audioPlaybackAllowed = true;
        events()->emit(AudioPlaybackStatusChanged(true));
    });
    l.on<AudioPlaybackFailed>([this](const AudioPlaybackFailed &) {
        if (!_audioPlaybackAllowed) return;
        _audioPlaybackAllowed = false;
        events()->emit(AudioPlaybackStatusChanged(false));
    });
    l.on<EngineTrackAddedEvent>([this](const EngineTrackAddedEvent &e) {
        return onTrackAdded(e.track, e.stream, e.receiver);
    });
}

// Builds the state in a fixed order: room info, local participant, remote participants, their
// waiting tracks. RoomConnectedEvent comes last, so that its listeners, and the participant
// updates waiting for the join, find all of it in place. It also runs for the join that belongs to
// a full restart.
kit::Task<> Room::onJoinResponse(roomproto::JoinResponse response) {
    // The weak pointer is kept in the coroutine's own frame, so it can still be tested when the
    // room is gone. After a co_await it has to be checked before a member is touched.
    Alive alive = _alive;
    _applyRoomUpdate(response.room());
    _serverVersion = response.server_version();
    logger().fine([&] {
        return "[Engine] Received JoinResponse, serverVersion: " + response.server_version();
    });
    // On a later join the existing object is kept, so references held by the app and the tracks
    // attached to it stay valid.
    if (!_localParticipant) {
        kit::Task<std::shared_ptr<LocalParticipant>> creating =
            LocalParticipant::createFromInfo(response.participant(), *this);
        std::shared_ptr<LocalParticipant> local = co_await std::move(creating);
        if (alive.expired()) co_return;
        _localParticipant = std::move(local);
    }
    // A participant kept through a full restart still carries the details of the earlier session,
    // and is brought up to date from this response.
    if (_engine->fullRestartInProgress()) {
        kit::Task<bool> updating = _localParticipant->updateFromInfo(response.participant());
        co_await std::move(updating);
        if (alive.expired()) co_return;
    }

    std::vector<std::shared_ptr<RemoteParticipant>> present;
    // The local copy keeps the lock itself alive until the section has ended, even if the room is
    // destroyed while this coroutine is suspended.
    std::shared_ptr<kit::AsyncLock> lock = _participantUpdateLock;
    // The lambda refers to locals of this coroutine, which is sound because the task is awaited
    // below, before those locals go out of scope.
    kit::Task<> creating = lock->synchronized([&]() -> kit::Task<> {
        for (const auto &info : response.other_participants()) {
            logger().fine([&] {
                std::string sids;
                for (const auto &t : info.tracks())
                    sids += (sids.empty() ? "" : ", ") + t.sid();
                return "Creating RemoteParticipant: sid = " + info.sid() +
                       "(identity:" + info.identity() + ") tracks:[" + sids + "]";
            });
            kit::Task<ParticipantCreationResult> made = _getOrCreateRemoteParticipant(info);
            ParticipantCreationResult result = co_await std::move(made);
            // Leaves only the inner coroutine; the same check after the await outside stops the
            // outer one.
            if (alive.expired()) co_return;
            present.push_back(result.participant);
        }
    });
    co_await std::move(creating);
    if (alive.expired()) co_return;
    // Flushing starts after the lock is released and once the participants of the response have
    // been created.
    for (const auto &participant : present) {
        kit::Task<> flushed = _flushPendingTracks(participant);
        co_await std::move(flushed);
        if (alive.expired()) co_return;
    }
    logger().fine("Room Connect completed");
    // A room without metadata is reported with an empty string.
    events()->emit(RoomConnectedEvent(this, _metadata.value_or("")));
}

// The session survived, so nothing is republished. The subscription permissions are sent again
// before the app hears of the reconnection.
kit::Task<> Room::onResumed() {
    if (_localParticipant) _localParticipant->sendTrackSubscriptionPermissions();
    events()->emit(RoomReconnectedEvent());
    notifyListeners();
    co_return;
}

// First half of a full restart: the remote side is emptied and its members are reported as gone.
// The local participant is left in place, because onJoinResponse updates it and onRestarted
// republishes its tracks.
kit::Task<> Room::onFullRestarting() {
    Alive alive = _alive;
    events()->emit(RoomReconnectingEvent());
    _metadata.reset();
    _serverVersion.reset();
    // The list is copied and the collection cleared before the first event, so a listener that
    // looks at remoteParticipants() no longer finds those leaving. The shared pointers in the copy
    // keep them alive until they are disposed below.
    std::vector<std::shared_ptr<RemoteParticipant>> leaving = _participants.participants();
    _participants.clear();
    _activeSpeakers.clear();
    for (const auto &participant : leaving) {
        // The router hears of the departure before the app does, so pending calls to that
        // participant fail first.
        if (_dataRouter) _dataRouter->onParticipantDisconnected(participant->identity());
        events()->emit(ParticipantDisconnectedEvent(participant));
        kit::Task<> removed = participant->removeAllPublishedTracks(false);
        co_await std::move(removed);
        kit::Task<bool> disposed = participant->dispose();
        co_await std::move(disposed);
        if (alive.expired()) co_return;
    }
    notifyListeners();
}

// Second half of a full restart: local tracks are published again, then the remote tracks in use
// are announced again, and only then is the reconnection reported.
kit::Task<> Room::onRestarted() {
    Alive alive = _alive;
    // Holding a shared pointer of its own keeps the participant alive during the wait, even if the
    // room lets go of it meanwhile.
    if (std::shared_ptr<LocalParticipant> local = _localParticipant) {
        kit::Task<> republished = local->rePublishAllTracks();
        co_await std::move(republished);
        if (alive.expired()) co_return;
    }
    for (const auto &participant : _participants.participants())
        for (const auto &publication : participant->trackPublications()) {
            auto remote = std::dynamic_pointer_cast<RemoteTrackPublication>(publication);
            // Publications that are not permitted or have no track yet have nothing to announce.
            if (remote && remote->subscriptionAllowed() && remote->track())
                remote->emitTrackUpdate();
        }
    events()->emit(RoomReconnectedEvent());
    notifyListeners();
}

// Describes this client's side of the session after the signalling connection came back. With
// publications A (track received), B (no track) and C (not permitted), the subscription lists B
// and C.
kit::Task<> Room::_sendSyncState() {
    std::vector<std::string> notSubscribed;
    std::vector<std::string> disabled;
    for (const auto &participant : _participants.participants())
        for (const auto &publication : participant->trackPublications()) {
            auto remote = std::dynamic_pointer_cast<RemoteTrackPublication>(publication);
            if (!remote) continue;
            // The two tests are independent: a publication without a track that is also hidden
            // under adaptive streaming goes into both lists.
            if (!remote->subscriptionAllowed() || !remote->track())
                notSubscribed.push_back(remote->sid());
            if (remote->adaptiveStreamActive() && !remote->visible())
                disabled.push_back(remote->sid());
        }
    // Stays empty without a local participant, which differs from a present but empty list of
    // published tracks.
    std::optional<std::vector<roomproto::TrackPublishedResponse>> published;
    if (_localParticipant) published = _localParticipant->publishedTracksInfo();
    roomproto::UpdateSubscription subscription;
    for (const auto &sid : notSubscribed)
        subscription.add_track_sids(sid);
    // With subscribe set to false, the list names the tracks that are not wanted, so those left
    // out of it count as subscribed.
    subscription.set_subscribe(false);
    // No member is used after this await, so no check of _alive is needed.
    kit::Task<> sending = _engine->sendSyncState(std::move(published), subscription, disabled);
    co_await std::move(sending);
}

kit::Task<> Room::onEngineDisconnected(DisconnectReason reason) {
    Alive alive = _alive;
    // While a full restart is pending or running, a disconnection is one of its steps: the room is
    // neither cleaned up nor reported as disconnected. A disconnection asked for by the client
    // still goes through, and ends the session.
    if ((_engine->fullRestartPending() || _engine->fullRestartInProgress()) &&
        reason != DisconnectReason::clientInitiated)
        co_return;
    // True only when the connection is lost while connect() is still running, where another region
    // may yet be tried: the audio captured so far is then kept. A client that disconnects during
    // connect() gives false.
    const bool preserve = _connecting && reason != DisconnectReason::clientInitiated;
    // The first argument leaves the local participant undisposed.
    kit::Task<> cleaning = _cleanUp(false, preserve);
    co_await std::move(cleaning);
    if (alive.expired()) co_return;
    events()->emit(RoomDisconnectedEvent(reason));
    notifyListeners();
}

// Moves to another room within the same session: the old members leave, the move is announced,
// then the new members arrive through the same path as an ordinary participant update.
kit::Task<> Room::onRoomMoved(roomproto::RoomMovedResponse response) {
    Alive alive = _alive;
    logger().fine([&] { return "Room moved to: " + response.room().name(); });
    if (response.has_room()) _applyRoomUpdate(response.room());
    // Identities are copied first, so no iterator into _participants is held across the awaits,
    // during which the collection can change.
    std::vector<std::string> identities;
    for (const auto &[identity, participant] : _participants)
        identities.push_back(identity);
    for (const auto &identity : identities) {
        kit::Task<bool> leaving = _handleParticipantDisconnect(identity);
        co_await std::move(leaving);
        if (alive.expired()) co_return;
    }
    // Emitted between the departures and the arrivals, so listeners can tell the two groups apart.
    // If the response has no room, protobuf's default message supplies an empty name and the event
    // is still sent.
    events()->emit(RoomMovedEvent(response.room().name()));
    if (response.has_participant() && _localParticipant) {
        kit::Task<bool> updating = _localParticipant->updateFromInfo(response.participant());
        co_await std::move(updating);
        if (alive.expired()) co_return;
    }
    if (response.other_participants_size() > 0) {
        std::vector<roomproto::ParticipantInfo> others(response.other_participants().begin(),
                                                       response.other_participants().end());
        kit::Task<> updating = _onParticipantUpdateEvent(std::move(others));
        co_await std::move(updating);
        if (alive.expired()) co_return;
    }
    notifyListeners();
}

// Treats the list as complete: whoever is not named has stopped speaking. With A and B present and
// a list of A at 0.5, A gets level 0.5 and speaking, B gets 0 and not speaking. A sid that matches
// nobody is ignored.
void Room::_onEngineActiveSpeakersUpdateEvent(const std::vector<roomproto::SpeakerInfo> &speakers) {
    std::vector<std::pair<std::string, std::shared_ptr<Participant>>> bySid;
    // A local participant without a sid is left out, as it could otherwise match an entry whose
    // sid is empty.
    if (_localParticipant && !_localParticipant->sid().empty())
        bySid.emplace_back(_localParticipant->sid(), _localParticipant);
    for (const auto &participant : _participants.participants())
        bySid.emplace_back(participant->sid(), participant);
    auto find = [&](const std::string &sid) -> std::shared_ptr<Participant> {
        for (const auto &[s, p] : bySid)
            if (s == sid) return p;
        return nullptr;
    };
    std::vector<std::shared_ptr<Participant>> active;
    std::vector<std::string> named;
    for (const auto &info : speakers) {
        named.push_back(info.sid());
        if (auto participant = find(info.sid())) {
            participant->audioLevel = info.level();
            participant->setIsSpeaking(true);
            active.push_back(participant);
        }
    }
    for (const auto &[sid, participant] : bySid)
        if (std::find(named.begin(), named.end(), sid) == named.end()) {
            participant->audioLevel = 0;
            participant->setIsSpeaking(false);
        }
    // The stored list follows the order of the incoming one and is replaced in any connection
    // state; the event goes out only while connected.
    _activeSpeakers = active;
    emitWhenConnected(ActiveSpeakersChangedEvent(std::move(active)));
}

void Room::_onDataMessageEvent(const roomproto::UserPacket &packet, const std::string &identity) {
    std::shared_ptr<RemoteParticipant> sender;
    if (!identity.empty()) {
        // Only a remote member is a sender here: a packet naming the local identity (the
        // server echoing this client, or a remote member reusing its identity) is reported
        // without a participant rather than passed off as a remote one.
        sender = std::dynamic_pointer_cast<RemoteParticipant>(getParticipantByIdentity(identity));
    }
    // The event carries the identity as text too, so listeners can still see it when no sender was
    // found.
    auto event = std::make_shared<const DataReceivedEvent>(sender, identity, packet.topic(),
                                                           packet.payload());
    // One shared event object serves either route: through the sender when there is one, else on
    // the room's emitter alone.
    if (sender)
        sender->emitBoth<DataReceivedEvent>(event);
    else
        events()->emit(std::shared_ptr<const RoomEvent>(event));
}

// The lookup covers the local participant as well, so transcriptions of this client's own speech
// are reported too.
void Room::_onTranscriptionEvent(const roomproto::Transcription &transcription) {
    std::shared_ptr<Participant> participant =
        getParticipantByIdentity(transcription.transcribed_participant_identity());
    // An unknown participant or an empty segment list ends it here; a track id that matches no
    // publication does not hold the event back.
    if (!participant || transcription.segments_size() == 0) return;
    std::shared_ptr<TrackPublication> publication =
        participant->getTrackPublicationBySid(transcription.track_id());
    std::vector<TranscriptionSegment> segments;
    for (const auto &s : transcription.segments())
        segments.push_back(TranscriptionSegment{s.id(), s.final()});
    participant->emitBoth<TranscriptionEvent>(
        std::make_shared<const TranscriptionEvent>(participant, publication, std::move(segments)));
}

kit::Task<> Room::onSubscribedCodecRefresh() {
    Alive alive = _alive;
    if (!_localParticipant) co_return;
    // A copy of the list, so publications added or removed during the awaits do not disturb the
    // loop.
    const auto publications = _localParticipant->videoTrackPublications();
    for (const auto &publication : publications) {
        auto track = std::dynamic_pointer_cast<LocalVideoTrack>(publication->track());
        // Skips publications that have no track or whose track is of another class.
        if (!track) continue;
        kit::Task<> refreshing = track->refreshSubscribedCodecs();
        co_await std::move(refreshing);
        if (alive.expired()) co_return;
    }
}

} // namespace roomwire
