#pragma once

#include "roomwire/src/participant/participant.h"

#include <memory>
#include <string>
#include <vector>

namespace roomwire {

class RemoteTrackPublication;
class RemoteParticipant;

struct ParticipantCreationResult {
    std::shared_ptr<RemoteParticipant> participant;
    // The publications made while building it; no TrackPublishedEvent was emitted for them.
    std::vector<std::shared_ptr<RemoteTrackPublication>> newPublications;
};

// Another member of the room: its publications follow the server's track list, and the media
// tracks the subscriber connection receives are attached to them.
class RemoteParticipant : public Participant {
public:
    // How long a received track waits for its publication.
    static constexpr std::int64_t kPublicationWaitMs = 10'000;

    // For an info with identity and sid.
    static kit::Task<ParticipantCreationResult> createFromInfo(roomproto::ParticipantInfo info,
                                                               ParticipantRoom &room);

    std::string className() const override { return "RemoteParticipant"; }
    std::shared_ptr<RemoteTrackPublication> remotePublication(const std::string &sid) const;

    kit::Task<bool> updateFromInfo(roomproto::ParticipantInfo info) override;
    // Attaches a received track to its publication, waiting up to 10 s for the publication.
    // Throws TrackSubscriptionExceptionEvent when it does not come or its kind is not media.
    kit::Task<> addSubscribedMediaTrack(webrtc::TrackPtr mediaTrack, webrtc::StreamPtr stream,
                                        std::string trackSid, webrtc::ReceiverPtr receiver);
    kit::Task<> removePublishedTrack(std::string sid, bool notify = true);
    kit::Task<> removeAllPublishedTracks(bool notify);

    RemoteParticipant(ParticipantRoom &room, std::string identity, std::string name,
                      std::string sid);

private:
    std::shared_ptr<RemoteParticipant> self() {
        return std::static_pointer_cast<RemoteParticipant>(shared_from_this());
    }
    // Fails with UnexpectedStateException "Unknown track type" for a track neither audio nor
    // video; the publications made before it stay.
    std::vector<std::shared_ptr<RemoteTrackPublication>>
    addTracks(const google::protobuf::RepeatedPtrField<roomproto::TrackInfo> &infos);
    kit::Task<> updateTracks(roomproto::ParticipantInfo info);
};

} // namespace roomwire
