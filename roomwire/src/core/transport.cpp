/*
 * Drives one peer connection through offer, answer and candidate exchange, and reads the connected
 * address from its statistics. negotiate() starts a timer that leads to createAndSendOffer(),
 * which edits the SDP, sets it locally and passes it to onOffer; setRemoteDescription() then
 * applies the reply, flushes queued candidates and sends a postponed offer. The flags
 * _renegotiate, _restartingIce and _answerInProgress tie these coroutines together, since calls
 * can interleave wherever one is suspended. The coroutines that go on using members after a wait
 * hold a weak pointer to the transport, to notice when it has gone.
 */
#include "roomwire/src/core/transport.h"

#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/object_id.h"

#include <cmath>
#include <map>

namespace roomwire {

namespace {

std::string errorText(const std::exception_ptr &e) { return kit::describe(e); }

} // namespace

kit::Task<std::shared_ptr<Transport>> Transport::create(webrtc::Engine &rtc,
                                                        ConnectOptions connectOptions,
                                                        RTCConfiguration configuration) {
    const kit::Value map = configuration.toMap();
    logger().info("[PCTransport] creating " + configurationText(map));
    kit::Task<webrtc::PeerConnectionPtr> creating =
        rtc.createPeerConnection(map, kit::Value::object());
    webrtc::PeerConnectionPtr pc = co_await std::move(creating);
    // Shared ownership is required: the coroutines call weak_from_this(), and on an object without
    // a shared_ptr that pointer counts as expired, so they would stop after their first wait.
    co_return std::make_shared<Transport>(std::move(pc), connectOptions);
}

Transport::Transport(webrtc::PeerConnectionPtr pc, ConnectOptions connectOptions)
    : _pc(std::move(pc)), _connectOptions(connectOptions) {
    // Closing the peer connection needs several waits, which a destructor cannot do, so the work
    // is registered here as a dispose function.
    addDisposeFunc([this] { return runDispose(); });
}

Transport::~Transport() = default;

std::string Transport::id() const { return "[" + objectId(*this) + "] "; }

// A running stopwatch gives the time so far, a stopped one a fixed value: started at 1000 and
// stopped at 1450, it gives 450 however late the offer is made. Without a stopwatch the time is
// unknown, not zero.
std::optional<std::int64_t> Transport::connectionSetupTimeForOffer() const {
    if (!_setupStopwatch) return std::nullopt;
    return _setupStopwatch->elapsedMs();
}

void Transport::setTrackBitrateInfo(TrackBitrateInfo info) {
    // The old entry goes first, so a track has one entry at most. The replacement lands at the
    // end, which matters because createAndSendOffer() takes the first track that matches a
    // section.
    std::erase_if(_trackBitrates, [&](const auto &t) { return t.trackId == info.trackId; });
    _trackBitrates.push_back(std::move(info));
}

void Transport::negotiate() {
    // Assigning _debounce replaces the timer of an earlier request, so a burst of calls ends in
    // one run. runDispose() resets the same member.
    _debounce = kit::Clock::I().oneShot(
        kNegotiateDebounceMs, [this] { kit::launch(negotiateReportingErrors(), "negotiate"); });
}

kit::Task<> Transport::negotiateReportingErrors() {
    // The coroutine frame holds a plain `this`, which does not keep the transport alive. After a
    // wait, members may be touched only once this pointer is known not to have expired.
    std::weak_ptr<Transport> weak = weak_from_this();
    std::exception_ptr error;
    try {
        kit::Task<> offering = createAndSendOffer();
        co_await std::move(offering);
    } catch (...) {
        error = std::current_exception();
    }
    // With the transport gone there is nobody to tell, as onNegotiationError is itself a member.
    // The failure is then dropped.
    if (!error || weak.expired()) co_return;
    logger().warning("negotiate() failed with error: " + errorText(error), error);
    if (onNegotiationError) onNegotiationError(error);
}

kit::Task<> Transport::createAndSendOffer(std::optional<RTCOfferOptions> options) {
    std::weak_ptr<Transport> weak = weak_from_this();
    if (isDisposed()) {
        logger().warning(id() + "createAndSendOffer() already disposed");
        co_return;
    }
    if (!onOffer) {
        logger().warning(id() + "onOffer is null");
        co_return;
    }
    const bool iceRestart = options && options->iceRestart;
    if (iceRestart) {
        logger().fine("restarting ICE");
        _restartingIce = true;
    }

    // With a local offer outstanding, an ordinary request is postponed through _renegotiate. An
    // ICE restart does not wait: it applies the current remote description again, and where that
    // is an answer the signalling state returns to stable, so a new offer can be made. With no
    // remote description yet, the restart is postponed too.
    if (_pc->signalingState() == webrtc::SignalingState::haveLocalOffer) {
        std::optional<webrtc::SessionDescription> current;
        if (iceRestart) {
            kit::Task<std::optional<webrtc::SessionDescription>> reading = getRemoteDescription();
            current = co_await std::move(reading);
            if (weak.expired()) co_return;
        }
        if (!current) {
            // The offer follows once the answer to the outstanding one has been applied.
            _renegotiate = true;
            co_return;
        }
        kit::Task<> reapplied = _pc->setRemoteDescription(*current);
        co_await std::move(reapplied);
        if (weak.expired()) co_return;
    }

    // Tests the member, not the option, so a restart requested through setRestartingIce() also
    // takes effect on an offer made without options.
    if (_restartingIce) {
        kit::Task<> restarted = _pc->restartIce();
        co_await std::move(restarted);
        if (weak.expired()) co_return;
    }

    logger().fine("starting to negotiate");
    kit::Task<webrtc::SessionDescription> creating =
        _pc->createOffer(iceRestart ? options->toMap() : kit::Value::object());
    webrtc::SessionDescription offer = co_await std::move(creating);
    if (weak.expired()) co_return;
    if (offer.sdp.find("goog-sped-v1") != std::string::npos)
        logger().fine("negotiate with sped (WARP)");

    kit::Value structure = parseSdp(offer.sdp);
    kit::Value &media = structure["media"];
    std::optional<std::int64_t> startBitrate;
    // The start bitrate is worked out for each offer until one carrying it has been accepted as
    // local description; after that, later offers leave it out.
    if (!_startBitrateApplied) {
        const auto setupTime = connectionSetupTimeForOffer();
        startBitrate = computeConnectionStartBitrate(media, _trackBitrates, setupTime);
        if (startBitrate) {
            std::string line = "start bitrate " + std::to_string(*startBitrate) + " kbps, set-up " +
                               (setupTime ? std::to_string(*setupTime) + " ms" : "unknown");
            if (_setupStopwatch && _setupStopwatch->isRunning()) line += ", still connecting";
            logger().info(line);
        }
    }
    bool appliedHere = false;
    for (auto &section : media) {
        if (section.value("type", std::string()) != "video") continue;
        ensureVideoDDExtensionForSVC(section);
        // The first track with a payload in this section decides, and the loop ends there even if
        // nothing was written. If track A has no payload here and track B gives 96, the start
        // bitrate is applied to 96; a payload of 0 leaves the section as it is.
        for (const auto &track : _trackBitrates) {
            const auto payload = findTrackCodecPayload(section, track.trackId, track.codec);
            if (!payload) continue;
            if (*payload > 0 && startBitrate) {
                applyVideoStartBitrate(section, *payload, *startBitrate);
                appliedHere = true;
            }
            break;
        }
    }
    const std::string munged = writeSdp(structure);

    // The exception is kept rather than converted in the handler, so that the expiry check comes
    // first: if the transport has gone, the coroutine ends quietly instead of throwing
    // NegotiationError.
    std::exception_ptr failure;
    try {
        kit::Task<> setting = setMungedSDP(offer, munged);
        co_await std::move(setting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (weak.expired()) co_return;
    if (failure) throw NegotiationError(errorText(failure));
    // setMungedSDP() puts the original text back when the edited one is refused. Comparing the
    // texts tells whether the bitrate really went in; if not, the next offer tries again.
    if (appliedHere && offer.sdp == munged) _startBitrateApplied = true;
    // Sent only after the local description is set, and with the SDP that was accepted, so both
    // ends work from the same text.
    onOffer(offer);
}

// Tries the edited SDP first and falls back to the engine's own. `offer` is changed in place and
// on success holds the version that was set; it must outlive the waits, which holds because the
// caller keeps it in its frame and awaits this task.
kit::Task<> Transport::setMungedSDP(webrtc::SessionDescription &offer, std::string munged) {
    std::weak_ptr<Transport> weak = weak_from_this();
    const std::string original = offer.sdp;
    offer.sdp = munged;
    logger().fine("setting munged local");
    // C++ does not allow co_await inside a catch handler, so the error is stored and the second
    // attempt is made after the block.
    std::exception_ptr first;
    try {
        kit::Task<> setting = _pc->setLocalDescription(offer);
        co_await std::move(setting);
        co_return;
    } catch (...) {
        first = std::current_exception();
    }
    // The second attempt needs the member _pc, so it is given up once the transport has gone. The
    // caller makes its own expiry check before it looks at the error.
    if (weak.expired()) std::rethrow_exception(first);
    logger().warning("setLocalDescription(" + offer.type + ") with munged SDP failed: " +
                         errorText(first) + ", sdp: " + redactedSdp(munged),
                     first);
    offer.sdp = original;
    std::exception_ptr second;
    try {
        kit::Task<> setting = _pc->setLocalDescription(offer);
        co_await std::move(setting);
        co_return;
    } catch (...) {
        second = std::current_exception();
    }
    logger().warning("setLocalDescription(" + offer.type + ") failed: " + errorText(second) +
                         ", sdp: " + redactedSdp(original),
                     second);
    std::rethrow_exception(second);
}

kit::Task<> Transport::setRemoteDescription(webrtc::SessionDescription description) {
    std::weak_ptr<Transport> weak = weak_from_this();
    if (isDisposed()) {
        logger().warning(id() + "setRemoteDescription() already disposed");
        co_return;
    }
    const bool answer = description.type == "answer";
    if (answer) {
        // Two tests are needed for duplicates. While the first answer is still being applied the
        // state is not yet stable, and the flag catches a second one; once it has been applied,
        // the stable state does.
        if (_answerInProgress || _pc->signalingState() == webrtc::SignalingState::stable) {
            logger().warning(id() + "ignoring duplicate answer");
            co_return;
        }
        _answerInProgress = true;
    }
    try {
        kit::Task<> setting = _pc->setRemoteDescription(description);
        co_await std::move(setting);
    } catch (...) {
        const auto e = std::current_exception();
        logger().warning(id() + "setRemoteDescription() failed with error: " + errorText(e), e);
    }
    if (weak.expired()) co_return;
    if (answer) _answerInProgress = false;

    // The queue is moved to a local because addIceCandidate() may append to the member while the
    // loop is suspended, and growing a vector during iteration would invalidate the loop.
    std::vector<webrtc::IceCandidate> pending = std::move(_pendingCandidates);
    _pendingCandidates.clear();
    for (auto &candidate : pending) {
        try {
            kit::Task<> adding = _pc->addCandidate(std::move(candidate));
            co_await std::move(adding);
        } catch (...) {
            const auto e = std::current_exception();
            logger().warning(id() + "addCandidate() failed with error: " + errorText(e), e);
        }
        if (weak.expired()) co_return;
    }
    // Until this point a restart makes addIceCandidate() queue new candidates; from here they go
    // straight to the peer connection if it has a remote description.
    _restartingIce = false;

    if (_renegotiate) {
        // Cleared before the offer is made, since createAndSendOffer() may set it again if another
        // offer is outstanding by then.
        _renegotiate = false;
        // With a handler installed, a failed follow-up offer is reported there; without one, the
        // exception reaches the caller of setRemoteDescription().
        if (onNegotiationError) {
            kit::Task<> offering = negotiateReportingErrors();
            co_await std::move(offering);
        } else {
            kit::Task<> offering = createAndSendOffer();
            co_await std::move(offering);
        }
    }
}

kit::Task<> Transport::addIceCandidate(webrtc::IceCandidate candidate) {
    std::weak_ptr<Transport> weak = weak_from_this();
    if (isDisposed()) {
        logger().warning(id() + "addIceCandidate() already disposed");
        co_return;
    }
    kit::Task<std::optional<webrtc::SessionDescription>> reading = getRemoteDescription();
    const auto remote = co_await std::move(reading);
    if (weak.expired()) co_return;
    // ICE candidates cannot be applied before a remote description exists, and during a restart
    // they may belong to the coming description, so they wait for setRemoteDescription(). A failed
    // read of the description also gives none, and the candidate is queued.
    if (!remote || _restartingIce) {
        _pendingCandidates.push_back(std::move(candidate));
        co_return;
    }
    kit::Task<> adding = _pc->addCandidate(std::move(candidate));
    co_await std::move(adding);
}

kit::Task<std::optional<webrtc::SessionDescription>> Transport::getRemoteDescription() {
    std::weak_ptr<Transport> weak = weak_from_this();
    if (isDisposed()) {
        logger().warning(id() + "getRemoteDescription() already disposed");
        co_return std::nullopt;
    }
    try {
        kit::Task<std::optional<webrtc::SessionDescription>> reading = _pc->getRemoteDescription();
        std::optional<webrtc::SessionDescription> remote = co_await std::move(reading);
        co_return remote;
    } catch (...) {
        const auto e = std::current_exception();
        // id() reads the object, so the message is written only while the transport exists; the
        // result is none either way.
        if (!weak.expired())
            logger().warning(id() + "pc.getRemoteDescription failed with error: " + errorText(e),
                             e);
    }
    co_return std::nullopt;
}

kit::Task<> Transport::runDispose() {
    // The timer goes first so that no new offer starts during the teardown, and the callbacks are
    // cleared before the waits so that closing does not call back into the owner. The local `pc`
    // keeps the connection alive until the end.
    _debounce.reset();
    webrtc::PeerConnectionPtr pc = _pc;
    pc->onIceCandidate = nullptr;
    pc->onIceConnectionState = nullptr;
    pc->onConnectionState = nullptr;
    pc->onTrack = nullptr;
    std::vector<webrtc::SenderPtr> senders;
    try {
        // If the senders cannot be listed the vector stays empty, and closing goes ahead without
        // removing tracks.
        senders = pc->senders();
    } catch (...) {
        const auto e = std::current_exception();
        logger().warning(id() + "getSenders() failed with error: " + errorText(e), e);
    }
    for (auto &sender : senders) {
        try {
            kit::Task<> removing = pc->removeTrack(sender);
            co_await std::move(removing);
        } catch (...) {
            const auto e = std::current_exception();
            logger().warning(id() + "removeTrack() failed with error: " + errorText(e), e);
        }
    }
    kit::Task<> closing = pc->close();
    co_await std::move(closing);
    kit::Task<> disposing = pc->dispose();
    co_await std::move(disposing);
}

kit::Task<std::optional<std::string>> getConnectedAddress(webrtc::PeerConnectionPtr pc) {
    kit::Task<std::vector<webrtc::StatsReport>> reading = pc->getStats();
    const std::vector<webrtc::StatsReport> reports = co_await std::move(reading);
    auto text = [](const kit::Value &values, const char *key) -> std::optional<std::string> {
        if (!values.is_object() || !values.contains(key) || !values[key].is_string())
            return std::nullopt;
        return values[key].get<std::string>();
    };
    // A port that is not a whole number in range (NaN, infinite, text) counts as missing.
    auto port = [](const kit::Value &values) -> std::int64_t {
        if (!values.is_object() || !values.contains("port")) return 0;
        const auto &p = values["port"];
        if (p.is_number_integer()) return p.get<std::int64_t>();
        if (p.is_number_float()) {
            const double d = p.get<double>();
            // The range is checked before the cast, because converting a double that does not fit
            // the integer type is undefined. So 50000.0 gives 50000, while 50000.5 and 70000.0
            // give 0.
            if (std::isfinite(d) && d >= 0 && d <= 65535 && d == std::floor(d))
                return static_cast<std::int64_t>(d);
        }
        return 0;
    };

    // Reports may come in any order, so the loop only collects ids and the lookup follows it. For
    // example, selected pair "P1" leads to remote candidate "R1", and "R1" to its "host:port"
    // text.
    std::optional<std::string> selectedPairId;
    std::map<std::string, std::string> pairRemote;
    std::map<std::string, std::string> remoteAddress;
    for (const auto &report : reports) {
        if (report.type == "transport") {
            // The transport report has priority: it overwrites a pair found through a "selected"
            // flag, while such a flag counts only if no pair is known yet.
            if (auto id = text(report.values, "selectedCandidatePairId")) selectedPairId = id;
        } else if (report.type == "candidate-pair") {
            if (auto remote = text(report.values, "remoteCandidateId"))
                pairRemote[report.id] = *remote;
            const auto &v = report.values;
            if (!selectedPairId && v.is_object() && v.contains("selected") &&
                v["selected"].is_boolean() && v["selected"].get<bool>())
                selectedPairId = report.id;
        } else if (report.type == "remote-candidate") {
            remoteAddress[report.id] = text(report.values, "address").value_or("") + ":" +
                                       std::to_string(port(report.values));
        }
    }
    if (!selectedPairId) co_return std::nullopt;
    const auto pair = pairRemote.find(*selectedPairId);
    if (pair == pairRemote.end()) co_return std::nullopt;
    const auto address = remoteAddress.find(pair->second);
    if (address == remoteAddress.end()) co_return std::nullopt;
    co_return address->second;
}

} // namespace roomwire
