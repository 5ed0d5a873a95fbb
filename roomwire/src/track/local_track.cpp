/*
 * Captures the user's media, releases it on stop or mute, and captures it again on unmute or
 * restart. Options become a constraint map, the engine turns that into a stream, and a restart
 * swaps the new media track into the existing sender. Mute and unmute are built on the same
 * release and restart steps. A track can be destroyed during an await, so the longer coroutines
 * take a weak pointer first and test it before touching members again.
 */
#include "roomwire/src/track/local_track.h"

#include "kit/errors.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/audio_management.h"
#include "roomwire/src/track/track_events.h"

namespace roomwire {

namespace {

// Each constraint is its own one-key map in the "optional" list, and several keys repeat one
// switch: turning echoCancellation off sets four entries to false.
kit::Value audioConstraints(const AudioCaptureOptions &o) {
    const auto entry = [](const char *k, bool v) { return kit::Value{{k, v}}; };
    return {{"optional",
             {entry("echoCancellation", o.echoCancellation),
              entry("noiseSuppression", o.noiseSuppression),
              entry("autoGainControl", o.autoGainControl),
              // The isolation switch follows noise suppression.
              entry("voiceIsolation", o.noiseSuppression),
              entry("googDAEchoCancellation", o.echoCancellation),
              entry("googEchoCancellation", o.echoCancellation),
              entry("googEchoCancellation2", o.echoCancellation),
              entry("googNoiseSuppression", o.noiseSuppression),
              entry("googNoiseSuppression2", o.noiseSuppression),
              entry("googAutoGainControl", o.autoGainControl),
              entry("googHighpassFilter", o.highPassFilter),
              entry("googTypingNoiseDetection", o.typingNoiseDetection)}}};
}

} // namespace

LocalTrack::LocalTrack(roomproto::TrackType kind, TrackSource source, webrtc::StreamPtr stream,
                       webrtc::TrackPtr track, std::shared_ptr<webrtc::Engine> rtc)
    : Track(kind, source, std::move(stream), std::move(track)), _rtc(std::move(rtc)) {}

// Both kinds start as false and the held option type fills in its own. Microphone options give an
// audio map with video false; screen options give a video map with audio as a plain boolean.
kit::Value LocalTrack::constraintsFor(const LocalTrackOptions &options) {
    kit::Value audio = false;
    kit::Value video = false;
    if (auto *a = std::get_if<AudioCaptureOptions>(&options)) audio = audioConstraints(*a);
    if (auto *c = std::get_if<CameraCaptureOptions>(&options)) {
        video = c->params.toMediaConstraintsMap();
        video["facingMode"] = c->cameraPosition == CameraPosition::front ? "user" : "environment";
    }
    if (auto *s = std::get_if<ScreenShareCaptureOptions>(&options)) {
        audio = s->captureScreenAudio;
        video = s->params.toMediaConstraintsMap();
        // Without a maxFrameRate the key is still present, holding a null value.
        video["mandatory"] = {
            {"frameRate", s->maxFrameRate ? kit::Value(*s->maxFrameRate) : kit::Value()}};
    }
    return {{"audio", audio}, {"video", video}};
}

kit::Task<webrtc::StreamPtr> LocalTrack::createStream(std::shared_ptr<webrtc::Engine> rtc,
                                                      LocalTrackOptions options) {
    const auto constraints = constraintsFor(options);
    const bool screen = std::holds_alternative<ScreenShareCaptureOptions>(options);
    const bool wantsAudio = std::holds_alternative<AudioCaptureOptions>(options);
    // Access is checked before the capture, so a refusal throws while there is no stream to
    // release.
    if (wantsAudio && rwPlatformIsApple()) {
        kit::Task<> access = ensureMicrophoneAccessForCapture();
        co_await std::move(access);
    }
    webrtc::StreamPtr stream;
    if (screen) {
        kit::Task<webrtc::StreamPtr> capture = rtc->getDisplayMedia(constraints);
        stream = co_await std::move(capture);
    } else {
        kit::Task<webrtc::StreamPtr> capture = rtc->getUserMedia(constraints);
        stream = co_await std::move(capture);
    }
    // A screen capture is judged by its video track alone, so missing screen audio is not an error
    // even if it was requested.
    const bool missing =
        !stream || (wantsAudio ? stream->audioTracks().empty() : stream->videoTracks().empty());
    if (missing) {
        // The unusable stream is released before the throw, since the caller gets no handle to it.
        if (stream) {
            kit::Task<> released = stream->dispose();
            co_await std::move(released);
        }
        throw TrackCreateException(
            "Failed to create stream, at least 1 video or audio track should exist");
    }
    co_return stream;
}

kit::Task<bool> LocalTrack::stop() {
    kit::Task<bool> base = Track::stop();
    const bool stopped = co_await std::move(base);
    kit::Task<bool> released = disposeMediaTrack(stopped);
    const bool result = co_await std::move(released);
    co_return result;
}

kit::Task<bool> LocalTrack::disposeMediaTrack(bool stopped) {
    // Skips the work when the stop step reports false and the media is already released, as can
    // happen when a muted track is stopped.
    if (!stopped && _mediaTrackDisposed) co_return false;
    auto weak = weak_from_this();
    logger().fine("Stopping mediaStreamTrack...");
    // Errors from stopping the media track are logged, not passed on, so the stream below is still
    // released.
    try {
        // A track the stop step already ended is not stopped twice.
        if (mediaStreamTrack() && !mediaStreamTrack()->ended()) mediaStreamTrack()->stop();
    } catch (...) {
        logger().severe("MediaStreamTrack.stop() did throw " +
                            kit::describe(std::current_exception()),
                        std::current_exception());
    }
    try {
        if (auto stream = mediaStream()) {
            kit::Task<> disposed = stream->dispose();
            co_await std::move(disposed);
        }
    } catch (...) {
        logger().severe(kit::describe(std::current_exception()), std::current_exception());
    }
    // The media has been released even if the track is gone, so the result is true, but the flag
    // can no longer be written.
    if (weak.expired()) co_return true;
    _mediaTrackDisposed = true;
    co_return true;
}

// Not virtual, and it names Track::stop() explicitly, so mute and restart do not run a subclass's
// override of stop().
kit::Task<bool> LocalTrack::stopKeepingProcessor() {
    kit::Task<bool> base = Track::stop();
    const bool stopped = co_await std::move(base);
    kit::Task<bool> released = disposeMediaTrack(stopped);
    const bool result = co_await std::move(released);
    co_return result;
}

kit::Task<bool> LocalTrack::mute() {
    logger().fine(std::string("LocalTrack.mute() muted: ") + (muted() ? "true" : "false"));
    if (muted()) co_return false;
    auto weak = weak_from_this();
    disable();
    kit::Task<bool> released = stopKeepingProcessor();
    co_await std::move(released);
    if (weak.expired()) co_return false;
    // The muted state changes after the release has finished, so a second mute() during the wait
    // still sees the track as unmuted.
    updateMuted(true, true, true);
    co_return true;
}

kit::Task<bool> LocalTrack::unmute() {
    logger().fine(std::string("LocalTrack.unmute() muted: ") + (muted() ? "true" : "false"));
    if (!muted()) co_return false;
    auto weak = weak_from_this();
    // A failed restart throws from here with muted() still true, so unmute() can be tried again.
    // Enabling comes afterwards because the restart has replaced the media track.
    kit::Task<> restarted = restartTrack();
    co_await std::move(restarted);
    if (weak.expired()) co_return false;
    enable();
    updateMuted(false, true, true);
    co_return true;
}

kit::Task<> LocalTrack::restartTrack(std::optional<LocalTrackOptions> options) {
    if (!transceiver) throw TrackCreateException("could not restart track");
    const auto current = currentOptions();
    // Checked before anything is stopped: camera options given to a microphone track throw, and
    // the running capture and stored options stay as they were.
    if (options && options->index() != current.index())
        throw kit::ArgumentError("options must be a " + optionsKindName(current));
    if (options) setCurrentOptions(*options);
    // Read after the new options are stored, and kept as a copy, so the capture and the final
    // event agree even if the options change during the waits.
    const auto wanted = currentOptions();
    auto weak = weak_from_this();

    // The old media is released before the new capture begins. If that capture then fails, the
    // track is left without live media and the error reaches the caller.
    kit::Task<bool> released = stopKeepingProcessor();
    co_await std::move(released);
    if (weak.expired()) co_return;

    kit::Task<webrtc::StreamPtr> capture = createStream(_rtc, wanted);
    auto stream = co_await std::move(capture);
    if (weak.expired()) {
        // No track is left to own this new stream, so it is released here or the device would stay
        // in use.
        kit::launch(stream->dispose(), "release capture of a gone track");
        co_return;
    }
    const bool audio = std::holds_alternative<AudioCaptureOptions>(wanted);
    auto track = audio ? stream->audioTracks().front() : stream->videoTracks().front();
    // Marks the new media as unreleased; otherwise a later release could return early and leave
    // the device open.
    _mediaTrackDisposed = false;
    updateMediaStreamAndTrack(stream, track);

    if (auto s = sender()) {
        try {
            kit::Task<> replaced = s->replaceTrack(track);
            co_await std::move(replaced);
        } catch (...) {
            // A failed replacement is logged and the restart continues with the new local media.
            logger().severe("RTCRtpSender.replaceTrack() did throw " +
                                kit::describe(std::current_exception()),
                            std::current_exception());
        }
        if (weak.expired()) co_return;
        afterSenderReplaced(track);
    }

    // Started after the swap so that the start step works on the new media track. The event
    // follows last, once the options are in use.
    kit::Task<bool> started = start();
    co_await std::move(started);
    if (weak.expired()) co_return;
    events()->emit(LocalTrackOptionsUpdatedEvent(
        std::static_pointer_cast<LocalTrack>(shared_from_this()), wanted));
}

bool LocalTrack::onPublish() {
    // Returning false for a repeated publish lets the caller tell a real change from a duplicate;
    // onUnpublish() mirrors this.
    if (_published) return false;
    logger().fine(objectId() + ".publish()");
    _published = true;
    return true;
}

bool LocalTrack::onUnpublish() {
    if (!_published) return false;
    logger().fine(objectId() + ".unpublish()");
    _published = false;
    return true;
}

} // namespace roomwire
