/*
 * Defines the payloads carried by a track's events: statistics with their bitrate, and changes of
 * mute state, options or media. The data members are const and filled once by the constructor, so
 * every handler of an event reads the same values. The events that name a track hold it by shared
 * pointer, so a kept event also keeps that track alive. Those same events are marked as
 * InternalEvent, while the statistics events are not.
 */
#pragma once

#include "platform/webrtc/engine.h"
#include "roomwire/src/support/roomwire_event.h"
#include "roomwire/src/track/options.h"
#include "roomwire/src/track/stats.h"

#include <map>
#include <memory>
#include <string>

// The events a track emits on its own emitter.
namespace roomwire {

// Declarations are enough for the shared pointers below; code that calls into a track needs the
// full type.
class Track;
class LocalTrack;

struct AudioSenderStatsEvent : TrackEvent {
    // Parameters and members share their names: inside std::move the name means the parameter,
    // which is taken by value and moved on.
    AudioSenderStatsEvent(AudioSenderStats stats, double currentBitrate)
        : stats(std::move(stats)), currentBitrate(currentBitrate) {}
    const AudioSenderStats stats;
    const double currentBitrate; // bits per second
    std::string toString() const override;
};

// Bitrates are whole numbers here, unlike the doubles of the other statistics events.
struct VideoSenderStatsEvent : TrackEvent {
    VideoSenderStatsEvent(std::map<std::string, VideoSenderStats> stats,
                          std::map<std::string, int> bitrateForLayers, int currentBitrate)
        : stats(std::move(stats)), bitrateForLayers(std::move(bitrateForLayers)),
          currentBitrate(currentBitrate) {}
    const std::map<std::string, VideoSenderStats> stats; // by rid
    const std::map<std::string, int> bitrateForLayers;   // by rid, bits per second
    const int currentBitrate;
    std::string toString() const override;
};

struct AudioReceiverStatsEvent : TrackEvent {
    AudioReceiverStatsEvent(AudioReceiverStats stats, double currentBitrate)
        : stats(std::move(stats)), currentBitrate(currentBitrate) {}
    const AudioReceiverStats stats;
    const double currentBitrate;
    std::string toString() const override;
};

struct VideoReceiverStatsEvent : TrackEvent {
    VideoReceiverStatsEvent(VideoReceiverStats stats, double currentBitrate)
        : stats(std::move(stats)), currentBitrate(currentBitrate) {}
    const VideoReceiverStats stats;
    const double currentBitrate;
    std::string toString() const override;
};

// `muted` is the new state: Track::updateMuted() stores it before emitting, and emits only when it
// changed. `shouldSendSignal` is passed through from that call.
struct InternalTrackMuteUpdatedEvent : TrackEvent, InternalEvent {
    InternalTrackMuteUpdatedEvent(std::shared_ptr<Track> track, bool muted, bool shouldSendSignal)
        : track(std::move(track)), muted(muted), shouldSendSignal(shouldSendSignal) {}
    const std::shared_ptr<Track> track;
    const bool muted;
    const bool shouldSendSignal;
    std::string toString() const override;
};

struct LocalTrackOptionsUpdatedEvent : TrackEvent, InternalEvent {
    LocalTrackOptionsUpdatedEvent(std::shared_ptr<LocalTrack> track, LocalTrackOptions options)
        : track(std::move(track)), options(std::move(options)) {}
    const std::shared_ptr<LocalTrack> track;
    // The event's own copy, so later changes to the track's options do not show here.
    const LocalTrackOptions options;
    std::string toString() const override;
};

// The track's media was replaced (a restart or camera switch); `stream` is the new one.
struct TrackStreamUpdatedEvent : TrackEvent, InternalEvent {
    TrackStreamUpdatedEvent(std::shared_ptr<Track> track, webrtc::StreamPtr stream)
        : track(std::move(track)), stream(std::move(stream)) {}
    const std::shared_ptr<Track> track;
    // May be null; toString() allows for it.
    const webrtc::StreamPtr stream;
    std::string toString() const override;
};

} // namespace roomwire
