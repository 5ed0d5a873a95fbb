#pragma once

#include "roomwire/src/track/stats.h"
#include "roomwire/src/track/track.h"

#include <functional>

namespace roomwire {

// A track received from another participant: enabled while started.
class RemoteTrack : public Track {
public:
    kit::Task<bool> start() override;
    kit::Task<bool> stop() override;

protected:
    RemoteTrack(roomproto::TrackType kind, TrackSource source, webrtc::StreamPtr stream,
                webrtc::TrackPtr track, webrtc::ReceiverPtr receiver);

    // One round of the receiver's statistics: `query` reads them; with figures of the round
    // before in `prev`, an `Event` of both is emitted. False once the track stopped or failed.
    template <class Stats, class Event>
    kit::Task<bool> monitorReceiverStats(std::function<kit::Task<std::optional<Stats>>()> query,
                                         std::optional<Stats> &prev);
};

class RemoteAudioTrack : public RemoteTrack {
public:
    RemoteAudioTrack(TrackSource source, webrtc::StreamPtr stream, webrtc::TrackPtr track,
                     webrtc::ReceiverPtr receiver);
    kit::Task<> startCapture() override;
    kit::Task<> stopCapture() override;
    kit::Task<bool> monitorStats() override;
    kit::Task<std::optional<AudioReceiverStats>> getReceiverStats();

private:
    std::optional<AudioReceiverStats> _prevStats;
};

class RemoteVideoTrack : public RemoteTrack, public VideoTrackViews {
public:
    RemoteVideoTrack(TrackSource source, webrtc::StreamPtr stream, webrtc::TrackPtr track,
                     webrtc::ReceiverPtr receiver);
    // Set by the publication for the adaptive stream; called after each build of a view.
    std::function<void()> onVideoViewBuild;
    kit::Task<bool> monitorStats() override;
    kit::Task<std::optional<VideoReceiverStats>> getReceiverStats();

private:
    std::optional<VideoReceiverStats> _prevStats;
};

} // namespace roomwire
