#pragma once

#include "kit/clock.h"
#include "platform/webrtc/engine.h"
#include "roomwire/src/proto/model_enums.pb.h"
#include "roomwire/src/support/disposable.h"
#include "roomwire/src/support/events_emittable.h"
#include "roomwire/src/support/events_listener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace roomwire {

enum class TrackSource { unknown, camera, microphone, screenShareVideo, screenShareAudio };

// "TrackSource.camera"
std::string toString(TrackSource source);

// The pixel density the adaptive stream assumes for a view: only the automatic one exists, and
// any two are equal.
struct AdaptiveStreamPixelDensity {
    bool operator==(const AdaptiveStreamPixelDensity &) const { return true; }
    std::string toString() const { return "AdaptiveStreamPixelDensity.auto"; }
};

// One on-screen view of a video track; `key` finds the view's widget.
struct VideoTrackViewRegistration {
    std::string key;
    AdaptiveStreamPixelDensity pixelDensity;
};
using ViewRegistrationPtr = std::shared_ptr<const VideoTrackViewRegistration>;

// The views that show one video track.
class VideoTrackViews {
public:
    ViewRegistrationPtr addViewRegistration();
    void removeViewRegistration(const ViewRegistrationPtr &registration);
    const std::vector<ViewRegistrationPtr> &viewRegistrations() const { return _views; }

private:
    std::vector<ViewRegistrationPtr> _views;
};

// The room client's wrapper of one media track. Every event on its own emitter is logged and
// turned into a change notification. Tracks live in shared pointers.
class Track : public DisposableChangeNotifier,
              public EventsEmittable<TrackEvent>,
              public std::enable_shared_from_this<Track> {
public:
    ~Track() override;

    roomproto::TrackType kind() const { return _kind; }
    TrackSource source() const { return _source; }
    const webrtc::StreamPtr &mediaStream() const { return _mediaStream; }
    const webrtc::TrackPtr &mediaStreamTrack() const { return _mediaStreamTrack; }
    bool isActive() const { return _started; }
    bool muted() const { return _muted; }
    // The media track's id: the client id of a publish request.
    std::string getCid() const;
    webrtc::SenderPtr sender() const;

    std::optional<std::string> sid;
    webrtc::TransceiverPtr transceiver;
    webrtc::ReceiverPtr receiver;

    virtual kit::Task<bool> start();
    virtual kit::Task<bool> stop();
    virtual kit::Task<> startCapture();
    virtual kit::Task<> stopCapture();
    // One statistics cycle; false ends the monitor.
    virtual kit::Task<bool> monitorStats() = 0;

    void enable();
    void disable();
    void updateMuted(bool muted, bool shouldNotify = true, bool shouldSendSignal = false);
    void updateMediaStreamAndTrack(webrtc::StreamPtr stream, webrtc::TrackPtr track);

    // Polls the statistics every 2 s while the track is started.
    void startMonitor();
    void stopMonitor();
    bool isMonitoring() const { return _statsTimer != nullptr; }

    std::string objectId() const;

protected:
    Track(roomproto::TrackType kind, TrackSource source, webrtc::StreamPtr stream,
          webrtc::TrackPtr track);
    bool emitterDisposed() const { return events()->isDisposed(); }

private:
    static kit::Task<> monitorTick(std::weak_ptr<Track> weak, std::uint64_t generation);

    roomproto::TrackType _kind;
    TrackSource _source;
    webrtc::StreamPtr _mediaStream;
    webrtc::TrackPtr _mediaStreamTrack;
    bool _started = false;
    bool _muted = false;
    kit::TimerPtr _statsTimer;
    std::uint64_t _timerGeneration = 0;
    bool _statsBusy = false;
    std::unique_ptr<EventsListener<TrackEvent>> _selfListener;
};

// Logs of the audio capture steps shared by audio tracks.
kit::Task<> audioTrackStartCapture();
kit::Task<> audioTrackStopCapture();

} // namespace roomwire
