#pragma once

#include "kit/task.h"
#include "roomwire/src/data_stream/data_stream_types.h"
#include "roomwire/src/participant/participant.h"
#include "roomwire/src/proto/signal_messages.pb.h"
#include "roomwire/src/support/serial_runner.h"
#include "roomwire/src/track/video_parameters.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace roomwire {

class TextStreamWriter;

class LocalTrackPublication;
class LocalAudioTrack;
class LocalVideoTrack;

// The own member of the room: publishes the microphone, camera and screen share, switches them
// on and off, and keeps the server in line with them across reconnections. Publishing and
// toggling run one at a time.
class LocalParticipant : public Participant {
public:
    using PublicationPtr = std::shared_ptr<LocalTrackPublication>;

    // Builds it from the join answer's participant and registers its dispose step.
    static kit::Task<std::shared_ptr<LocalParticipant>>
    createFromInfo(roomproto::ParticipantInfo info, ParticipantRoom &room);

    std::string className() const override { return "LocalParticipant"; }
    std::vector<PublicationPtr> localPublications() const;

    // The info update, then the server's mute flags are brought back to the local ones.
    kit::Task<bool> updateFromInfo(roomproto::ParticipantInfo info) override;

    kit::Task<PublicationPtr> setMicrophoneEnabled(bool enabled);
    kit::Task<PublicationPtr> setCameraEnabled(bool enabled);
    kit::Task<PublicationPtr> setScreenShareEnabled(bool enabled);
    // The publication concerned, or null.
    kit::Task<PublicationPtr> setSourceEnabled(TrackSource source, bool enabled);
    kit::Task<PublicationPtr> publishAudioTrack(std::shared_ptr<LocalAudioTrack> track);
    kit::Task<PublicationPtr> publishVideoTrack(std::shared_ptr<LocalVideoTrack> track);

    kit::Task<> removePublishedTrack(std::string sid);
    kit::Task<> unpublishAllTracks();
    // Opens an outgoing text stream through the room's data streams; fails with
    // UnexpectedConnectionState "Engine disconnected" when the room has none.
    kit::Task<std::shared_ptr<TextStreamWriter>> streamText(StreamTextOptions options);
    // After a full reconnection: publishes every track again, in order. A failure ends it and
    // is passed on; the publications not published again stay, so their tracks stay reachable.
    kit::Task<> rePublishAllTracks();
    std::vector<roomproto::TrackPublishedResponse> publishedTracksInfo() const;
    void sendTrackSubscriptionPermissions();
    void handleSignalRequestResponse(const roomproto::RequestResponse &response);
    // The server asked for `backupCodec` of a video publication: an extra sender for it, added
    // to the server's track of the same sid. Nothing when the track already sends that codec.
    kit::Task<>
    publishAdditionalCodecForPublication(std::shared_ptr<LocalTrackPublication> publication,
                                         std::string backupCodec);

    LocalParticipant(ParticipantRoom &room, std::string identity, std::string name,
                     std::string sid);

protected:
    bool reportsPermissionChanges() const override { return true; }

private:
    std::shared_ptr<LocalParticipant> self() {
        return std::static_pointer_cast<LocalParticipant>(shared_from_this());
    }
    kit::Task<PublicationPtr> runSourceEnabled(TrackSource source, bool enabled);
    kit::Task<PublicationPtr> _publishAudioTrack(std::shared_ptr<LocalAudioTrack> track);
    kit::Task<PublicationPtr> _publishVideoTrack(std::shared_ptr<LocalVideoTrack> track);
    kit::Task<roomproto::TrackInfo> publishAudioSteps(std::shared_ptr<LocalAudioTrack> track,
                                                      roomproto::AddTrackRequest request);
    kit::Task<> addVideoTransceiver(std::shared_ptr<LocalVideoTrack> track, std::string codec,
                                    VideoPublishOptions options,
                                    std::vector<webrtc::RtpEncoding> encodings);
    void reconcileMuteState(const roomproto::ParticipantInfo &info);
    kit::Task<> runDispose();

    SerialRunner<PublicationPtr> _runner;
    // Waiters of signal requests by request id; nothing registers one yet.
    std::map<int, std::shared_ptr<kit::Completer<>>> _pendingSignalRequests;
    bool _allParticipantsAllowed = true;
    std::vector<roomproto::TrackPermission> _trackPermissions;
};

} // namespace roomwire
