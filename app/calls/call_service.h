#pragma once

#include "app/calls/call_messages.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace sarn {

// The one-to-one call service: receives call signals and keeps the state of the current call.
class CallService {
public:
    static CallService &I();

    // `sendTime` in milliseconds since the epoch. Never fails.
    void onSignal(const CallSignal &signal, const std::string &senderID, std::int64_t sendTime);
    void onResumed();

#ifdef SARN_TEST_HOOKS
    // An outgoing call to `peer`, as placing a call will leave it. Only tests call this.
    void setOutgoingForTest(std::string callId, std::string peer);
#endif

    CallPhase phase() const { return _phase; }
    const std::string &callId() const { return _callId; }
    const std::string &peerID() const { return _peer; }
    // The call log, oldest first.
    const std::vector<std::string> &log() const { return _log; }

private:
    void write(std::string line);

    CallPhase _phase = CallPhase::idle;
    std::string _callId;
    std::string _peer;
    bool _deferredUi = false;
    std::vector<std::string> _log;
};

} // namespace sarn
