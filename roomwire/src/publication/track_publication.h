#pragma once

#include "roomwire/src/proto/models.pb.h"
#include "roomwire/src/proto/signal_messages.pb.h"
#include "roomwire/src/support/disposable.h"
#include "roomwire/src/support/events_listener.h"
#include "roomwire/src/track/track.h"
#include "roomwire/src/track/video_parameters.h"

#include <memory>
#include <optional>
#include <string>

namespace roomwire {

class Participant;
class LocalParticipant;
class LocalTrack;
struct InternalTrackMuteUpdatedEvent;

// "TrackSource.camera" for the protocol's CAMERA; values without a counterpart give unknown.
TrackSource trackSourceFromProtocol(int source);
roomproto::TrackSource trackSourceToProtocol(TrackSource source);

// One track of one participant as the server announces it, with the media track once there is
// one. It turns the mute changes of its track into TrackMutedEvent / TrackUnmutedEvent and, for
// changes made on this side, tells the server. Publications live in shared pointers.
class TrackPublication : public Disposable, public std::enable_shared_from_this<TrackPublication> {
public:
    ~TrackPublication() override;

    const std::string &sid() const { return _sid; }
    roomproto::TrackType kind() const { return _kind; }
    TrackSource source() const { return _source; }
    bool muted() const { return _muted; }
    const std::shared_ptr<Track> &track() const { return _track; }
    bool subscribed() const { return _track != nullptr; }
    const roomproto::TrackInfo &latestInfo() const { return _latestInfo; }

    virtual void updateFromInfo(const roomproto::TrackInfo &info);
    // False when `track` is the current one; otherwise disposes the current track and keeps the
    // new one.
    virtual kit::Task<bool> updateTrack(std::shared_ptr<Track> track);
    // Stops following the track's mute changes (a publication that was replaced).
    kit::Task<> detachTrackListener();

    virtual std::shared_ptr<Participant> participant() const = 0;
    virtual std::string className() const = 0;
    // "<class>(sid: <sid>, source: <source>)"
    std::string toString() const;

    bool operator==(const TrackPublication &o) const { return _sid == o._sid; }

protected:
    TrackPublication(const roomproto::TrackInfo &info, std::shared_ptr<Track> track);
    // Runs what the constructor cannot: the listener on the given track and the class's own
    // info update.
    void init(const roomproto::TrackInfo &info);
    void setMutedFlag(bool muted) { _muted = muted; }
    kit::Task<> disposeTrack();

private:
    void attachTrackListener();
    void onTrackMuteUpdatedEvent(const InternalTrackMuteUpdatedEvent &event);

    std::string _sid;
    roomproto::TrackType _kind;
    TrackSource _source;
    bool _muted = false;
    std::shared_ptr<Track> _track;
    roomproto::TrackInfo _latestInfo;
    std::unique_ptr<EventsListener<TrackEvent>> _trackListener;
};

// A track this client publishes.
class LocalTrackPublication : public TrackPublication {
public:
    static std::shared_ptr<LocalTrackPublication>
    create(const roomproto::TrackInfo &info, const std::shared_ptr<LocalParticipant> &participant,
           std::shared_ptr<LocalTrack> track);

    std::shared_ptr<Participant> participant() const override;
    std::shared_ptr<LocalParticipant> localParticipant() const { return _participant.lock(); }
    std::string className() const override { return "LocalTrackPublication"; }
    std::shared_ptr<LocalTrack> localTrack() const;

    // Set for a video publication; none for audio.
    std::optional<BackupVideoCodec> backupVideoCodec;

    // Nothing without a track.
    kit::Task<> mute();
    kit::Task<> unmute();
    // cid = the media track's id (left out without a track), track = the latest info.
    roomproto::TrackPublishedResponse toPBTrackPublishedResponse() const;

private:
    LocalTrackPublication(const roomproto::TrackInfo &info,
                          const std::shared_ptr<LocalParticipant> &participant,
                          std::shared_ptr<LocalTrack> track);
    std::weak_ptr<LocalParticipant> _participant;
};

} // namespace roomwire
