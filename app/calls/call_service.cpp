/*
 * Steps a one-to-one call through its phases as signals arrive. An invite claims the idle service
 * and stores the call id and the sender; later signals must name that id and come from that peer
 * to change anything. Each signal is logged before it is judged, so ignored ones appear in the log
 * too.
 */
#include "app/calls/call_service.h"

#include "app/services.h"
#include "kit/clock.h"

#include <QDebug>

namespace sarn {

namespace {
constexpr std::size_t kLogLimit = 200;
} // namespace

CallService &CallService::I() { return Services::I().get<CallService>(); }

void CallService::write(std::string line) {
    // Printed first, because the next statement moves the text away.
    qDebug().noquote() << "call:" << QString::fromStdString(line);
    _log.push_back(std::move(line));
    // Trimmed after each push, so the log holds at most 200 lines; the 201st drops the oldest.
    if (_log.size() > kLogLimit) _log.erase(_log.begin());
}

void CallService::onSignal(const CallSignal &signal, const std::string &senderID,
                           std::int64_t sendTime) {
    const std::int64_t age = kit::Clock::I().now() - sendTime;
    write("signal op=" + signal.op + " id=" + signal.id + " from=" + senderID +
          " age=" + std::to_string(age) + "ms");
    // With no call the stored id is empty, and a signal with an empty id would otherwise match it.
    const bool current = !_callId.empty() && signal.id == _callId;
    if (signal.op == "invite") {
        // A second call while one is under way is not taken.
        if (_phase != CallPhase::idle) return;
        _phase = CallPhase::incoming;
        _callId = signal.id;
        _peer = senderID;
    } else if (signal.op == "accept") {
        // Only the called user accepts: anyone else who learnt the call id is ignored.
        if (current && _phase == CallPhase::outgoing && senderID == _peer)
            _phase = CallPhase::connecting;
    } else if (signal.op == "reject" || signal.op == "busy" || signal.op == "cancel" ||
               signal.op == "end") {
        if (!current || senderID != _peer) return;
        _phase = CallPhase::idle;
        _callId.clear();
        _peer.clear();
    }
}

#ifdef SARN_TEST_HOOKS
void CallService::setOutgoingForTest(std::string callId, std::string peer) {
    _phase = CallPhase::outgoing;
    _callId = std::move(callId);
    _peer = std::move(peer);
}
#endif

void CallService::onResumed() {
    write("resumed phase=" + toString(_phase) + " deferredUi=" + (_deferredUi ? "true" : "false") +
          " callId=" + _callId);
}

} // namespace sarn
