/*
 * Publishes and controls the local participant's audio and video tracks and sends the server the
 * local mute state where the two differ. Calls that switch a source or publish a track go through
 * _runner to the coroutines that do the work. A source without a publication gets a new track; an
 * existing one is unmuted, muted or, for screen share, removed. Publishing announces the track
 * with engine.addTrack, creates a transceiver, negotiates, records the publication and emits an
 * event. With a known list of enabled codecs the announcement and the transceiver work overlap;
 * otherwise the server's answer comes first and may change the video codec.
 */
#include "roomwire/src/participant/local_participant.h"

#include "roomwire/src/core/engine.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/safe_proto_text.h"
#include "roomwire/src/publication/track_publication.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/local_audio_track.h"
#include "roomwire/src/track/local_video_track.h"
#include "roomwire/src/track/video_encodings.h"

#include <algorithm>
#include <cctype>

namespace roomwire {

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF, which a plain char can hold for non-ASCII bytes.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Builds one group per encoding for the log and leaves out optional fields that are not set. Two
// active encodings with rids q and h, the first capped at 150000, give [{rid: q, active: true,
// maxBitrate: 150000}, {rid: h, active: true}].
std::string encodingsText(const std::vector<webrtc::RtpEncoding> &encodings) {
    std::string out;
    for (const auto &e : encodings) {
        out += (out.empty() ? "{" : ", {");
        out += "rid: " + e.rid.value_or("") + ", active: " + (e.active ? "true" : "false");
        if (e.maxBitrate) out += ", maxBitrate: " + std::to_string(*e.maxBitrate);
        if (e.maxFramerate) out += ", maxFramerate: " + std::to_string(*e.maxFramerate);
        if (e.scaleResolutionDownBy)
            out += ", scaleResolutionDownBy: " + std::to_string(*e.scaleResolutionDownBy);
        if (e.scalabilityMode) out += ", scalabilityMode: " + *e.scalabilityMode;
        out += "}";
    }
    return "[" + out + "]";
}

// Awaits `task` and keeps its failure instead of throwing, so that a second concurrent step is
// awaited too before either error is passed on.
struct Settled {
    // Null when the awaited task succeeded.
    std::exception_ptr error;
};

// The value goes into the caller's optional, which has to outlive this task. On failure only error
// is set and nothing is stored, so a caller must test error before it reads the value.
template <class T> kit::Task<Settled> settle(kit::Task<T> task, std::optional<T> *into) {
    Settled out;
    try {
        T value = co_await std::move(task);
        into->emplace(std::move(value));
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

// The counterpart for tasks that yield nothing: error alone tells the outcome.
kit::Task<Settled> settleVoid(kit::Task<> task) {
    Settled out;
    try {
        co_await std::move(task);
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

// The enabled publish codecs when known and not empty.
const std::vector<roomproto::Codec> *enabledCodecs(Engine &engine) {
    // No copy is made: the pointer leads to the list that enabledPublishCodecs returned. The
    // publish code either tests it for null or finishes reading it before its next co_await.
    const auto &codecs = engine.enabledPublishCodecs();
    return codecs && !codecs->empty() ? &*codecs : nullptr;
}

} // namespace

LocalParticipant::LocalParticipant(ParticipantRoom &room, std::string identity, std::string name,
                                   std::string sid)
    : Participant(room, std::move(identity), std::move(name), std::move(sid)) {}

kit::Task<std::shared_ptr<LocalParticipant>>
LocalParticipant::createFromInfo(roomproto::ParticipantInfo info, ParticipantRoom &room) {
    auto participant =
        std::make_shared<LocalParticipant>(room, info.identity(), info.name(), info.sid());
    // Awaited before the participant is returned, so callers receive it after its first update has
    // finished. Whether the update was applied is not reported to them.
    kit::Task<bool> updating = participant->updateFromInfo(info);
    co_await std::move(updating);
    // A raw pointer, because a shared one kept in the participant's own dispose function would
    // make it own itself and keep it alive.
    LocalParticipant *raw = participant.get();
    participant->addDisposeFunc([raw] { return raw->runDispose(); });
    co_return participant;
}

std::vector<LocalParticipant::PublicationPtr> LocalParticipant::localPublications() const {
    std::vector<PublicationPtr> out;
    for (const auto &p : trackPublications())
        if (auto local = std::dynamic_pointer_cast<LocalTrackPublication>(p)) out.push_back(local);
    return out;
}

kit::Task<bool> LocalParticipant::updateFromInfo(roomproto::ParticipantInfo info) {
    // The participant can go away during the wait, so the weak reference is checked before
    // reconcileMuteState touches any member. The result is a local value and can be returned
    // either way.
    auto weak = weakSelf();
    kit::Task<bool> base = Participant::updateFromInfo(info);
    const bool applied = co_await std::move(base);
    if (applied && !weak.expired()) reconcileMuteState(info);
    co_return applied;
}

// The local mute state wins: where the flags differ, the local value is sent to the server and not
// taken from it. If info says a track is unmuted while its publication is muted, sendMuteTrack
// gets true. Tracks without a publication here are skipped.
void LocalParticipant::reconcileMuteState(const roomproto::ParticipantInfo &info) {
    for (const auto &trackInfo : info.tracks()) {
        auto publication = getTrackPublicationBySid(trackInfo.sid());
        if (!publication || publication->muted() == trackInfo.muted()) continue;
        const bool muted = publication->muted();
        logger().fine("updating server mute state after reconcile, track: " + trackInfo.sid() +
                      ", muted: " + (muted ? "true" : "false"));
        // Caught per track, so that one failed send does not keep the remaining tracks from being
        // reconciled.
        try {
            room().engine().signalClient().sendMuteTrack(trackInfo.sid(), muted);
        } catch (...) {
            logger().warning("Failed to update server mute state after reconcile: " +
                                 kit::describe(std::current_exception()),
                             std::current_exception());
        }
    }
}

kit::Task<LocalParticipant::PublicationPtr> LocalParticipant::setMicrophoneEnabled(bool enabled) {
    return setSourceEnabled(TrackSource::microphone, enabled);
}

kit::Task<LocalParticipant::PublicationPtr> LocalParticipant::setCameraEnabled(bool enabled) {
    return setSourceEnabled(TrackSource::camera, enabled);
}

kit::Task<LocalParticipant::PublicationPtr> LocalParticipant::setScreenShareEnabled(bool enabled) {
    return setSourceEnabled(TrackSource::screenShareVideo, enabled);
}

kit::Task<LocalParticipant::PublicationPtr> LocalParticipant::setSourceEnabled(TrackSource source,
                                                                               bool enabled) {
    // Held in this frame and in the lambda, so the participant and its _runner outlive the wait
    // below.
    auto me = self();
    kit::Task<PublicationPtr> running =
        _runner.run([me, source, enabled] { return me->runSourceEnabled(source, enabled); });
    PublicationPtr result = co_await std::move(running);
    co_return result;
}

// Already runs inside _runner, so it calls _publishVideoTrack and _publishAudioTrack directly; the
// public versions would enter the runner a second time.
kit::Task<LocalParticipant::PublicationPtr> LocalParticipant::runSourceEnabled(TrackSource source,
                                                                               bool enabled) {
    auto me = self();
    logger().fine("setSourceEnabled(source: " + roomwire::toString(source) +
                  ", enabled: " + (enabled ? "true" : "false") + ")");
    auto publication =
        std::dynamic_pointer_cast<LocalTrackPublication>(getTrackPublicationBySource(source));
    if (!publication) {
        // Disabling a source that has no publication creates nothing and yields a null pointer,
        // which callers have to expect.
        if (!enabled) co_return PublicationPtr{};
        RoomTrackDefaults &defaults = room().trackDefaults();
        // The room's default capture options are read only here, when a track is created. Changing
        // them later has no effect through this method on a source that already has a publication.
        switch (source) {
        case TrackSource::camera: {
            kit::Task<std::shared_ptr<LocalVideoTrack>> creating =
                LocalVideoTrack::createCameraTrack(room().rtc(),
                                                   defaults.defaultCameraCaptureOptions);
            auto track = co_await std::move(creating);
            kit::Task<PublicationPtr> publishing = _publishVideoTrack(track);
            PublicationPtr published = co_await std::move(publishing);
            co_return published;
        }
        case TrackSource::microphone: {
            kit::Task<std::shared_ptr<LocalAudioTrack>> creating =
                LocalAudioTrack::create(room().rtc(), defaults.defaultAudioCaptureOptions);
            auto track = co_await std::move(creating);
            kit::Task<PublicationPtr> publishing = _publishAudioTrack(track);
            PublicationPtr published = co_await std::move(publishing);
            co_return published;
        }
        case TrackSource::screenShareVideo: {
            kit::Task<std::shared_ptr<LocalVideoTrack>> creating =
                LocalVideoTrack::createScreenShareTrack(room().rtc(),
                                                        defaults.defaultScreenShareCaptureOptions);
            auto track = co_await std::move(creating);
            kit::Task<PublicationPtr> publishing = _publishVideoTrack(track);
            PublicationPtr published = co_await std::move(publishing);
            co_return published;
        }
        // Other sources, such as screenShareAudio, cannot be started through this method and also
        // yield a null pointer.
        default:
            co_return PublicationPtr{};
        }
    }
    if (enabled) {
        kit::Task<> unmuting = publication->unmute();
        co_await std::move(unmuting);
    } else if (source == TrackSource::screenShareVideo) {
        // Screen share is taken down and not just muted, together with its audio if that is
        // published. The local pointer still holds the publication, so the caller gets back the
        // one that was removed.
        kit::Task<> removing = removePublishedTrack(publication->sid());
        co_await std::move(removing);
        if (auto audio = getTrackPublicationBySource(TrackSource::screenShareAudio)) {
            kit::Task<> removingAudio = removePublishedTrack(audio->sid());
            co_await std::move(removingAudio);
        }
    } else {
        kit::Task<> muting = publication->mute();
        co_await std::move(muting);
    }
    co_return publication;
}

kit::Task<LocalParticipant::PublicationPtr>
LocalParticipant::publishAudioTrack(std::shared_ptr<LocalAudioTrack> track) {
    auto me = self();
    // The duplicate check is part of the work given to the runner, and an exception from it
    // reaches the caller through the await below.
    kit::Task<PublicationPtr> running =
        _runner.run([me, track] { return me->_publishAudioTrack(track); });
    PublicationPtr result = co_await std::move(running);
    co_return result;
}

kit::Task<LocalParticipant::PublicationPtr>
LocalParticipant::publishVideoTrack(std::shared_ptr<LocalVideoTrack> track) {
    auto me = self();
    kit::Task<PublicationPtr> running =
        _runner.run([me, track] { return me->_publishVideoTrack(track); });
    PublicationPtr result = co_await std::move(running);
    co_return result;
}

kit::Task<LocalParticipant::PublicationPtr>
LocalParticipant::_publishAudioTrack(std::shared_ptr<LocalAudioTrack> track) {
    auto me = self();
    // A track is a duplicate when a publication's track has the same cid; publications without a
    // track are passed over. The check stands before the try block, so refusing a duplicate does
    // not run the cleanup that could stop the track.
    for (const auto &p : audioTrackPublications())
        if (p->track() && p->track()->getCid() == track->getCid())
            throw TrackPublishException("track already exists");

    // Copied before the first wait: the dtx and red flags of the request and the options stored
    // after the publish steps come from this one copy, even if the track's options change in
    // between.
    const AudioPublishOptions options = track->publishOptions;
    // Remembered so that a failed publish stops only a track that was started here and leaves
    // running one that was active before the call.
    const bool wasStarted = track->isActive();
    std::exception_ptr error;
    PublicationPtr publication;
    try {
        kit::Task<bool> starting = track->start();
        co_await std::move(starting);

        roomproto::AddTrackRequest request;
        request.set_cid(track->getCid());
        request.set_name("microphone");
        request.set_type(track->kind());
        request.set_source(trackSourceToProtocol(track->source()));
        request.set_muted(track->muted());
        // The request carries these two options negated: dtx = true gives disable_dtx = false.
        request.set_disable_dtx(!options.dtx);
        request.set_disable_red(!options.red);
        request.set_encryption(roomproto::Encryption::NONE);

        kit::Task<roomproto::TrackInfo> steps = publishAudioSteps(track, std::move(request));
        roomproto::TrackInfo info = co_await std::move(steps);
        logger().fine("publishAudioTrack engine.addTrack response: " + safeProtoText(info));
        track->publishOptions = options;

        // The publication is added to the participant before the event goes out, so a listener is
        // told of it only once it is recorded.
        publication = LocalTrackPublication::create(info, me, track);
        addTrackPublication(publication);
        track->onPublish();
        emitBoth(std::make_shared<const LocalTrackPublishedEvent>(me, publication));
    } catch (...) {
        // Only stored here, because C++ does not allow co_await in a catch handler and the cleanup
        // below has to wait for stop.
        error = std::current_exception();
    }
    if (!error) co_return publication;
    if (!wasStarted) {
        // A failure to stop is logged and dropped, so the caller still gets the error that made
        // the publish fail.
        try {
            kit::Task<bool> stopping = track->stop();
            co_await std::move(stopping);
        } catch (...) {
            logger().warning("failed to stop audio track after publish failure: " +
                                 kit::describe(std::current_exception()),
                             std::current_exception());
        }
    }
    std::rethrow_exception(error);
}

kit::Task<roomproto::TrackInfo>
LocalParticipant::publishAudioSteps(std::shared_ptr<LocalAudioTrack> track,
                                    roomproto::AddTrackRequest request) {
    Engine &engine = room().engine();
    // Audio is sent as a single encoding, built from a bitrate of 48000 when the options give
    // none.
    const std::vector<webrtc::RtpEncoding> encodings = {
        audioEncodingToRtcRtpEncoding(track->publishOptions.encodingMaxBitrate.value_or(48000))};

    if (enabledCodecs(engine)) {
        // The signalling request and the peer-connection work run side by side; both must
        // succeed.
        std::optional<roomproto::TrackInfo> info;
        // The settle wrappers let both tasks finish before an error is thrown. That matters
        // because info lives in this frame and is written through a pointer. If both steps fail,
        // the addTrack error is the one reported.
        kit::Task<Settled> adding = settle(engine.addTrack(request), &info);
        // The lambda has no captures on purpose: it is a temporary that is gone after this
        // statement, and a coroutine would lose its captures with it. The track and the encodings
        // are parameters by value, which are kept in the coroutine's own frame.
        kit::Task<Settled> transceiving =
            settleVoid([](Engine &engine, std::shared_ptr<LocalAudioTrack> track,
                          std::vector<webrtc::RtpEncoding> encodings) -> kit::Task<> {
                kit::Task<webrtc::TransceiverPtr> creating = engine.createTransceiverRTCRtpSender(
                    track->mediaStreamTrack(), webrtc::MediaKind::audio, std::move(encodings));
                webrtc::TransceiverPtr transceiver = co_await std::move(creating);
                track->transceiver = transceiver;
                engine.negotiate();
            }(engine, track, encodings));
        const Settled added = co_await std::move(adding);
        const Settled transceived = co_await std::move(transceiving);
        if (added.error) std::rethrow_exception(added.error);
        if (transceived.error) std::rethrow_exception(transceived.error);
        // info holds a value here, because settle leaves it empty only when it sets error, and
        // that case was thrown above.
        co_return std::move(*info);
    }

    // Without a codec list the steps run one after the other, so a failed addTrack leaves no
    // transceiver behind.
    kit::Task<roomproto::TrackInfo> adding = engine.addTrack(std::move(request));
    roomproto::TrackInfo info = co_await std::move(adding);
    // Without a transceiver no audio reaches the server, so a missing publisher fails the publish
    // ("publisher is closed") instead of reporting a publication that carries nothing.
    kit::Task<webrtc::TransceiverPtr> creating = engine.createTransceiverRTCRtpSender(
        track->mediaStreamTrack(), webrtc::MediaKind::audio, encodings);
    webrtc::TransceiverPtr transceiver = co_await std::move(creating);
    track->transceiver = transceiver;
    engine.negotiate();
    co_return info;
}

kit::Task<LocalParticipant::PublicationPtr>
LocalParticipant::_publishVideoTrack(std::shared_ptr<LocalVideoTrack> track) {
    auto me = self();
    Engine &engine = room().engine();
    for (const auto &p : videoTrackPublications())
        if (p->track() && p->track()->getCid() == track->getCid())
            throw TrackPublishException("track already exists");

    // A working copy: the codec and scalability mode chosen below are set in it and reach the
    // track only after the announcement and the transceiver work have succeeded.
    VideoPublishOptions options = track->publishOptions;
    std::string codec = lower(options.videoCodec);

    // The wanted codec is kept only if the list holds it as a video type. Option VP9 becomes vp9;
    // the entry video/VP9 becomes video/vp9, loses the six characters of its prefix and matches.
    // In the fallback front() is valid, since enabledCodecs returns null for an empty list.
    if (const auto *enabled = enabledCodecs(engine)) {
        bool found = false;
        for (const auto &c : *enabled) {
            const std::string mime = lower(c.mime());
            if (mime.rfind("video/", 0) != 0) continue;
            const std::string name = mime.substr(6);
            if (isVideoCodec(name) && name == codec) found = true;
        }
        if (!found) codec = mimeTypeToVideoCodecString(enabled->front().mime());
    }
    options.videoCodec = codec;

    const bool isScreenShare = track->source() == TrackSource::screenShareVideo;
    if (isSVCCodec(codec)) {
        // This reaches beyond the track: it changes the room's track defaults, and nothing in this
        // method sets them back.
        room().trackDefaults().dynacast = true;
        // Outside screen share a mode set by the caller is kept and L3T3_KEY only fills the gap.
        // For screen share L1T3 replaces even the caller's mode.
        if (!options.scalabilityMode) options.scalabilityMode = "L3T3_KEY";
        if (isScreenShare) options.scalabilityMode = "L1T3";
    }

    const VideoDimensions dimensions = track->captureDimensions();
    logger().fine("Compute encodings with resolution: " + dimensions.toString() +
                  ", options: " + options.toString());
    // What the engine cannot send (more layers, a scalability mode) is cut before anything is
    // announced, so the layers the server hears of are the ones that are sent.
    std::vector<webrtc::RtpEncoding> encodings = fitEncodingsToEngine(
        computeVideoEncodings(isScreenShare, dimensions, options, codec), engine.capabilities());
    logger().fine("Using encodings: " + encodingsText(encodings));

    // The chosen codec comes first and carries the track's cid; vp8 follows as backup unless it is
    // the choice itself. So vp9 gives the two entries vp9 and vp8, while vp8 gives one.
    auto simulcastCodecs = [&](const std::string &chosen) {
        std::vector<roomproto::SimulcastCodec> list;
        roomproto::SimulcastCodec main;
        main.set_codec(chosen);
        main.set_cid(track->getCid());
        list.push_back(main);
        if (chosen != "vp8") {
            roomproto::SimulcastCodec backup;
            backup.set_codec("vp8");
            backup.set_cid("");
            list.push_back(backup);
        }
        return list;
    };
    // Layers of one encoding only where the engine keeps its scalability mode: without it the
    // one encoding is one layer.
    const bool sendsSvc =
        isSVCCodec(codec) && !encodings.empty() && encodings.front().scalabilityMode.has_value();
    const std::vector<roomproto::VideoLayer> layers =
        computeVideoLayers(dimensions, encodings, sendsSvc);

    // Checked before the first request, so a closed engine fails the publish with nothing
    // announced and no transceiver created.
    if (engine.closed()) throw UnexpectedConnectionState("cannot publish track when not connected");

    roomproto::AddTrackRequest request;
    request.set_cid(track->getCid());
    request.set_name(isScreenShare ? "screenshare" : "camera");
    request.set_type(track->kind());
    request.set_source(trackSourceToProtocol(track->source()));
    request.set_muted(track->muted());
    request.set_encryption(roomproto::Encryption::NONE);
    // The size is sent only when both sides are positive; the unsigned casts would turn a negative
    // value into a very large one.
    if (dimensions.width > 0 && dimensions.height > 0) {
        request.set_width(std::uint32_t(dimensions.width));
        request.set_height(std::uint32_t(dimensions.height));
    }
    for (const auto &layer : layers)
        *request.add_layers() = layer;
    for (const auto &c : simulcastCodecs(codec))
        *request.add_simulcast_codecs() = c;
    logger().fine("Video layers: " + std::to_string(layers.size()) + " " + safeProtoText(request));

    roomproto::TrackInfo info;
    // With a known list the codec was settled above, so the transceiver needs nothing from the
    // server's answer and need not wait for it.
    if (enabledCodecs(engine)) {
        std::optional<roomproto::TrackInfo> answered;
        // As in publishAudioSteps, the optional belongs to this frame, so both tasks are awaited
        // before either error can unwind it.
        kit::Task<Settled> adding = settle(engine.addTrack(request), &answered);
        kit::Task<Settled> transceiving =
            settleVoid(addVideoTransceiver(track, codec, options, encodings));
        const Settled added = co_await std::move(adding);
        const Settled transceived = co_await std::move(transceiving);
        if (added.error) std::rethrow_exception(added.error);
        if (transceived.error) std::rethrow_exception(transceived.error);
        info = std::move(*answered);
    } else {
        // Here the answer has to come first, because it can name another codec, and the
        // transceiver is set up for one particular codec.
        kit::Task<roomproto::TrackInfo> adding = engine.addTrack(request);
        roomproto::TrackInfo answered = co_await std::move(adding);
        info = std::move(answered);
        // The first codec in the answer overrides the requested one. If vp9 was requested and that
        // entry maps to vp8, both codec and options.videoCodec become vp8; an answer without
        // codecs leaves the request's choice in place.
        if (info.codecs_size() > 0) {
            const std::string server = mimeTypeToVideoCodecString(info.codecs(0).mime_type());
            if (server != codec) {
                logger().fine("requested a different codec than specified by serverRequested: " +
                              codec + ", server: " + server);
                codec = server;
                options.videoCodec = server;
                // The encodings were computed for the requested codec, so they are computed again
                // for the new one and once more cut to what the engine can send.
                encodings = fitEncodingsToEngine(
                    computeVideoEncodings(isScreenShare, dimensions, options, codec),
                    engine.capabilities());
            }
        }
        logger().fine("publishVideoTrack publisher: " +
                      std::string(engine.publisher() ? "present" : "none"));
        kit::Task<> transceiving = addVideoTransceiver(track, codec, options, encodings);
        co_await std::move(transceiving);
    }

    logger().fine("publishVideoTrack engine.addTrack response: " + safeProtoText(info));
    // These are the options as settled above, so the track may now show another codec or
    // scalability mode than the caller set.
    track->publishOptions = options;
    // Unlike audio, which starts before it is announced, video starts only once the announcement
    // and the transceiver work are done. If starting fails, no publication is recorded and no
    // event is emitted.
    kit::Task<bool> starting = track->start();
    co_await std::move(starting);

    auto publication = LocalTrackPublication::create(info, me, track);
    // The event comes last, so listeners get a publication that is already recorded, has its
    // backup codec set and whose track has had its onPublish call.
    addTrackPublication(publication);
    publication->backupVideoCodec = BackupVideoCodec{true, "vp8", true};
    track->onPublish();
    emitBoth(std::make_shared<const LocalTrackPublishedEvent>(me, publication));
    co_return publication;
}

// Creates the sender and prepares it before negotiate is called at the very end, when codec
// preference, degradation preference and start bitrate are in place. The arguments are taken by
// value because the coroutine goes on using them after its waits.
kit::Task<> LocalParticipant::addVideoTransceiver(std::shared_ptr<LocalVideoTrack> track,
                                                  std::string codec, VideoPublishOptions options,
                                                  std::vector<webrtc::RtpEncoding> encodings) {
    auto me = self();
    Engine &engine = room().engine();
    kit::Task<webrtc::TransceiverPtr> creating = engine.createTransceiverRTCRtpSender(
        track->mediaStreamTrack(), webrtc::MediaKind::video, encodings);
    webrtc::TransceiverPtr transceiver = co_await std::move(creating);
    // Stored before the next waits, so the track already refers to its transceiver if setting the
    // codec or the degradation preference fails.
    track->transceiver = transceiver;
    track->codec = codec;
    kit::Task<> preferring = engine.setPreferredCodec(transceiver, webrtc::MediaKind::video, codec);
    co_await std::move(preferring);

    // Under load a camera gives up resolution to keep motion smooth, and a screen share gives up
    // frame rate to keep text readable; other sources use the balanced setting.
    std::string preference = "balanced";
    if (track->source() == TrackSource::camera) preference = "maintainFramerate";
    if (track->source() == TrackSource::screenShareVideo) preference = "maintainResolution";
    kit::Task<> degrading = track->setDegradationPreference(preference);
    co_await std::move(degrading);

    // The start bitrate is worked out only for a known video codec whose first encoding has a
    // maximum bitrate. It is divided by 1000 as an integer: 2500000 is passed on as 2500, and 1999
    // as 1.
    if (isVideoCodec(codec) && !encodings.empty() && encodings.front().maxBitrate) {
        const int startBitrate = computeStartTargetBitrate(codec, options, encodings);
        // A missing publisher or a result of zero or less just skips this setting; the publish
        // itself goes on.
        if (startBitrate > 0 && engine.publisher())
            engine.publisher()->setTrackBitrateInfo(
                TrackBitrateInfo{track->getCid(), codec, startBitrate / 1000,
                                 track->source() == TrackSource::screenShareVideo});
    }
    engine.negotiate();
}

} // namespace roomwire
