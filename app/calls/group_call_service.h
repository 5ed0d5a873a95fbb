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
    static void resetForTest();

    // `sendTime` in milliseconds since the epoch. Never fails.
    void onSignal(const GroupCallSignal &signal, std::int64_t sendTime);

    GroupPhase phase() const { return _phase; }
    const std::string &groupID() const { return _group; }
    const std::string &callId() const { return _callId; }

private:
    GroupPhase _phase = GroupPhase::idle;
    std::string _group;
    std::string _callId;
};

} // namespace sarn
