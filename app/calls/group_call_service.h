#pragma once

#include "app/calls/call_messages.h"

#include <cstdint>
#include <string>

namespace sarn {

// The group call service: receives group-call signals and keeps the incoming group call.
class GroupCallService {
public:
    // A start signal older than this is not rung.
    static constexpr std::int64_t kMaxRingAgeMs = 50'000;

    static GroupCallService &I();

    // A signal from `senderID`, carried by a message of the group `groupID` (empty for a
    // one-to-one message); `sendTime` in milliseconds since the epoch. Only a group message of
    // the group the signal names is acted on. Never fails.
    void onSignal(const GroupCallSignal &signal, const std::string &senderID,
                  const std::string &groupID, std::int64_t sendTime);

    GroupPhase phase() const { return _phase; }
    const std::string &groupID() const { return _group; }
    const std::string &callId() const { return _callId; }
    const std::string &starterID() const { return _starter; }

private:
    GroupPhase _phase = GroupPhase::idle;
    std::string _group;
    std::string _callId;
    std::string _starter;
};

} // namespace sarn
