/*
 * Shows a track through a chain of coroutines: a start makes or reuses the renderer, waits for its
 * initialisation and attaches it to the track's stream, then rebuild shows the view. A start
 * belongs to the generation it was launched in. Changing the track or destroying the widget raises
 * the counter, so a start that resumes later finds itself outdated and stops before attaching or
 * showing anything. The start coroutines are static and hold the widget through a QPointer, since
 * it may be gone after an await.
 */
#include "roomwire/src/widgets/video_track_renderer.h"

#include "kit/errors.h"
#include "platform/webrtc/video_view.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/local_video_track.h"
#include "roomwire/src/track/remote_tracks.h"
#include "roomwire/src/track/track_events.h"

#include <QMetaObject>

namespace roomwire {

namespace {

// Null for a null track as well as for one that keeps no view registrations; callers test the
// result.
VideoTrackViews *viewsOf(const std::shared_ptr<Track> &track) {
    return dynamic_cast<VideoTrackViews *>(track.get());
}

// Errors are logged and swallowed so that a failed detach does not keep the caller from disposing
// the renderer.
void clearSource(webrtc::VideoRenderer &renderer) {
    try {
        renderer.setSource(nullptr);
    } catch (...) {
        logger().warning("Got error detaching renderer: " + kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

// Owning the listener keeps it alive in the coroutine until its disposal ends, even when the
// widget is already destroyed.
kit::Task<> disposeListener(std::unique_ptr<EventsListener<TrackEvent>> listener) {
    kit::Task<bool> disposed = listener->dispose();
    co_await std::move(disposed);
}

} // namespace

bool shouldMirror(const Track &track, VideoViewMirrorMode mode) {
    // Tested before the mode, so even a forced `mirror` leaves shared text readable.
    if (track.source() == TrackSource::screenShareVideo) return false;
    if (mode == VideoViewMirrorMode::mirror) return true;
    if (mode == VideoViewMirrorMode::off) return false;
    const auto *local = dynamic_cast<const LocalVideoTrack *>(&track);
    if (!local) return false;
    // What the running device reports wins over the requested options: a facingMode of
    // "environment" gives false even if the front camera was asked for.
    if (const auto &media = local->mediaStreamTrack()) {
        const auto settings = media->settings();
        if (settings.is_object() && settings.contains("facingMode"))
            return settings["facingMode"] == "user";
    }
    // Reached when there is no media track or it reports no facingMode. The options stay in a
    // local because get_if returns a pointer into them.
    const auto options = local->currentOptions();
    const auto *camera = std::get_if<CameraCaptureOptions>(&options);
    return camera && camera->cameraPosition == CameraPosition::front;
}

double rendererAspectRatio(const webrtc::VideoRenderer &renderer) {
    const double w = renderer.videoWidth();
    const double h = renderer.videoHeight();
    if (w == 0 || h == 0) return 1.0;
    const int rotation = renderer.rotation();
    // A quarter turn swaps the sides: 1280x720 at 90 degrees is shown at 720/1280 = 0.5625, at 0
    // or 180 degrees at about 1.78.
    return rotation == 90 || rotation == 270 ? h / w : w / h;
}

VideoTrackRenderer::VideoTrackRenderer(std::shared_ptr<Track> track, VideoViewFit fit,
                                       VideoViewMirrorMode mirrorMode, QWidget *parent)
    : QWidget(parent), _track(std::move(track)), _fit(fit), _mirrorMode(mirrorMode) {
    registerView();
    scheduleRenderer();
}

VideoTrackRenderer::~VideoTrackRenderer() {
    // The flag and the counter change first, so callbacks and suspended starts see an outdated
    // widget while the rest is torn down.
    _disposed = true;
    ++_generation;
    unregisterView();
    // A destructor cannot await, so the disposal goes on in a launched task that owns the
    // listener.
    if (_trackListener) kit::launch(disposeListener(std::move(_trackListener)), "view listener");
    releaseRenderer();
}

void VideoTrackRenderer::registerView() {
    if (auto *views = viewsOf(_track)) _viewRegistration = views->addViewRegistration();
}

void VideoTrackRenderer::unregisterView() {
    if (auto *views = viewsOf(_track); views && _viewRegistration)
        views->removeViewRegistration(_viewRegistration);
    // Cleared in either case, so a repeated call does not remove the same registration twice.
    _viewRegistration.reset();
}

void VideoTrackRenderer::setTrack(std::shared_ptr<Track> track) {
    if (track == _track) return;
    // Raised before the new start is launched, which takes the new number. From here isReady is
    // false, and the rebuild below hides the old picture unless the new start has already
    // finished.
    ++_generation;
    // Has to run while `_track` is still the old track, because the registration is removed from
    // whatever `_track` holds.
    unregisterView();
    _track = std::move(track);
    registerView();
    scheduleRenderer();
    rebuild();
}

void VideoTrackRenderer::setFit(VideoViewFit fit) {
    _fit = fit;
    rebuild();
}

void VideoTrackRenderer::setMirrorMode(VideoViewMirrorMode mode) {
    _mirrorMode = mode;
    rebuild();
}

bool VideoTrackRenderer::current(std::uint64_t generation, const webrtc::RendererPtr &r) const {
    // The generation catches a changed track, the pointer comparison a renderer that was released.
    return !_disposed && _generation == generation && _renderer == r;
}

bool VideoTrackRenderer::isReady() const {
    // The leading null test matters: before the first start `_ready` and `_renderer` are both null
    // and would compare equal.
    return _ready && _ready == _renderer && _readyGeneration == _generation && !_disposed;
}

void VideoTrackRenderer::scheduleRenderer() {
    kit::launch(runStart(QPointer<VideoTrackRenderer>(this), _generation), "video renderer start");
}

kit::Task<> VideoTrackRenderer::runStart(QPointer<VideoTrackRenderer> self,
                                         std::uint64_t generation) {
    kit::Task<webrtc::RendererPtr> started = startRenderer(self);
    auto renderer = co_await std::move(started);
    if (!self || !renderer || !self->current(generation, renderer)) co_return;
    self->_ready = renderer;
    self->_readyGeneration = generation;
    self->rebuild();
}

kit::Task<webrtc::RendererPtr>
VideoTrackRenderer::startRenderer(QPointer<VideoTrackRenderer> self) {
    const auto generation = self->_generation;
    // Only the first start makes a renderer. It is stored before the await below, so a start for
    // another track that overlaps finds it and does not make a second one.
    if (!self->_renderer) {
        if (!webrtc::videoTrackRendererFactory)
            throw kit::StateError("no video renderer factory is installed");
        auto made = webrtc::videoTrackRendererFactory();
        self->_renderer = made;
        self->_ownsRenderer = true;
        // Shared because overlapping starts and a release may all wait for this one
        // initialisation.
        self->_pendingInit = kit::SharedFuture<>(made->initialize());
    }
    auto renderer = self->_renderer;
    if (self->_pendingInit) {
        // A copy, since another start or the release can reset the member while this one is
        // suspended.
        auto init = *self->_pendingInit;
        co_await init;
        if (!self) co_return webrtc::RendererPtr();
        // Clearing it lets later starts skip the wait and lets the release detach at once.
        if (self->_renderer == renderer) self->_pendingInit.reset();
    }
    if (!self->current(generation, renderer)) co_return webrtc::RendererPtr();
    kit::Task<> attached = attach(self, generation, renderer);
    co_await std::move(attached);
    if (!self || !self->current(generation, renderer)) co_return webrtc::RendererPtr();
    co_return renderer;
}

kit::Task<> VideoTrackRenderer::attach(QPointer<VideoTrackRenderer> self, std::uint64_t generation,
                                       webrtc::RendererPtr renderer) {
    if (self->_trackListener) {
        // Moved out before the await, so an overlapping attach finds no listener and cannot
        // dispose this one twice.
        auto previous = std::move(self->_trackListener);
        kit::Task<bool> disposed = previous->dispose();
        co_await std::move(disposed);
    }
    // Checked again after the await; from here to the end nothing suspends, so source, listener
    // and resize callback are set for the same generation.
    if (!self || !self->current(generation, renderer)) co_return;
    renderer->setSource(self->_track->mediaStream());

    auto listener = self->_track->createListener();
    // Weak, because the resize callback is stored in the renderer itself and a shared pointer
    // there would keep it alive forever.
    std::weak_ptr<webrtc::VideoRenderer> weakRenderer = renderer;
    listener->on<TrackStreamUpdatedEvent>(
        [self, generation, weakRenderer](const TrackStreamUpdatedEvent &e) {
            auto r = weakRenderer.lock();
            if (self && r && self->current(generation, r)) r->setSource(e.stream);
        });
    // New camera options can change the facing side, and rebuild works out the mirroring again.
    listener->on<LocalTrackOptionsUpdatedEvent>(
        [self, generation](const LocalTrackOptionsUpdatedEvent &) {
            if (self && !self->_disposed && self->_generation == generation) self->rebuild();
        });
    self->_trackListener = std::move(listener);
    renderer->onResize = [self, generation, weakRenderer] {
        auto r = weakRenderer.lock();
        if (!self || !r || !self->current(generation, r)) return;
        self->_aspectRatio = rendererAspectRatio(*r);
        self->rebuild();
    };
}

void VideoTrackRenderer::releaseRenderer() {
    auto renderer = std::move(_renderer);
    const bool owned = std::exchange(_ownsRenderer, false);
    auto init = std::move(_pendingInit);
    _renderer = nullptr;
    // Moving from an optional leaves it engaged, so it needs the explicit reset.
    _pendingInit.reset();
    _ready = nullptr;
    if (!renderer) return;
    // Cut before the source is cleared, so a resize caused by the detach no longer reaches the
    // widget.
    renderer->onResize = nullptr;
    // The view is a child widget, deleted by the QWidget destructor that runs after this one, so
    // the pointer is still good here.
    if (_view) {
        _view->setRenderer(nullptr);
        _viewBound = nullptr;
    }
    if (!init) {
        clearSource(*renderer);
        if (owned) kit::launch(renderer->dispose(), "video renderer dispose");
        return;
    }
    // Initialisation may still be running, so detaching and disposing wait for it in a task that
    // holds the renderer but not the widget.
    kit::launch(releaseInBackground(renderer, owned, *init), "video renderer release");
}

kit::Task<> VideoTrackRenderer::releaseInBackground(webrtc::RendererPtr renderer, bool owned,
                                                    kit::SharedFuture<> init) {
    // A failed initialisation is logged here and an owned renderer is still disposed below.
    try {
        co_await init;
        clearSource(*renderer);
    } catch (...) {
        logger().warning("Got error detaching renderer: " + kit::describe(std::current_exception()),
                         std::current_exception());
    }
    if (!owned) co_return;
    kit::Task<> disposed = renderer->dispose();
    co_await std::move(disposed);
}

void VideoTrackRenderer::rebuild() {
    if (_disposed) return;
    if (!isReady()) {
        // Hidden and not deleted, so the same view returns when the next track is ready.
        if (_view) _view->hide();
        return;
    }
    if (!_view) _view = new webrtc::VideoView(this);
    // Bound only when the renderer differs, so repeated rebuilds leave the frame callback alone.
    if (_viewBound != _renderer.get()) {
        _view->setRenderer(_renderer);
        _viewBound = _renderer.get();
    }
    _view->setObjectName(_viewRegistration ? QString::fromStdString(_viewRegistration->key)
                                           : QString());
    _view->setFit(_fit == VideoViewFit::cover ? webrtc::VideoView::Fit::cover
                                              : webrtc::VideoView::Fit::contain);
    _view->setMirror(shouldMirror(*_track, _mirrorMode));
    layoutView();
    _view->show();
    // After the frame: the adaptive stream measures the view once it is laid out.
    QPointer<VideoTrackRenderer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The state may have changed while the call was queued, so it is tested again.
            if (!self || !self->isReady()) return;
            auto *remote = dynamic_cast<RemoteVideoTrack *>(self->_track.get());
            if (remote && remote->onVideoViewBuild) remote->onVideoViewBuild();
        },
        Qt::QueuedConnection);
}

void VideoTrackRenderer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutView();
}

void VideoTrackRenderer::layoutView() {
    if (!_view) return;
    // Without a ratio, as before the first resize report, the view fills the widget just as with
    // `cover`.
    if (_fit == VideoViewFit::cover || !_aspectRatio || *_aspectRatio <= 0) {
        _view->setGeometry(rect());
        return;
    }
    const double ar = *_aspectRatio;
    const double maxW = width();
    const double maxH = height();
    QSizeF box;
    // With ratio 1.5, an 800x400 widget is too wide and gives a 600x400 box at x = 100; a 300x400
    // one gives 300x200 at y = 100. A height of 0 takes the first branch before the division.
    if (maxH <= 0 || maxW / maxH > ar)
        box = QSizeF(maxH * ar, maxH);
    else
        box = QSizeF(maxW, maxW / ar);
    const QSize size(qRound(box.width()), qRound(box.height()));
    _view->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

} // namespace roomwire
