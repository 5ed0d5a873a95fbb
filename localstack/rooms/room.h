#pragma once

// One room of the room server: its participants, their published tracks, who forwards what to
// whom, speakers, data packets and departures. Signalling and media are reached through
// interfaces, so the room's rules run without sockets or media pipelines.

#include "kit/clock.h"
#include "localstack/common/room_token.h"
#include "localstack/rooms/participant_media.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace localstack::rooms {

// A participant's signalling connection, as the room uses it.
class SignalLink {
public:
    virtual ~SignalLink() = default;
    virtual void send(const roomproto::SignalResponse &response) = 0;
    // Ends the connection from the server's side, after what was sent.
    virtual void close() = 0;
};

struct RoomLimits {
    int maxParticipants = 8;
    // A participant whose signalling connection is lost stays this long for a resume.
    std::int64_t departureGraceMs = 5'000;
    // An empty room closes after this long.
    std::int64_t emptyGraceMs = 10'000;
    std::size_t maxDataPacketBytes = 64 * 1024;
    std::size_t maxTracksPerParticipant = 4;
    std::int64_t speakerIntervalMs = 300;
    // Seconds, handed to clients in the join response.
    int pingIntervalS = 5;
    int pingTimeoutS = 15;
};

struct JoinRefusal {
    int status = 0;
    std::string message;
};

class Room {
public:
    Room(std::string name, RoomLimits limits, MediaFactory media);
    ~Room();
    Room(const Room &) = delete;
    Room &operator=(const Room &) = delete;

    const std::string &name() const { return _name; }
    const std::string &sid() const { return _sid; }
    const RoomLimits &limits() const { return _limits; }
    bool empty() const { return _participants.empty(); }
    std::size_t participantCount() const { return _participants.size(); }

    // Whether the token's holder may join now (grant, room size); the refusal when not.
    std::optional<JoinRefusal> admits(const RoomClaims &claims) const;
    // Adds the token's holder and sends it the join response; a participant of the same identity
    // already here is replaced (its connection, if still open, is told so and closed). Gives the
    // new participant's sid, or the refusal.
    std::variant<std::string, JoinRefusal> join(const RoomClaims &claims, SignalLink *link);
    // Puts a participant back on a new connection within its grace; false when it is gone.
    bool resume(const std::string &sid, const std::string &identity, SignalLink *link);
    // A request from the participant's connection.
    void handle(const std::string &sid, const roomproto::SignalRequest &request);
    // The participant's connection ended without a leave: it departs after the grace unless it
    // resumes.
    void connectionLost(const std::string &sid, SignalLink *link);
    // Ends every participant's part (server shutting down).
    void closeAll(roomproto::DisconnectReason reason);

    // Called when the room has been empty for the grace.
    std::function<void()> onEmpty;

    // For tests and logs.
    std::vector<std::string> identities() const;
    std::optional<roomproto::ParticipantInfo> infoOf(const std::string &identity) const;

private:
    struct Track {
        roomproto::TrackInfo info;
        std::string cid;
        std::string mid;
        bool mediaArrived = false;
        double level = 0;
    };
    struct Participant {
        std::string sid;
        RoomClaims claims;
        std::int64_t joinedAtMs = 0;
        std::uint32_t version = 0;
        std::string metadata;
        std::map<std::string, std::string> attributes;
        SignalLink *link = nullptr;
        kit::TimerPtr departure;
        std::vector<Track> tracks;
        // Sections of the last offer: mid -> a=msid track id.
        std::vector<std::pair<std::string, std::string>> sections;
        // Sections whose media has arrived, announced as tracks or not yet.
        std::set<std::string> arrivedMids;
        std::unique_ptr<ParticipantMedia> media;
    };

    Participant *bySid(const std::string &sid);
    Participant *byIdentity(const std::string &identity);
    roomproto::ParticipantInfo info(const Participant &p,
                                    roomproto::ParticipantInfo::State state) const;
    roomproto::Room roomInfo() const;
    void send(Participant &p, const roomproto::SignalResponse &r);
    void broadcastUpdate(const Participant &about, roomproto::ParticipantInfo::State state);
    void requestResponse(Participant &p, std::uint32_t requestId,
                         roomproto::RequestResponse::Reason reason, const std::string &message);

    void addTrack(Participant &p, const roomproto::AddTrackRequest &r);
    void mute(Participant &p, const roomproto::MuteTrackRequest &r);
    void updateMetadata(Participant &p, const roomproto::UpdateParticipantMetadata &r);
    void trackSettings(Participant &p, const roomproto::UpdateTrackSettings &r);
    void subscription(Participant &p, const roomproto::UpdateSubscription &r);
    void sectionsChanged(const std::string &sid,
                         std::vector<std::pair<std::string, std::string>> sections);
    void mediaArrived(const std::string &sid, const std::string &mid);
    void data(const std::string &sid, const QByteArray &bytes, bool reliable);
    void audioLevel(const std::string &sid, const std::string &mid, double level);
    void mediaFailed(const std::string &sid, const std::string &why);
    void unpublish(Participant &p, const std::string &trackSid);
    void startForwarding(Participant &to, Participant &from, const Track &t);
    void depart(const std::string &sid, roomproto::DisconnectReason reason, bool tellIt);
    void reportSpeakers();
    void checkEmpty();

    std::string _name;
    std::string _sid;
    RoomLimits _limits;
    MediaFactory _mediaFactory;
    std::int64_t _createdMs = 0;
    std::vector<std::unique_ptr<Participant>> _participants;
    kit::TimerPtr _emptyTimer;
    kit::TimerPtr _speakerTimer;
    std::vector<std::string> _lastSpeakers;
    std::shared_ptr<Room *> _alive;
};

// A random id with a prefix ("PA_", "TR_", "RM_").
std::string newSid(const char *prefix);

} // namespace localstack::rooms
