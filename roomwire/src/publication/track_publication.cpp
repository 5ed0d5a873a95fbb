/*
 * Keeps a publication's mute flag, latest server info and media track in step. The object has to
 * be owned by a shared pointer before init runs, because the track listener holds a weak pointer
 * to it. From then on a mute change raised by the track reaches onTrackMuteUpdatedEvent, which
 * signals the server if asked, stores the flag and emits on the participant. When a track is
 * replaced or disposed, its listener is disposed first and the track second.
 */
#include "roomwire/src/publication/track_publication.h"

#include "roomwire/src/core/engine.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/local_track.h"
#include "roomwire/src/track/track_events.h"

namespace roomwire {

namespace {

// The coroutine owns the listener, so it stays alive until its dispose has finished. A null
// listener ends at once, which lets callers pass whatever they moved out.
kit::Task<> disposeListener(std::unique_ptr<EventsListener<TrackEvent>> listener) {
    if (!listener) co_return;
    kit::Task<bool> gone = listener->dispose();
    co_await std::move(gone);
}

} // namespace

TrackSource trackSourceFromProtocol(int source) {
    switch (source) {
    case roomproto::CAMERA:
        return TrackSource::camera;
    case roomproto::MICROPHONE:
        return TrackSource::microphone;
    case roomproto::SCREEN_SHARE:
        return TrackSource::screenShareVideo;
    case roomproto::SCREEN_SHARE_AUDIO:
        return TrackSource::screenShareAudio;
    default:
        return TrackSource::unknown;
    }
}

roomproto::TrackSource trackSourceToProtocol(TrackSource source) {
    switch (source) {
    case TrackSource::camera:
        return roomproto::CAMERA;
    case TrackSource::microphone:
        return roomproto::MICROPHONE;
    case TrackSource::screenShareVideo:
        return roomproto::SCREEN_SHARE;
    case TrackSource::screenShareAudio:
        return roomproto::SCREEN_SHARE_AUDIO;
    // The switch has no default label, so a compiler that checks enum switches can point out a
    // source added later.
    case TrackSource::unknown:
        break;
    }
    return roomproto::UNKNOWN;
}

// Sid, kind and source are fixed here; the base updateFromInfo refreshes only the muted flag and
// the stored info. A type number outside the protocol's enum counts as AUDIO.
TrackPublication::TrackPublication(const roomproto::TrackInfo &info, std::shared_ptr<Track> track)
    : _sid(info.sid()),
      _kind(roomproto::TrackType_IsValid(info.type()) ? info.type() : roomproto::AUDIO),
      _source(trackSourceFromProtocol(info.source())), _muted(info.muted()),
      _track(std::move(track)), _latestInfo(info) {}

TrackPublication::~TrackPublication() = default;

// A virtual call made in the base constructor would stop at the base version; from here
// updateFromInfo reaches the derived class's override.
void TrackPublication::init(const roomproto::TrackInfo &info) {
    if (_track) attachTrackListener();
    updateFromInfo(info);
}

std::string TrackPublication::toString() const {
    return className() + "(sid: " + _sid + ", source: " + roomwire::toString(_source) + ")";
}

void TrackPublication::updateFromInfo(const roomproto::TrackInfo &info) {
    _muted = info.muted();
    _latestInfo = info;
}

kit::Task<bool> TrackPublication::updateTrack(std::shared_ptr<Track> track) {
    if (track == _track) co_return false;
    // The publication may be destroyed during the awaits below. After them only locals are used,
    // and the result is true only if it still exists.
    auto weak = weak_from_this();
    // The new track and its listener are in place before the first await, so track() already gives
    // the new one while the old is being disposed. A null track simply leaves the publication
    // without track and listener.
    std::shared_ptr<Track> old = std::exchange(_track, std::move(track));
    auto listener = std::move(_trackListener);
    if (_track) attachTrackListener();
    kit::Task<> listenerGone = disposeListener(std::move(listener));
    co_await std::move(listenerGone);
    if (old) {
        kit::Task<bool> disposed = old->dispose();
        co_await std::move(disposed);
    }
    co_return !weak.expired();
}

// Moving the listener out leaves the member null, so a second call does nothing. The track stays,
// but its mute changes no longer reach the flag.
kit::Task<> TrackPublication::detachTrackListener() {
    kit::Task<> gone = disposeListener(std::move(_trackListener));
    co_await std::move(gone);
}

kit::Task<> TrackPublication::disposeTrack() {
    auto listener = std::move(_trackListener);
    // The copy keeps the track alive until its dispose has finished. The member is not cleared, so
    // track() still returns the disposed track afterwards.
    auto track = _track;
    kit::Task<> listenerGone = disposeListener(std::move(listener));
    co_await std::move(listenerGone);
    if (track) {
        kit::Task<bool> disposed = track->dispose();
        co_await std::move(disposed);
    }
}

void TrackPublication::attachTrackListener() {
    _trackListener = _track->createListener();
    // A shared pointer in the handler would make the publication keep itself alive through its own
    // listener. With the weak one, an event that comes after its end is ignored.
    std::weak_ptr<TrackPublication> weak = weak_from_this();
    _trackListener->on<InternalTrackMuteUpdatedEvent>(
        [weak](const InternalTrackMuteUpdatedEvent &event) {
            if (auto self = weak.lock()) self->onTrackMuteUpdatedEvent(event);
        });
}

void TrackPublication::onTrackMuteUpdatedEvent(const InternalTrackMuteUpdatedEvent &event) {
    auto owner = participant();
    if (event.shouldSendSignal) {
        logger().fine([&] {
            return toString() + " Sending mute signal... sid:" + _sid +
                   ", muted:" + (event.muted ? "true" : "false");
        });
        if (owner) owner->room().engine().signalClient().sendMuteTrack(_sid, event.muted);
    }
    // Stored before the events go out, so their handlers already read the new value from muted().
    // It is also stored when the participant is gone and nothing can be emitted.
    _muted = event.muted;
    if (!owner) return;
    if (event.muted)
        owner->emitBoth(std::make_shared<const TrackMutedEvent>(owner, shared_from_this()));
    else
        owner->emitBoth(std::make_shared<const TrackUnmutedEvent>(owner, shared_from_this()));
}

// --- LocalTrackPublication ---

LocalTrackPublication::LocalTrackPublication(const roomproto::TrackInfo &info,
                                             const std::shared_ptr<LocalParticipant> &participant,
                                             std::shared_ptr<LocalTrack> track)
    : TrackPublication(info, std::move(track)), _participant(participant) {
    addDisposeFunc([this] { return disposeTrack(); });
}

std::shared_ptr<LocalTrackPublication>
LocalTrackPublication::create(const roomproto::TrackInfo &info,
                              const std::shared_ptr<LocalParticipant> &participant,
                              std::shared_ptr<LocalTrack> track) {
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<LocalTrackPublication> p(
        new LocalTrackPublication(info, participant, std::move(track)));
    p->init(info);
    return p;
}

std::shared_ptr<Participant> LocalTrackPublication::participant() const {
    return _participant.lock();
}

// Null without a track, and also when the track is not a LocalTrack.
std::shared_ptr<LocalTrack> LocalTrackPublication::localTrack() const {
    return std::dynamic_pointer_cast<LocalTrack>(track());
}

// The muted flag is not touched here; it changes when the track raises its mute event. The local
// pointer keeps the track alive across the await.
kit::Task<> LocalTrackPublication::mute() {
    auto t = localTrack();
    if (!t) co_return;
    kit::Task<bool> muting = t->mute();
    co_await std::move(muting);
}

kit::Task<> LocalTrackPublication::unmute() {
    auto t = localTrack();
    if (!t) co_return;
    kit::Task<bool> unmuting = t->unmute();
    co_await std::move(unmuting);
}

roomproto::TrackPublishedResponse LocalTrackPublication::toPBTrackPublishedResponse() const {
    roomproto::TrackPublishedResponse r;
    // A track without a media stream track leaves the cid unset too.
    if (const auto &t = track(); t && t->mediaStreamTrack()) r.set_cid(t->getCid());
    *r.mutable_track() = latestInfo();
    return r;
}

} // namespace roomwire
