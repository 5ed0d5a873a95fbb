/*
 * Runs the life of a media track and the bookkeeping of a video track's views. start() waits for
 * capture, marks the track as started and starts the statistics monitor; stop() undoes this in the
 * order monitor, capture, media track. Changes of mute state or media go out as events on the
 * track's own emitter, where the listener made in the constructor logs them and calls
 * notifyListeners(). Both waiting methods look at a weak pointer after the wait, because the track
 * can be destroyed meanwhile. Emitting uses shared_from_this(), so the track must already be owned
 * by a shared pointer.
 */
#include "roomwire/src/track/track.h"

#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/object_id.h"
#include "roomwire/src/track/track_events.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace roomwire {

namespace {
constexpr std::int64_t kStatsIntervalMs = 2000;
} // namespace

std::string toString(TrackSource source) {
    switch (source) {
    case TrackSource::camera:
        return "TrackSource.camera";
    case TrackSource::microphone:
        return "TrackSource.microphone";
    case TrackSource::screenShareVideo:
        return "TrackSource.screenShareVideo";
    case TrackSource::screenShareAudio:
        return "TrackSource.screenShareAudio";
    case TrackSource::unknown:
        break;
    }
    return "TrackSource.unknown";
}

ViewRegistrationPtr VideoTrackViews::addViewRegistration() {
    // The key is a fresh UUID, so two views of the same track can be told apart.
    auto r = std::make_shared<const VideoTrackViewRegistration>(VideoTrackViewRegistration{
        QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), {}});
    _views.push_back(r);
    return r;
}

void VideoTrackViews::removeViewRegistration(const ViewRegistrationPtr &registration) {
    // Compares the pointers, not the keys: the caller must hand back the pointer it got from
    // addViewRegistration(), and an unknown one removes nothing.
    std::erase(_views, registration);
}

Track::Track(roomproto::TrackType kind, TrackSource source, webrtc::StreamPtr stream,
             webrtc::TrackPtr track)
    : _kind(kind), _source(source), _mediaStream(std::move(stream)),
      _mediaStreamTrack(std::move(track)), _selfListener(createListener()) {
    // QPointer turns null when the track is destroyed, so a late event is dropped rather than
    // delivered to a dead object.
    QPointer<Track> self(this);
    _selfListener->listen([self](const TrackEvent &event) {
        if (!self) return;
        logger().finer(
            [&] { return "[TrackEvent] " + event.toString() + ", will notifyListeners()"; });
        self->notifyListeners();
    });
    // The order matters: stop() runs while listener and emitter still exist, then the listener
    // goes, and the emitter it listens to goes last.
    addDisposeFunc([this]() -> kit::Task<> {
        logger().fine(objectId() + " onDispose()");
        kit::Task<bool> stopped = stop();
        co_await std::move(stopped);
        kit::Task<bool> listenerGone = _selfListener->dispose();
        co_await std::move(listenerGone);
        kit::Task<bool> emitterGone = events()->dispose();
        co_await std::move(emitterGone);
    });
}

Track::~Track() = default;

std::string Track::objectId() const { return roomwire::objectId(*this); }

std::string Track::getCid() const { return _mediaStreamTrack ? _mediaStreamTrack->id() : ""; }

webrtc::SenderPtr Track::sender() const { return transceiver ? transceiver->sender() : nullptr; }

// True only when this call started the track; an already started track, or one destroyed during
// the wait, gives false. _started is set after the capture, so a capture that throws leaves the
// track unstarted and without a monitor.
kit::Task<bool> Track::start() {
    if (_started) co_return false;
    auto weak = weak_from_this();
    logger().fine(objectId() + ".start()");
    kit::Task<> capture = startCapture();
    co_await std::move(capture);
    // Nothing of the track may be touched once it has expired; `weak` itself lives in the
    // coroutine's frame and stays readable.
    if (weak.expired()) co_return false;
    _started = true;
    startMonitor();
    co_return true;
}

kit::Task<bool> Track::stop() {
    if (!_started) co_return false;
    auto weak = weak_from_this();
    stopMonitor();
    kit::Task<> capture = stopCapture();
    co_await std::move(capture);
    if (weak.expired()) co_return false;
    logger().fine(objectId() + ".stop()");
    if (_mediaStreamTrack) _mediaStreamTrack->stop();
    _started = false;
    co_return true;
}

kit::Task<> Track::startCapture() { co_return; }
kit::Task<> Track::stopCapture() { co_return; }

kit::Task<> audioTrackStartCapture() {
    logger().fine("AudioTrack.startCapture()");
    co_return;
}

kit::Task<> audioTrackStopCapture() {
    logger().fine("AudioTrack.stopCapture()");
    co_return;
}

// Has an effect only on a started track with a media track. An exception from the engine is logged
// and goes no further.
void Track::enable() {
    const std::string mediaId = _mediaStreamTrack ? roomwire::objectId(*_mediaStreamTrack) : "null";
    logger().fine(objectId() + ".enable() enabling " + mediaId + "...");
    if (!_started || !_mediaStreamTrack) return;
    try {
        _mediaStreamTrack->setEnabled(true);
    } catch (...) {
        logger().warning("[" + objectId() + "] set rtc.mediaStreamTrack.enabled did throw " +
                             kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

void Track::disable() {
    const std::string mediaId = _mediaStreamTrack ? roomwire::objectId(*_mediaStreamTrack) : "null";
    logger().fine(objectId() + ".disable() disabling " + mediaId + "...");
    if (!_started || !_mediaStreamTrack) return;
    try {
        _mediaStreamTrack->setEnabled(false);
    } catch (...) {
        logger().warning("[" + objectId() + "] set rtc.mediaStreamTrack.enabled did throw " +
                             kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

void Track::updateMuted(bool muted, bool shouldNotify, bool shouldSendSignal) {
    // Only a real change passes, so repeating the same state emits no second event.
    if (_muted == muted) return;
    _muted = muted;
    if (shouldNotify)
        events()->emit(InternalTrackMuteUpdatedEvent(shared_from_this(), muted, shouldSendSignal));
}

void Track::updateMediaStreamAndTrack(webrtc::StreamPtr stream, webrtc::TrackPtr track) {
    // Both members are replaced before the event goes out, so its handlers already read the new
    // media from the track.
    _mediaStream = std::move(stream);
    _mediaStreamTrack = std::move(track);
    events()->emit(TrackStreamUpdatedEvent(shared_from_this(), _mediaStream));
}

void Track::startMonitor() {
    if (_statsTimer) return;
    // A cycle of an earlier monitor may still be suspended with the mark set; without this reset
    // the new monitor's ticks would be skipped until it ended.
    _statsBusy = false;
    const auto generation = ++_timerGeneration;
    std::weak_ptr<Track> weak = weak_from_this();
    // The track owns the timer, so the callback holds the track weakly; a shared pointer here
    // would form a cycle and keep the track alive.
    _statsTimer = kit::Clock::I().periodic(kStatsIntervalMs, [weak, generation] {
        kit::launch(monitorTick(weak, generation), "track statistics");
    });
}

void Track::stopMonitor() {
    _statsTimer.reset();
    // Makes ticks already launched stale. Start, stop and start again gives generations 1, 2 and
    // 3, so a tick carrying 1 no longer matches.
    ++_timerGeneration;
}

kit::Task<> Track::monitorTick(std::weak_ptr<Track> weak, std::uint64_t generation) {
    // Holds the track alive until the cycle ends, across the wait below.
    auto self = weak.lock();
    // A tick is dropped, not queued, when the previous cycle is still running, so a slow cycle
    // does not pile up others behind it.
    if (!self || self->_statsBusy || !self->_statsTimer || self->_timerGeneration != generation)
        co_return;
    self->_statsBusy = true;
    bool keep = true;
    try {
        kit::Task<bool> cycle = self->monitorStats();
        keep = co_await std::move(cycle);
    } catch (...) {
        // Without this, one failed cycle would leave the mark set and block the later ticks of
        // this monitor.
        self->_statsBusy = false;
        throw;
    }
    // The generation is checked again because the monitor may have been restarted during the wait;
    // an old cycle's false must not end the new monitor.
    if (!keep && self->_statsTimer && self->_timerGeneration == generation) self->stopMonitor();
    self->_statsBusy = false;
}

} // namespace roomwire
