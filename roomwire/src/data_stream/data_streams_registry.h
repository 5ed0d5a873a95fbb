#pragma once

#include "roomwire/src/streamlib/stream_lib.h"

#include <memory>

namespace roomwire {

class Room;

// The room's answers to the library's questions about remote participants. `room` is only used
// while `alive` holds; once it expired the answers are empty.
class DataStreamsRegistry : public streamlib::RemoteParticipantRegistry {
public:
    DataStreamsRegistry(Room *room, std::weak_ptr<void> alive)
        : _room(room), _alive(std::move(alive)) {}

    std::vector<std::string> remoteIdentities() override;
    std::vector<streamlib::Capability> remoteCapabilities(const std::string &identity) override;
    // 0, 1 or 2; 0 for an unknown participant.
    int remoteClientProtocol(const std::string &identity) override;

private:
    Room *_room;
    std::weak_ptr<void> _alive;
};

} // namespace roomwire
