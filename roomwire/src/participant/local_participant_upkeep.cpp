/*
 * Carries out the later work on tracks that are already published: it adds a sender for a second
 * codec, unpublishes, publishes again after a reconnection, and settles waiting signal requests.
 * Unpublishing has one path, as unpublishAllTracks and, through it, runDispose end up in
 * removePublishedTrack. Senders are changed first and engine.negotiate() follows, so that the new
 * offer covers the change. The public coroutines hold a shared pointer to the participant, which
 * keeps it alive while they wait.
 */
#include "roomwire/src/core/engine.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/safe_proto_text.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/publication/track_publication.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/track/local_audio_track.h"
#include "roomwire/src/track/local_video_track.h"
#include "roomwire/src/track/video_encodings.h"

#include <algorithm>
#include <cctype>

namespace roomwire {

namespace {

// False when the sender could not be removed (logged).
kit::Task<bool> removeSender(webrtc::PeerConnectionPtr pc, webrtc::SenderPtr sender,
                             std::string participantId) {
    // A failed removal is logged and reported as false instead of thrown, so the caller still
    // removes the other senders, sends the event and disposes the publication.
    try {
        kit::Task<> removing = pc->removeTrack(std::move(sender));
        co_await std::move(removing);
    } catch (...) {
        logger().warning("[" + participantId + "] rtc.removeTrack() did throw " +
                             kit::describe(std::current_exception()),
                         std::current_exception());
        co_return false;
    }
    co_return true;
}

// Makes codec names comparable whatever their case: "VP8" becomes "vp8". The characters go in as
// unsigned because std::tolower is undefined for negative values other than EOF.
std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

// Registers the codec in the track's simulcast state, creates a sender for it, announces that
// sender to the server and then negotiates. The first two checks throw before anything has been
// changed.
kit::Task<> LocalParticipant::publishAdditionalCodecForPublication(
    std::shared_ptr<LocalTrackPublication> publication, std::string backupCodec) {
    auto me = self();
    // The cast gives null for an audio track as well as for a publication without a track, so both
    // end in the exception below.
    auto track = std::dynamic_pointer_cast<LocalVideoTrack>(publication->track());
    if (!track) throw kit::Exception("multi-codec simulcast is supported only for video");
    if (!publication->backupVideoCodec) throw kit::Exception("backupCodec settings not specified");
    const std::string codec = lowerCase(backupCodec);
    if (codec == lowerCase(track->codec.value_or(""))) co_return;
    // Another codec than vp8 only causes a warning; the steps below go on with the codec the
    // server asked for.
    if (codec != "vp8")
        logger().warning("requested a different codec than specified as backup serverRequested: " +
                         backupCodec + ", backup: vp8");

    const std::vector<webrtc::RtpEncoding> encodings = computeTrackBackupEncodings(*track);
    // The reference is used only up to the first wait, since the entry it points to may be gone
    // afterwards.
    SimulcastTrackInfo &simulcast = track->addSimulcastTrack(codec, encodings);
    const VideoDimensions dimensions = track->captureDimensions();
    const std::vector<roomproto::VideoLayer> layers =
        computeVideoLayers(dimensions, encodings, isSVCCodec(codec));

    Engine &engine = room().engine();
    kit::Task<webrtc::SenderPtr> creating =
        engine.createSimulcastTransceiverSender(simulcast.mediaTrack, encodings, codec);
    webrtc::SenderPtr sender = co_await std::move(creating);
    // The track may have dropped its simulcast state meanwhile; look the entry up again.
    SimulcastTrackInfo *entry = track->simulcastCodec(codec);
    if (entry) entry->sender = sender;
    kit::Task<> degradation = track->applyDegradationPreference(sender);
    co_await std::move(degradation);

    roomproto::AddTrackRequest request;
    // The sender's id goes into the request and again into its codec entry, so both name the same
    // sender.
    request.set_cid(sender->senderId());
    request.set_name(track->source() == TrackSource::screenShareVideo ? "screenshare" : "camera");
    request.set_type(track->kind());
    request.set_source(trackSourceToProtocol(track->source()));
    request.set_muted(track->muted());
    for (const auto &layer : layers)
        *request.add_layers() = layer;
    roomproto::SimulcastCodec entryCodec;
    entryCodec.set_codec(codec);
    entryCodec.set_cid(sender->senderId());
    *request.add_simulcast_codecs() = entryCodec;
    request.set_sid(publication->sid());
    // Unknown dimensions are left out of the request. A negative one would turn into a huge number
    // in the unsigned cast.
    if (dimensions.width > 0 && dimensions.height > 0) {
        request.set_width(std::uint32_t(dimensions.width));
        request.set_height(std::uint32_t(dimensions.height));
    }
    kit::Task<roomproto::TrackInfo> adding = engine.addTrack(request);
    roomproto::TrackInfo info = co_await std::move(adding);
    // Negotiation starts only after the server has answered the add request; if addTrack fails,
    // the exception leaves before this point.
    engine.negotiate();
    logger().info("published backupCodec " + codec + " for track " + publication->sid() +
                  ", track info " + safeProtoText(info));
}

kit::Task<> LocalParticipant::removePublishedTrack(std::string sid) {
    auto me = self();
    logger().finer("Unpublish track sid: " + sid + ", notify: true");
    // The publication leaves the list before the first wait, so a second call for the same sid
    // meanwhile finds nothing and returns instead of stopping the track twice.
    auto publication = std::dynamic_pointer_cast<LocalTrackPublication>(takeTrackPublication(sid));
    if (!publication) {
        logger().warning("Publication not found " + sid);
        co_return;
    }
    // A publication without a track skips the sender work but is still announced as unpublished
    // and disposed.
    if (auto track = publication->localTrack()) {
        kit::Task<bool> stopping = track->stop();
        co_await std::move(stopping);
        Engine &engine = room().engine();
        const std::string id = objectId(*this);
        // Null when the engine has no publisher; there is then no connection to remove senders
        // from.
        webrtc::PeerConnectionPtr pc = engine.publisher() ? engine.publisher()->pc() : nullptr;
        bool negotiate = false;
        if (auto sender = track->sender(); sender && pc) {
            kit::Task<bool> removed = removeSender(pc, sender, id);
            co_await std::move(removed);
            negotiate = true;
        }
        if (auto video = std::dynamic_pointer_cast<LocalVideoTrack>(track)) {
            // The senders are copied out first because the loop below waits, and the track's
            // simulcast list could change during a wait and invalidate the iteration.
            std::vector<webrtc::SenderPtr> extra;
            for (const auto &codec : video->simulcastCodecs())
                if (codec.sender) extra.push_back(codec.sender);
            for (const auto &sender : extra) {
                if (pc) {
                    kit::Task<bool> removed = removeSender(pc, sender, id);
                    co_await std::move(removed);
                }
                negotiate = true;
            }
            // Must follow the removals, as the simulcast entries are where the extra senders were
            // found.
            video->clearSimulcastState();
        }
        // One negotiation covers all the senders removed above, and a participant already disposed
        // starts none.
        if (negotiate && !isDisposed()) engine.negotiate();
        track->onUnpublish();
    }
    // Sent before the dispose, so handlers receive a publication that has not been disposed yet.
    emitBoth(std::make_shared<const LocalTrackUnpublishedEvent>(me, publication));
    kit::Task<bool> disposed = publication->dispose();
    co_await std::move(disposed);
}

kit::Task<> LocalParticipant::unpublishAllTracks() {
    auto me = self();
    // The sids are copied because removePublishedTrack erases from the list of publications, which
    // would break a loop running over that list itself.
    std::vector<std::string> sids;
    for (const auto &p : trackPublications())
        sids.push_back(p->sid());
    for (const auto &sid : sids) {
        kit::Task<> removing = removePublishedTrack(sid);
        co_await std::move(removing);
    }
}

kit::Task<> LocalParticipant::rePublishAllTracks() {
    auto me = self();
    // This copy keeps the old publications alive once the list is cleared, and it fixes the order
    // of publishing.
    std::vector<PublicationPtr> previous = localPublications();
    // The old publication objects are dropped, not disposed: disposing them would dispose the
    // tracks that are published again.
    clearTrackPublications();
    for (std::size_t i = 0; i < previous.size(); ++i) {
        const PublicationPtr &old = previous[i];
        std::exception_ptr error;
        try {
            auto track = old->localTrack();
            if (auto audio = std::dynamic_pointer_cast<LocalAudioTrack>(track)) {
                kit::Task<PublicationPtr> publishing = publishAudioTrack(audio);
                co_await std::move(publishing);
            } else if (auto video = std::dynamic_pointer_cast<LocalVideoTrack>(track)) {
                // Drops the extra codec entries of the earlier publication, so the track starts
                // its new one without their senders.
                video->clearSimulcastState();
                kit::Task<PublicationPtr> publishing = publishVideoTrack(video);
                co_await std::move(publishing);
            }
        } catch (...) {
            error = std::current_exception();
        }
        // With publications A, B and C and a failure on B, i is 1: A keeps its new publication, B
        // and C return with their old ones, and the exception goes on to the caller.
        if (error) {
            // The tracks not published again stay reachable through their old publications,
            // so that unpublishing or disposing the participant still releases their devices.
            for (std::size_t j = i; j < previous.size(); ++j)
                addTrackPublication(previous[j]);
            std::rethrow_exception(error);
        }
        // The replaced publication must no longer turn the track's mute changes into events
        // and mute requests under its stale sid.
        kit::Task<> detaching = old->detachTrackListener();
        co_await std::move(detaching);
    }
}

std::vector<roomproto::TrackPublishedResponse> LocalParticipant::publishedTracksInfo() const {
    std::vector<roomproto::TrackPublishedResponse> out;
    for (const auto &p : localPublications())
        out.push_back(p->toPBTrackPublishedResponse());
    return out;
}

void LocalParticipant::sendTrackSubscriptionPermissions() {
    SignalClient &signal = room().engine().signalClient();
    // Without a connected signal client the call returns without sending; the permissions stay in
    // the field for a later call.
    if (signal.connectionState() != ConnectionState::connected) return;
    signal.sendUpdateSubscriptionPermissions(_trackPermissions);
}

void LocalParticipant::handleSignalRequestResponse(const roomproto::RequestResponse &response) {
    auto it = _pendingSignalRequests.find(int(response.request_id()));
    if (it == _pendingSignalRequests.end()) return;
    // The copy keeps the waiter alive after the erase. Erasing before completing means a repeated
    // response with the same id finds no entry.
    auto waiter = it->second;
    _pendingSignalRequests.erase(it);
    // A waiter may be completed only once, so one already settled elsewhere is left alone.
    if (waiter->isCompleted()) return;
    if (response.reason() == roomproto::RequestResponse::OK) {
        waiter->complete();
        return;
    }
    waiter->completeError(UnexpectedStateException(
        "Signal request failed: " + roomproto::RequestResponse::Reason_Name(response.reason()) +
        " - " + response.message()));
}

kit::Task<> LocalParticipant::runDispose() {
    // The map is emptied into a local one first, so code woken by a completion cannot alter the
    // map being walked. The clear is needed because a moved-from map has no guaranteed content.
    auto pending = std::move(_pendingSignalRequests);
    _pendingSignalRequests.clear();
    for (auto &[id, waiter] : pending)
        if (!waiter->isCompleted())
            waiter->completeError(UnexpectedStateException("Participant disposed"));
    // Runs after the waiters have failed, so none of them is held up while the tracks are stopped
    // one by one.
    kit::Task<> unpublishing = unpublishAllTracks();
    co_await std::move(unpublishing);
}

} // namespace roomwire
