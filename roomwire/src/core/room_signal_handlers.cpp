// The room's handling of its signalling client's events: participant updates and departures,
// speakers, connection quality, stream states, subscription permissions, the publishing quality
// the server asks for, room info and the server's requests about local tracks.

#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/room.h"
#include "roomwire/src/core/signal_events.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/publication/remote_track_publication.h"
#include "roomwire/src/publication/track_publication.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/local_video_track.h"
#include "roomwire/src/track/video_encodings.h"

#include <algorithm>
#include <cctype>

namespace roomwire {

namespace {

// The server version whose quality updates this client does not follow.
constexpr const char *kNoDynacastServerVersion = "0.15.1";

// A wire value outside the four named ones, such as one a newer server adds, becomes unknown
// instead of failing the update.
ConnectionQuality qualityFrom(roomproto::ConnectionQuality quality) {
    switch (quality) {
    case roomproto::LOST:
        return ConnectionQuality::lost;
    case roomproto::POOR:
        return ConnectionQuality::poor;
    case roomproto::GOOD:
        return ConnectionQuality::good;
    case roomproto::EXCELLENT:
        return ConnectionQuality::excellent;
    default:
        return ConnectionQuality::unknown;
    }
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, so the byte passes through unsigned char;
    // where char is signed, a non-ASCII byte would otherwise arrive negative.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

// The member coroutines connected here take their arguments by value, since they may still be
// running when the event is gone. The plain void handlers finish inside the call and can work on
// references into the event.
void Room::_setUpSignalListeners() {
    auto &l = *_signalListener;
    l.on<SignalParticipantUpdateEvent>([this](const SignalParticipantUpdateEvent &e) {
        return _onParticipantUpdateEvent(e.participants);
    });
    l.on<SignalSpeakersChangedEvent>(
        [this](const SignalSpeakersChangedEvent &e) { _onSignalSpeakersChangedEvent(e.speakers); });
    l.on<SignalConnectionQualityUpdateEvent>([this](const SignalConnectionQualityUpdateEvent &e) {
        _onSignalConnectionQualityUpdateEvent(e.updates);
    });
    l.on<SignalStreamStateUpdatedEvent>([this](const SignalStreamStateUpdatedEvent &e) {
        return _onSignalStreamStateUpdateEvent(e.updates);
    });
    l.on<SignalSubscribedQualityUpdatedEvent>([this](const SignalSubscribedQualityUpdatedEvent &e) {
        return onSubscribedQualityUpdate(e.trackSid, e.subscribedQualities, e.subscribedCodecs);
    });
    l.on<SignalSubscriptionPermissionUpdateEvent>(
        [this](const SignalSubscriptionPermissionUpdateEvent &e) {
            return onSubscriptionPermissionUpdate(e.participantSid, e.trackSid, e.allowed);
        });
    l.on<SignalRoomUpdateEvent>(
        [this](const SignalRoomUpdateEvent &e) { _applyRoomUpdate(e.room); });
    // The event is read only while the mute or unmute task is built, before the first suspension.
    // An unknown sid, or a publication that is not a local one, makes the cast null and the
    // request is dropped.
    l.on<SignalRemoteMuteTrackEvent>([this](const SignalRemoteMuteTrackEvent &e) -> kit::Task<> {
        if (!_localParticipant) co_return;
        auto publication = std::dynamic_pointer_cast<LocalTrackPublication>(
            _localParticipant->getTrackPublicationBySid(e.sid));
        if (!publication) co_return;
        kit::Task<> muting = e.muted ? publication->mute() : publication->unmute();
        co_await std::move(muting);
    });
    l.on<SignalTrackUnpublishedEvent>([this](const SignalTrackUnpublishedEvent &e) -> kit::Task<> {
        if (!_localParticipant) co_return;
        // This copy keeps the participant alive until the removal has finished, even if the room
        // lets go of it meanwhile.
        std::shared_ptr<LocalParticipant> local = _localParticipant;
        kit::Task<> removing = local->removePublishedTrack(e.trackSid);
        co_await std::move(removing);
    });
}

// Parks the caller in _joinWaiters until its completer is completed. If that has not happened
// after kWaitMs, the timer completes it with a TimeoutException, which is then thrown to the
// caller.
kit::Task<> Room::waitForJoin() {
    auto waiter = std::make_shared<JoinWaiter>();
    std::weak_ptr<JoinWaiter> weak = waiter;
    // The waiter owns the timer, so the callback holds the waiter weakly; a strong capture would
    // make a cycle that keeps both alive.
    waiter->timer = kit::Clock::I().oneShot(kWaitMs, [weak] {
        if (auto w = weak.lock())
            w->done.completeError(std::make_exception_ptr(TimeoutException("Timeout")));
    });
    _joinWaiters.push_back(waiter);
    kit::Completer<> done = waiter->done;
    std::exception_ptr error;
    try {
        co_await done;
    } catch (...) {
        error = std::current_exception();
    }
    // The timer is dropped on success and on failure alike, before the error is thrown on, so it
    // cannot fire for a finished wait.
    waiter->timer.reset();
    if (error) std::rethrow_exception(error);
}

// Waits for the local participant if there is none yet, applies the infos under the lock, then
// flushes parked tracks for the participants that joined or changed. The room may be destroyed
// during a suspension, so `alive` is tested before its members are used again.
kit::Task<> Room::_onParticipantUpdateEvent(std::vector<roomproto::ParticipantInfo> infos) {
    Alive alive = _alive;
    if (!_localParticipant) {
        kit::Task<> joined = waitForJoin();
        co_await std::move(joined);
        if (alive.expired()) co_return;
    }
    // The shared copy keeps the lock itself alive while this coroutine waits on it, even if the
    // room goes away.
    std::shared_ptr<kit::AsyncLock> lock = _participantUpdateLock;
    std::vector<std::shared_ptr<RemoteParticipant>> changed;
    // Applying suspends several times, so without the lock two update messages could interleave
    // and each see the other's half-applied participants. The captured references stay valid
    // because this frame waits for the task to end.
    kit::Task<> applying = lock->synchronized([&]() -> kit::Task<> {
        kit::Task<std::vector<std::shared_ptr<RemoteParticipant>>> updates =
            _applyParticipantUpdates(infos);
        changed = co_await std::move(updates);
    });
    co_await std::move(applying);
    if (alive.expired()) co_return;
    // Flushing starts once the lock is released, so attaching media does not hold up the next
    // participant update.
    for (const auto &participant : changed) {
        kit::Task<> flushed = _flushPendingTracks(participant);
        co_await std::move(flushed);
        if (alive.expired()) co_return;
    }
}

// Takes the infos in order and relies on the caller holding the update lock. The result has the
// remote participants that joined or reported a change, not the local or departed ones. For
// example, [local, known B disconnected, new A, known C unchanged] returns [A] and notifies the
// listeners once.
kit::Task<std::vector<std::shared_ptr<RemoteParticipant>>>
Room::_applyParticipantUpdates(std::vector<roomproto::ParticipantInfo> infos) {
    Alive alive = _alive;
    std::vector<std::shared_ptr<RemoteParticipant>> result;
    bool changed = false;
    for (const auto &info : infos) {
        // The local participant arrives in the same list; without this branch it would be created
        // a second time as a remote one.
        if (_localParticipant && info.identity() == _localParticipant->identity()) {
            std::shared_ptr<LocalParticipant> local = _localParticipant;
            kit::Task<bool> updating = local->updateFromInfo(info);
            co_await std::move(updating);
            if (alive.expired()) co_return result;
            continue;
        }
        // Must be read before _getOrCreateRemoteParticipant, which adds the participant to the
        // collection; after that call a newcomer would look known.
        const bool isNew = !_participants.contains(info.identity());
        // Departures are handled ahead of creation, so an unknown identity that has already left
        // is not created just to be removed.
        if (info.state() == roomproto::ParticipantInfo::DISCONNECTED) {
            kit::Task<bool> leaving = _handleParticipantDisconnect(info.identity());
            changed = co_await std::move(leaving);
            if (alive.expired()) co_return result;
            continue;
        }
        kit::Task<ParticipantCreationResult> creating = _getOrCreateRemoteParticipant(info);
        ParticipantCreationResult created = co_await std::move(creating);
        if (alive.expired()) co_return result;
        std::shared_ptr<RemoteParticipant> participant = created.participant;
        if (isNew) {
            // The participant is announced ahead of its tracks, so a listener has met it by the
            // time its first publication is reported.
            emitWhenConnected(ParticipantConnectedEvent(participant));
            if (connectionState() == ConnectionState::connected)
                for (const auto &publication : created.newPublications)
                    participant->emitBoth<TrackPublishedEvent>(
                        std::make_shared<const TrackPublishedEvent>(participant, publication));
            _participants.set(participant);
            result.push_back(participant);
            changed = true;
        } else {
            kit::Task<bool> updating = participant->updateFromInfo(info);
            const bool updated = co_await std::move(updating);
            if (alive.expired()) co_return result;
            // A false result keeps the participant out of the returned list, so this update
            // flushes no parked tracks for it.
            if (updated) {
                _participants.set(participant);
                result.push_back(participant);
            }
        }
    }
    if (changed) notifyListeners();
    co_return result;
}

// A participant that is already known comes back with an empty publication list; only one created
// here carries new publications for the caller to announce.
kit::Task<ParticipantCreationResult>
Room::_getOrCreateRemoteParticipant(roomproto::ParticipantInfo info) {
    // Identity is the key of the collection and sid is how later signals find the participant, so
    // a missing or empty one throws before anything is created.
    if (!info.has_identity() || !info.has_sid() || info.identity().empty() || info.sid().empty())
        throw UnexpectedStateException("ParticipantInfo must have identity and sid");
    if (auto known = _participants.byIdentity(info.identity()))
        co_return ParticipantCreationResult{known, {}};
    Alive alive = _alive;
    kit::Task<ParticipantCreationResult> creating = RemoteParticipant::createFromInfo(info, *this);
    ParticipantCreationResult created = co_await std::move(creating);
    // The result has to carry a registered participant, and with the room gone there is no
    // collection to register it in, so this path throws.
    if (alive.expired()) throw UnexpectedStateException("Room disposed");
    // A concurrent creation of the same identity (a join beside a move) keeps the first one.
    if (auto known = _participants.byIdentity(info.identity())) {
        kit::Task<bool> disposed = created.participant->dispose();
        co_await std::move(disposed);
        co_return ParticipantCreationResult{known, {}};
    }
    // Nothing suspends between the second lookup and this line, so no other creation of the
    // identity can slip in between.
    _participants.set(created.participant);
    co_return created;
}

// The participant leaves the collection before the first await, so a repeated departure finds
// nothing and returns false instead of emitting twice. The event comes last, after its data
// streams and publications have been dealt with.
kit::Task<bool> Room::_handleParticipantDisconnect(std::string identity) {
    Alive alive = _alive;
    std::shared_ptr<RemoteParticipant> participant = _participants.removeByIdentity(identity);
    if (!participant) co_return false;
    if (_dataRouter) {
        _dataRouter->onParticipantDisconnected(identity);
        kit::Task<> streams = _dataRouter->validateParticipantHasNoActiveDataStreams(identity);
        co_await std::move(streams);
        // Still true, because the participant was removed even though the remaining steps are
        // skipped.
        if (alive.expired()) co_return true;
    }
    kit::Task<> removed = participant->removeAllPublishedTracks(true);
    co_await std::move(removed);
    if (alive.expired()) co_return true;
    emitWhenConnected(ParticipantDisconnectedEvent(participant));
    co_return true;
}

// The message is merged into the current list: speakers it does not mention stay active. With A
// active at 0.3 and a message saying B is active at 0.8, the new list is B, A.
void Room::_onSignalSpeakersChangedEvent(const std::vector<roomproto::SpeakerInfo> &speakers) {
    // Pairs in a vector, not a map, keep the previous order, which the stable sort below uses for
    // equal levels.
    std::vector<std::pair<std::string, std::shared_ptr<Participant>>> active;
    for (const auto &participant : _activeSpeakers)
        active.emplace_back(participant->sid(), participant);
    for (const auto &info : speakers) {
        std::shared_ptr<Participant> participant = _participants.findBySid(info.sid());
        if (_localParticipant && info.sid() == _localParticipant->sid())
            participant = _localParticipant;
        if (!participant) continue;
        participant->audioLevel = info.level();
        participant->setIsSpeaking(info.active());
        auto it = std::find_if(active.begin(), active.end(),
                               [&](const auto &e) { return e.first == info.sid(); });
        if (info.active()) {
            if (it == active.end())
                active.emplace_back(info.sid(), participant);
            else
                it->second = participant;
        } else if (it != active.end()) {
            active.erase(it);
        }
    }
    std::vector<std::shared_ptr<Participant>> list;
    for (const auto &[sid, participant] : active)
        list.push_back(participant);
    // Loudest first, ties in their earlier order: A 0.2, B 0.8, C 0.2 becomes B, A, C.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a->audioLevel > b->audioLevel; });
    // Stored before the event goes out, so a listener that looks at the room's speakers finds the
    // new list.
    _activeSpeakers = list;
    emitWhenConnected(ActiveSpeakersChangedEvent(std::move(list)));
}

void Room::_onSignalConnectionQualityUpdateEvent(
    const std::vector<roomproto::ConnectionQualityInfo> &updates) {
    for (const auto &info : updates) {
        std::shared_ptr<Participant> participant;
        if (_localParticipant && info.participant_sid() == _localParticipant->sid())
            participant = _localParticipant;
        else
            participant = _participants.findBySid(info.participant_sid());
        // A sid that matches nobody is skipped silently and the remaining entries still apply.
        if (participant) participant->updateConnectionQuality(qualityFrom(info.quality()));
    }
}

kit::Task<> Room::_onSignalStreamStateUpdateEvent(std::vector<roomproto::StreamStateInfo> updates) {
    for (const auto &info : updates) {
        std::shared_ptr<RemoteParticipant> participant =
            _participants.findBySid(info.participant_sid());
        if (!participant) {
            logger().warning("Participant not found for sid " + info.participant_sid());
            continue;
        }
        std::shared_ptr<RemoteTrackPublication> publication =
            participant->remotePublication(info.track_sid());
        if (!publication) continue;
        // Every state other than ACTIVE counts as paused, including values this client does not
        // know. The publication is updated before the event, so listeners read the new state from
        // it.
        const StreamState state =
            info.state() == roomproto::ACTIVE ? StreamState::active : StreamState::paused;
        publication->updateStreamState(state);
        emitWhenConnected(TrackStreamStateUpdatedEvent(participant, publication, state));
    }
    co_return;
}

kit::Task<> Room::onSubscriptionPermissionUpdate(std::string participantSid, std::string trackSid,
                                                 bool allowed) {
    Alive alive = _alive;
    logger().fine([&] {
        return "SignalSubscriptionPermissionUpdateEvent participantSid:" + participantSid +
               " trackSid:" + trackSid + " allowed:" + (allowed ? "true" : "false");
    });
    std::shared_ptr<RemoteParticipant> participant = _participants.findBySid(participantSid);
    if (!participant) co_return;
    std::shared_ptr<RemoteTrackPublication> publication = participant->remotePublication(trackSid);
    if (!publication) co_return;
    kit::Task<bool> updating = publication->updateSubscriptionAllowed(allowed);
    co_await std::move(updating);
    if (alive.expired()) co_return;
    // Computed after the await, from the updated publication. Permission is tested first, so a
    // refused track reports notAllowed even while media is still attached; an allowed one is
    // subscribed with a track and unsubscribed without.
    const TrackSubscriptionState state =
        !publication->subscriptionAllowed() ? TrackSubscriptionState::notAllowed
        : publication->track()              ? TrackSubscriptionState::subscribed
                                            : TrackSubscriptionState::unsubscribed;
    emitWhenConnected(TrackSubscriptionPermissionChangedEvent(participant, publication, state));
}

bool Room::dynacastApplies() const {
    // An unknown version becomes an empty string, which differs from the constant, so dynacast
    // applies. The match is exact: "0.15.2" passes, "0.15.1" does not.
    return _trackDefaults.dynacast && _serverVersion.value_or("") != kNoDynacastServerVersion;
}

kit::Task<> Room::onSubscribedQualityUpdate(std::string trackSid,
                                            std::vector<roomproto::SubscribedQuality> qualities,
                                            std::vector<roomproto::SubscribedCodec> codecs) {
    Alive alive = _alive;
    if (!dynacastApplies()) {
        logger().fine("Received subscribed quality update but Dynacast is off or server version "
                      "is not supported.");
        co_return;
    }
    std::shared_ptr<LocalParticipant> local = _localParticipant;
    std::shared_ptr<LocalTrackPublication> publication;
    if (local)
        publication = std::dynamic_pointer_cast<LocalTrackPublication>(
            local->getTrackPublicationBySid(trackSid));
    if (!publication) {
        logger().warning("Received subscribed quality update for unknown track (" + trackSid + ")");
        co_return;
    }
    // An audio track, or a publication without a track, gives null here and the update is ignored.
    auto track = std::dynamic_pointer_cast<LocalVideoTrack>(publication->track());
    if (!track) co_return;
    // Codecs win over qualities: when both lists are filled, the qualities are not looked at. When
    // both are empty, nothing changes.
    if (!codecs.empty()) {
        kit::Task<std::vector<std::string>> applying = track->setPublishingCodecs(codecs);
        std::vector<std::string> needed = co_await std::move(applying);
        if (alive.expired()) co_return;
        // setPublishingCodecs returns the codecs that still need publishing, and only VP8 and
        // H.264 are accepted as backups. With {"VP8", "av1"}, VP8 is published under its original
        // spelling and av1 is skipped.
        for (const auto &codec : needed) {
            const std::string name = lower(codec);
            if (name != "vp8" && name != "h264") continue;
            logger().info("publishing backup codec " + codec + " for " + track->sid.value_or(""));
            kit::Task<> publishing =
                local->publishAdditionalCodecForPublication(publication, codec);
            co_await std::move(publishing);
            if (alive.expired()) co_return;
        }
    } else if (!qualities.empty()) {
        kit::Task<> layers =
            track->setPublishingLayers(qualities, isSVCCodec(track->codec.value_or("")));
        co_await std::move(layers);
    }
}

// The old info is moved out first so the new one can be compared with it. The first info sets the
// metadata without an event but does report the recording status; later ones emit only for a value
// that differs.
void Room::_applyRoomUpdate(const roomproto::Room &info) {
    std::optional<roomproto::Room> previous = std::move(_roomInfo);
    _roomInfo = info;
    _metadata = info.metadata();
    if (previous && previous->metadata() != info.metadata())
        emitWhenConnected(RoomMetadataChangedEvent(info.metadata()));
    if (!previous || previous->active_recording() != info.active_recording()) {
        _isRecording = info.active_recording();
        emitWhenConnected(RoomRecordingStatusChanged(info.active_recording()));
    }
}

} // namespace roomwire
