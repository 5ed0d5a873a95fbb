#pragma once

#include "kit/clock.h"
#include "roomwire/src/core/event_types.h"
#include "roomwire/src/proto/signal_messages.pb.h"
#include "roomwire/src/publication/track_publication.h"

#include <functional>
#include <memory>
#include <optional>

namespace roomwire {

class RemoteParticipant;

// The size a remote video is wanted at, or a quality when no view size is known.
struct VideoSettings {
    std::optional<VideoDimensions> dimensions;
    roomproto::VideoQuality quality = roomproto::HIGH;
};
VideoSettings resolveVideoSettings(std::optional<VideoDimensions> dimensions);

// A track another participant publishes. For a remote video track with the room's adaptive
// stream on, it watches the views that show the track and tells the server whether to send it
// and at which size: a change found by the 300 ms poll is sent 1500 ms after the last change; a
// view built while the track is disabled enables it at once.
class RemoteTrackPublication : public TrackPublication {
public:
    static constexpr std::int64_t kVisibilityPollMs = 300;
    static constexpr std::int64_t kSettingsDebounceMs = 1500;
    static constexpr double kMaxPixelRatio = 3;

    static std::shared_ptr<RemoteTrackPublication>
    create(const roomproto::TrackInfo &info, const std::shared_ptr<RemoteParticipant> &participant);

    std::shared_ptr<Participant> participant() const override;
    std::shared_ptr<RemoteParticipant> remoteParticipant() const { return _participant.lock(); }
    std::string className() const override { return "RemoteTrackPublication"; }

    bool subscriptionAllowed() const { return _subscriptionAllowed; }
    TrackSubscriptionState subscriptionState() const;
    StreamState streamState() const { return _streamState; }
    bool serverMuted() const { return _serverMuted; }
    bool adaptiveStreamActive() const { return _adaptiveStreamActive; }
    bool visible() const { return _visible; }
    const std::optional<VideoDimensions> &viewDimensions() const { return _viewDimensions; }
    const std::optional<roomproto::UpdateTrackSettings> &lastSettings() const {
        return _lastSettings;
    }

    void updateFromInfo(const roomproto::TrackInfo &info) override;
    kit::Task<bool> updateTrack(std::shared_ptr<Track> track) override;
    // False when unchanged.
    kit::Task<bool> updateSubscriptionAllowed(bool allowed);
    void updateStreamState(StreamState state);

    // Sends the current settings at once (after a full reconnection).
    void emitTrackUpdate();
    roomproto::UpdateTrackSettings buildUpdateTrackSettings() const;

private:
    RemoteTrackPublication(const roomproto::TrackInfo &info,
                           const std::shared_ptr<RemoteParticipant> &participant);
    void computeVideoViewVisibility(bool quick = false);
    void sendPendingTrackSettingsUpdateRequest();
    void onVideoViewBuild();
    void cancelPendingSend();
    void stopAdaptiveStream();

    std::weak_ptr<RemoteParticipant> _participant;
    bool _subscriptionAllowed = true;
    StreamState _streamState = StreamState::paused;
    bool _serverMuted = false;
    bool _adaptiveStreamActive = false;
    bool _visible = true;
    std::optional<VideoDimensions> _viewDimensions;
    std::optional<roomproto::UpdateTrackSettings> _lastSettings;
    kit::TimerPtr _visibilityTimer;
    std::function<void(roomproto::UpdateTrackSettings)> _debouncedSend;
    std::function<void()> _cancelPendingSend;
};

} // namespace roomwire
