/*
 * Tracks how a remote track is viewed and tells the server which size, quality or pause it needs.
 * With adaptive stream on, updateTrack starts a periodic poll; computeVideoViewVisibility measures
 * the attached views, compares the resulting settings with _lastSettings, and sends a change at
 * once or through the debounce. Each send rebuilds the settings from current state. The
 * participant is held weakly, so without it settings are recorded but not sent. Changes of
 * permission and stream state are reported through the participant's events.
 */
#include "roomwire/src/publication/remote_track_publication.h"

#include "roomwire/src/core/engine.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/safe_proto_text.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/publication/debounce.h"
#include "roomwire/src/publication/video_view_measure.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/remote_tracks.h"

#include <algorithm>
#include <cmath>

namespace roomwire {

namespace {

double clampPixelRatio(double ratio) {
    // NaN, zero and negative ratios count as 1; larger values, infinity included, are capped at
    // kMaxPixelRatio.
    if (std::isnan(ratio) || !(ratio > 0)) return 1;
    return std::min(ratio, RemoteTrackPublication::kMaxPixelRatio);
}

bool sameSettings(const roomproto::UpdateTrackSettings &a,
                  const roomproto::UpdateTrackSettings &b) {
    // Generated messages have no operator==, so their serialized bytes are compared, which covers
    // every field.
    return a.SerializeAsString() == b.SerializeAsString();
}

} // namespace

VideoSettings resolveVideoSettings(std::optional<VideoDimensions> dimensions) {
    if (dimensions) return VideoSettings{dimensions, roomproto::HIGH};
    return VideoSettings{std::nullopt, roomproto::HIGH};
}

RemoteTrackPublication::RemoteTrackPublication(
    const roomproto::TrackInfo &info, const std::shared_ptr<RemoteParticipant> &participant)
    : TrackPublication(info, nullptr), _participant(participant) {
    logger().fine(
        [&] { return "RemoteTrackPublication.init track: null, info: " + safeProtoText(info); });
    // The pending send and the poll stop before the track is disposed, so neither fires while it
    // is going away.
    addDisposeFunc([this]() -> kit::Task<> {
        cancelPendingSend();
        _visibilityTimer.reset();
        kit::Task<> trackGone = disposeTrack();
        co_await std::move(trackGone);
    });
}

std::shared_ptr<RemoteTrackPublication>
RemoteTrackPublication::create(const roomproto::TrackInfo &info,
                               const std::shared_ptr<RemoteParticipant> &participant) {
    std::shared_ptr<RemoteTrackPublication> p(new RemoteTrackPublication(info, participant));
    std::weak_ptr<RemoteTrackPublication> weak = p;
    // Set up here and not in the constructor, because a weak pointer to the object exists only
    // once a shared_ptr owns it. The debounced argument is ignored: the send rebuilds the
    // settings, so changes made during the delay are included.
    p->_debouncedSend = createDebounceFunc<roomproto::UpdateTrackSettings>(
        [weak](roomproto::UpdateTrackSettings) {
            if (auto self = weak.lock()) self->sendPendingTrackSettingsUpdateRequest();
        },
        [weak](std::function<void()> cancel) {
            // Each debounced call hands over a new cancel function, and the latest replaces the
            // one before. The weak capture keeps the publication from owning itself through its
            // own member.
            if (auto self = weak.lock()) self->_cancelPendingSend = std::move(cancel);
        },
        kSettingsDebounceMs);
    p->init(info);
    return p;
}

std::shared_ptr<Participant> RemoteTrackPublication::participant() const {
    return _participant.lock();
}

TrackSubscriptionState RemoteTrackPublication::subscriptionState() const {
    // A missing permission outranks an attached track, so a publication can report notAllowed
    // while its track is still there.
    if (!_subscriptionAllowed) return TrackSubscriptionState::notAllowed;
    return subscribed() ? TrackSubscriptionState::subscribed : TrackSubscriptionState::unsubscribed;
}

void RemoteTrackPublication::updateFromInfo(const roomproto::TrackInfo &info) {
    logger().fine([&] {
        return "RemoteTrackPublication.updateFromInfo sid: " + info.sid() +
               " muted: " + (info.muted() ? "true" : "false");
    });
    TrackPublication::updateFromInfo(info);
    if (const auto &t = track()) t->updateMuted(info.muted(), true, false);
    // Remembered for a track attached later; updateTrack applies it to the new track.
    _serverMuted = info.muted();
}

void RemoteTrackPublication::cancelPendingSend() {
    // The member is emptied before the call, so a cancel function runs at most once and a repeated
    // cancel does nothing.
    if (_cancelPendingSend) std::exchange(_cancelPendingSend, nullptr)();
}

void RemoteTrackPublication::stopAdaptiveStream() {
    cancelPendingSend();
    _visibilityTimer.reset();
}

kit::Task<bool> RemoteTrackPublication::updateTrack(std::shared_ptr<Track> newTrack) {
    logger().fine([&] {
        return "RemoteTrackPublication.updateTrack track: " +
               (newTrack ? newTrack->objectId() : std::string("null"));
    });
    auto weak = std::weak_ptr<TrackPublication>(weak_from_this());
    kit::Task<bool> replacing = TrackPublication::updateTrack(newTrack);
    const bool replaced = co_await std::move(replacing);
    if (!replaced || weak.expired()) co_return false;

    // The poll, the pending send and the measured size belong to the previous track. Visible is
    // the starting value, so a track without measurements is not reported as disabled.
    stopAdaptiveStream();
    _viewDimensions.reset();
    _visible = true;

    auto owner = remoteParticipant();
    auto video = std::dynamic_pointer_cast<RemoteVideoTrack>(track());
    // Adaptive stream needs a living participant, a video track and the room option; otherwise the
    // flag is cleared and buildUpdateTrackSettings never sets `disabled`.
    if (owner && video && owner->room().roomOptions().adaptiveStream) {
        _adaptiveStreamActive = true;
        // Weak, so neither the timer nor the track's callback keeps the publication alive.
        std::weak_ptr<RemoteTrackPublication> self =
            std::static_pointer_cast<RemoteTrackPublication>(shared_from_this());
        _visibilityTimer = kit::Clock::I().periodic(kVisibilityPollMs, [self] {
            if (auto p = self.lock()) p->computeVideoViewVisibility(false);
        });
        video->onVideoViewBuild = [self] {
            if (auto p = self.lock()) p->onVideoViewBuild();
        };
        // The first measurement skips the debounce; the periodic ones go through it.
        computeVideoViewVisibility(true);
    } else {
        _adaptiveStreamActive = false;
    }
    if (const auto &t = track()) t->updateMuted(_serverMuted, false, false);
    co_return true;
}

void RemoteTrackPublication::onVideoViewBuild() {
    logger().finer("[Visibility] VideoView did build");
    // Matters only when the last settings paused the video: a newly built view with a size then
    // resumes it without waiting for the poll and the debounce.
    if (_lastSettings && _lastSettings->disabled()) {
        cancelPendingSend();
        computeVideoViewVisibility(true);
    }
}

// Width and height are maximised separately and rounded up. Views of 200.4 x 50 and 150 x 120 at
// ratio 1 give 201 x 120, a size that covers both although neither view has it.
void RemoteTrackPublication::computeVideoViewVisibility(bool quick) {
    auto video = std::dynamic_pointer_cast<RemoteVideoTrack>(track());
    if (!video) return;
    double maxWidth = 0;
    double maxHeight = 0;
    int sizes = 0;
    for (const auto &registration : video->viewRegistrations()) {
        const std::optional<VideoViewBox> box =
            videoViewMeasure ? videoViewMeasure(*registration) : std::nullopt;
        // The negated comparisons reject NaN as well as zero and negative sizes. A view that
        // cannot be measured is skipped, and with no usable view the track counts as hidden.
        if (!box || !(box->width > 0) || !(box->height > 0)) continue;
        const double ratio = clampPixelRatio(box->devicePixelRatio);
        maxWidth = std::max(maxWidth, box->width * ratio);
        maxHeight = std::max(maxHeight, box->height * ratio);
        ++sizes;
    }
    logger().finer([&] {
        return "[Visibility] " + sid() + " watching " + std::to_string(sizes) + " views...";
    });
    if (sizes > 0) {
        _viewDimensions = VideoDimensions{int(std::ceil(maxWidth)), int(std::ceil(maxHeight))};
        _visible = true;
    } else {
        _viewDimensions.reset();
        _visible = false;
    }

    roomproto::UpdateTrackSettings settings = buildUpdateTrackSettings();
    if (_lastSettings && sameSettings(*_lastSettings, settings)) return;
    // Stored before the debounce fires, so polls that find the same settings during the delay
    // return above and do not restart the timer.
    _lastSettings = settings;
    logger().fine(std::string("[Visibility] Change detected, quick: ") +
                  (quick ? "true" : "false"));
    if (quick)
        sendPendingTrackSettingsUpdateRequest();
    else
        _debouncedSend(std::move(settings));
}

roomproto::UpdateTrackSettings RemoteTrackPublication::buildUpdateTrackSettings() const {
    roomproto::UpdateTrackSettings settings;
    settings.add_track_sids(sid());
    settings.set_disabled(_adaptiveStreamActive && !_visible);
    if (kind() == roomproto::VIDEO) {
        // Size and quality are alternatives: a measured video sends width and height, an
        // unmeasured one sends HIGH, and an audio track sends neither.
        const VideoSettings video = resolveVideoSettings(_viewDimensions);
        if (video.dimensions) {
            settings.set_width(std::uint32_t(video.dimensions->width));
            settings.set_height(std::uint32_t(video.dimensions->height));
        } else {
            settings.set_quality(video.quality);
        }
    }
    return settings;
}

void RemoteTrackPublication::sendPendingTrackSettingsUpdateRequest() {
    roomproto::UpdateTrackSettings settings = buildUpdateTrackSettings();
    _lastSettings = settings;
    logger().fine([&] { return "[Visibility] Sending... " + safeProtoText(settings); });
    if (auto owner = remoteParticipant())
        owner->room().engine().signalClient().sendUpdateTrackSettings(settings);
}

void RemoteTrackPublication::emitTrackUpdate() {
    // This message carries the current state, so a delayed one would only repeat it. Unlike the
    // visibility check, it is sent even when nothing changed.
    cancelPendingSend();
    roomproto::UpdateTrackSettings settings = buildUpdateTrackSettings();
    _lastSettings = settings;
    if (auto owner = remoteParticipant())
        owner->room().engine().signalClient().sendUpdateTrackSettings(settings);
}

kit::Task<bool> RemoteTrackPublication::updateSubscriptionAllowed(bool allowed) {
    // A repeated value emits no event and returns false.
    if (allowed == _subscriptionAllowed) co_return false;
    _subscriptionAllowed = allowed;
    logger().fine(std::string("updateSubscriptionAllowed allowed: ") +
                  (allowed ? "true" : "false"));
    auto owner = remoteParticipant();
    auto self = std::static_pointer_cast<RemoteTrackPublication>(shared_from_this());
    if (owner)
        owner->events()->emit(
            TrackSubscriptionPermissionChangedEvent(owner, self, subscriptionState()));
    // The unsubscribed event goes out while track() still returns the track; updateTrack(nullptr)
    // then detaches it and stops the poll.
    if (!allowed && track()) {
        if (owner)
            owner->emitBoth(std::make_shared<const TrackUnsubscribedEvent>(owner, self, track()));
        kit::Task<bool> dropping = updateTrack(nullptr);
        co_await std::move(dropping);
    }
    co_return true;
}

void RemoteTrackPublication::updateStreamState(StreamState state) {
    // Repeated states are dropped, so listeners hear of changes only.
    if (state == _streamState) return;
    _streamState = state;
    if (auto owner = remoteParticipant())
        owner->events()->emit(TrackStreamStateUpdatedEvent(
            owner, std::static_pointer_cast<RemoteTrackPublication>(shared_from_this()), state));
}

} // namespace roomwire
