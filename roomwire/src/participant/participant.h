#pragma once

#include "roomwire/src/core/event_types.h"
#include "roomwire/src/participant/participant_room.h"
#include "roomwire/src/participant/participant_types.h"
#include "roomwire/src/proto/models.pb.h"
#include "roomwire/src/support/disposable.h"
#include "roomwire/src/support/events_emittable.h"
#include "roomwire/src/support/events_listener.h"
#include "roomwire/src/track/track.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace roomwire {

class TrackPublication;

// One member of a room as the server describes it: what the server says of it, what the room
// learns about it, and its track publications; every change becomes an event on its own emitter
// (and on the room's), and every event of its own emitter notifies its change listeners.
// Participants live in shared pointers; the room outlives them.
class Participant : public DisposableChangeNotifier,
                    public EventsEmittable<ParticipantEvent>,
                    public std::enable_shared_from_this<Participant> {
public:
    using Publications = std::vector<std::shared_ptr<TrackPublication>>;

    ~Participant() override;

    ParticipantRoom &room() const { return _room; }
    const std::string &sid() const { return _sid; }
    const std::string &identity() const { return _identity; }
    const std::string &name() const { return _name; }
    // The metadata of the latest accepted info; empty without one.
    std::string metadata() const;
    // In insertion order.
    const Publications &trackPublications() const { return _trackPublications; }
    double audioLevel = 0;
    bool isSpeaking() const { return _isSpeaking; }
    void setIsSpeaking(bool speaking);
    ConnectionQuality connectionQuality() const { return _connectionQuality; }
    void updateConnectionQuality(ConnectionQuality quality);
    const ParticipantPermissions &permissions() const { return _permissions; }
    // The previous rights when they differ, else none.
    std::optional<ParticipantPermissions> setPermissions(ParticipantPermissions permissions);
    const std::map<std::string, std::string> &attributes() const { return _attributes; }
    ParticipantState state() const { return _state; }
    const std::optional<roomproto::ParticipantInfo> &participantInfo() const {
        return _participantInfo;
    }

    // False when the info was older than the stored one (same sid, lower version).
    virtual kit::Task<bool> updateFromInfo(roomproto::ParticipantInfo info);
    void updateName(const std::string &name);

    void addTrackPublication(std::shared_ptr<TrackPublication> publication);
    std::shared_ptr<TrackPublication> getTrackPublicationBySid(const std::string &sid) const;
    std::shared_ptr<TrackPublication> getTrackPublicationBySource(TrackSource source) const;
    Publications audioTrackPublications() const;
    Publications videoTrackPublications() const;
    // The muted flag of the first audio publication; true without one.
    bool isMuted() const;
    std::vector<ClientCapability> capabilities() const;
    ClientProtocolVersion clientProtocol() const;

    virtual std::string className() const = 0;
    // "<class>(sid: <sid>, identity: <identity>)"
    std::string toString() const;
    bool operator==(const Participant &o) const { return _sid == o._sid; }

    // Emits on this participant's emitter, then on the room's.
    template <class E> void emitBoth(std::shared_ptr<const E> event) {
        events()->emit(std::shared_ptr<const ParticipantEvent>(event));
        _room.roomEvents()->emit(std::shared_ptr<const RoomEvent>(event));
    }

protected:
    Participant(ParticipantRoom &room, std::string identity, std::string name, std::string sid);
    // Takes the entry of `sid` out of the publications; null without one.
    std::shared_ptr<TrackPublication> takeTrackPublication(const std::string &sid);
    void clearTrackPublications() { _trackPublications.clear(); }
    // Weak guard for coroutines that may outlive the participant.
    std::weak_ptr<Participant> weakSelf() { return weak_from_this(); }
    // Whether the rights change is reported (the local participant's only).
    virtual bool reportsPermissionChanges() const { return false; }

private:
    void setAttributes(const std::map<std::string, std::string> &attributes);
    void setMetadata(const std::string &metadata);

    ParticipantRoom &_room;
    std::string _identity;
    std::string _name;
    std::string _sid;
    Publications _trackPublications;
    bool _isSpeaking = false;
    ConnectionQuality _connectionQuality = ConnectionQuality::unknown;
    ParticipantPermissions _permissions;
    std::map<std::string, std::string> _attributes;
    ParticipantState _state = ParticipantState::unknown;
    std::optional<roomproto::ParticipantInfo> _participantInfo;
    std::unique_ptr<EventsListener<ParticipantEvent>> _selfListener;
};

} // namespace roomwire
