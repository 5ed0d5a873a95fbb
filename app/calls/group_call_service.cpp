/*
 * Starts ringing when a start signal invites the signed-in user, and stops when an end signal for
 * the same group arrives. A start is taken only while this service and the one-to-one service are
 * both idle, so the two never ring over each other here.
 */
#include "app/calls/group_call_service.h"

#include "app/services.h"
#include "app/calls/call_service.h"
#include "app/signed_in.h"
#include "kit/clock.h"

#include <algorithm>

namespace sarn {

GroupCallService &GroupCallService::I() { return Services::I().get<GroupCallService>(); }

void GroupCallService::onSignal(const GroupCallSignal &signal, const std::string &senderID,
                                const std::string &groupID, std::int64_t sendTime) {
    // A signal sent elsewhere (one-to-one, or into another group) could start or end the call of
    // a group its sender is no member of.
    if (groupID.empty() || signal.group != groupID || senderID.empty()) return;
    const auto &im = SignedIn::I();
    if (signal.op == "start") {
        // Without a signed-in user there is no id to look for among the invitees.
        if (!im.userID) return;
        const std::string me = im.userID->toStdString();
        const bool invited =
            std::find(signal.inv.begin(), signal.inv.end(), me) != signal.inv.end();
        const bool idle = _phase == GroupPhase::idle && CallService::I().phase() == CallPhase::idle;
        // The hook may be unset; that counts as being in the background, so nothing rings.
        const bool foreground = im.inForeground && im.inForeground();
        const std::int64_t age = kit::Clock::I().now() - sendTime;
        // An age of exactly 50,000 ms still rings; 50,001 does not.
        if (!invited || !idle || !foreground || age > kMaxRingAgeMs) return;
        _phase = GroupPhase::incoming;
        _group = signal.group;
        _callId = signal.id;
        _starter = senderID;
    } else if (signal.op == "end") {
        if (_phase == GroupPhase::incoming && signal.group == _group) {
            _phase = GroupPhase::idle;
            _group.clear();
            _callId.clear();
            _starter.clear();
        }
    }
}

} // namespace sarn
