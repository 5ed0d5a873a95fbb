#pragma once

#include "kit/task.h"
#include "platform/webrtc/engine.h"
#include "roomwire/src/support/events_listener.h"
#include "roomwire/src/track/track.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace webrtc {
class VideoView;
}

namespace roomwire {

enum class VideoViewFit { contain, cover };
// `automatic` is the mode the call screens name "auto".
enum class VideoViewMirrorMode { automatic, off, mirror };
enum class VideoRenderMode { automatic };

// Whether a view of `track` is drawn mirrored: never a screen share; a local camera in the
// automatic mode when it faces the user.
bool shouldMirror(const Track &track, VideoViewMirrorMode mode);

// The width / height the renderer's video is shown at, after rotation; 1.0 for an empty size.
double rendererAspectRatio(const webrtc::VideoRenderer &renderer);

// Draws one video track (the user's own camera or a remote participant's video). It makes one
// renderer with `webrtc::videoTrackRendererFactory`, keeps it across track changes and follows
// the track's stream. Until the renderer is ready it shows nothing; then a video view whose
// object name is the view registration's key. With fit `contain` the view is sized to the
// video's aspect ratio and centred.
class VideoTrackRenderer : public QWidget {
    Q_OBJECT
public:
    // `track` is a LocalVideoTrack or a RemoteVideoTrack.
    explicit VideoTrackRenderer(std::shared_ptr<Track> track,
                                VideoViewFit fit = VideoViewFit::contain,
                                VideoViewMirrorMode mirrorMode = VideoViewMirrorMode::automatic,
                                QWidget *parent = nullptr);
    ~VideoTrackRenderer() override;

    // Another track: the registration moves to it and the same renderer is attached again.
    void setTrack(std::shared_ptr<Track> track);
    void setFit(VideoViewFit fit);
    void setMirrorMode(VideoViewMirrorMode mode);

    const std::shared_ptr<Track> &track() const { return _track; }
    const webrtc::RendererPtr &renderer() const { return _renderer; }
    std::optional<double> aspectRatio() const { return _aspectRatio; }
    // The renderer is initialised and attached for the current track.
    bool isReady() const;
    // The video view, shown once ready; null before.
    webrtc::VideoView *videoView() const { return _view; }
    const ViewRegistrationPtr &viewRegistration() const { return _viewRegistration; }

    // Brings the view up to the current state.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static kit::Task<webrtc::RendererPtr> startRenderer(QPointer<VideoTrackRenderer> self);
    static kit::Task<> attach(QPointer<VideoTrackRenderer> self, std::uint64_t generation,
                              webrtc::RendererPtr renderer);
    static kit::Task<> runStart(QPointer<VideoTrackRenderer> self, std::uint64_t generation);
    static kit::Task<> releaseInBackground(webrtc::RendererPtr renderer, bool owned,
                                           kit::SharedFuture<> init);
    bool current(std::uint64_t generation, const webrtc::RendererPtr &renderer) const;
    void registerView();
    void unregisterView();
    void scheduleRenderer();
    void releaseRenderer();
    void layoutView();

    std::shared_ptr<Track> _track;
    VideoViewFit _fit;
    VideoViewMirrorMode _mirrorMode;
    webrtc::RendererPtr _renderer;
    bool _ownsRenderer = false;
    bool _disposed = false;
    std::uint64_t _generation = 0;
    std::optional<kit::SharedFuture<>> _pendingInit;
    // The renderer the last start ended with, and the generation it ran for.
    webrtc::RendererPtr _ready;
    std::uint64_t _readyGeneration = 0;
    std::optional<double> _aspectRatio;
    std::unique_ptr<EventsListener<TrackEvent>> _trackListener;
    ViewRegistrationPtr _viewRegistration;
    webrtc::VideoView *_view = nullptr;
    // The renderer the view draws; the view takes over its frame callback.
    webrtc::VideoRenderer *_viewBound = nullptr;
};

} // namespace roomwire
