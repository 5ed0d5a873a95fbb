#pragma once

#include "kit/clock.h"
#include "kit/task.h"
#include "platform/webrtc/engine.h"
#include "roomwire/src/core/connection_types.h"
#include "roomwire/src/core/rtc_configuration.h"
#include "roomwire/src/core/sdp_munging.h"
#include "roomwire/src/support/disposable.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace roomwire {

// Measures the connection set-up on the app clock.
class Stopwatch {
public:
    Stopwatch() : _start(kit::Clock::I().monotonic()) {}
    void stop() {
        if (!_stoppedAt) _stoppedAt = kit::Clock::I().monotonic();
    }
    bool isRunning() const { return !_stoppedAt; }
    std::int64_t elapsedMs() const {
        return (_stoppedAt ? *_stoppedAt : kit::Clock::I().monotonic()) - _start;
    }

private:
    std::int64_t _start;
    std::optional<std::int64_t> _stoppedAt;
};

// One peer connection of the engine: the publisher, which makes the offers, or the subscriber,
// which answers the server's. Remote candidates wait until they can be applied, negotiation
// requests are folded into one offer, an offer asked for while another is unanswered follows
// the answer, and a second answer to one offer is ignored.
class Transport : public Disposable, public std::enable_shared_from_this<Transport> {
public:
    // Requests within this many milliseconds give one offer.
    static constexpr std::int64_t kNegotiateDebounceMs = 20;

    static kit::Task<std::shared_ptr<Transport>>
    create(webrtc::Engine &rtc, ConnectOptions connectOptions, RTCConfiguration configuration);

    Transport(webrtc::PeerConnectionPtr pc, ConnectOptions connectOptions);
    ~Transport() override;

    const webrtc::PeerConnectionPtr &pc() const { return _pc; }

    // Debounced createAndSendOffer(); its failure goes to `onNegotiationError`.
    void negotiate();
    // Fails with NegotiationError when the offer cannot be set as local description.
    kit::Task<> createAndSendOffer(std::optional<RTCOfferOptions> options = std::nullopt);
    kit::Task<> setRemoteDescription(webrtc::SessionDescription description);
    kit::Task<> addIceCandidate(webrtc::IceCandidate candidate);
    // None when disposed, when there is none, or when the peer connection fails to answer.
    kit::Task<std::optional<webrtc::SessionDescription>> getRemoteDescription();

    // Replaces the entry of the same track.
    void setTrackBitrateInfo(TrackBitrateInfo info);
    const std::vector<TrackBitrateInfo> &trackBitrates() const { return _trackBitrates; }
    void setSetupStopwatch(std::shared_ptr<Stopwatch> stopwatch) {
        _setupStopwatch = std::move(stopwatch);
    }
    std::optional<std::int64_t> connectionSetupTimeForOffer() const;

    bool restartingIce() const { return _restartingIce; }
    void setRestartingIce(bool on) { _restartingIce = on; }
    std::size_t pendingCandidates() const { return _pendingCandidates.size(); }

    // Receives each offer to send.
    std::function<void(const webrtc::SessionDescription &)> onOffer;
    std::function<void(std::exception_ptr)> onNegotiationError;

private:
    kit::Task<> runDispose();
    kit::Task<> negotiateReportingErrors();
    kit::Task<> setMungedSDP(webrtc::SessionDescription &offer, std::string munged);
    std::string id() const;

    webrtc::PeerConnectionPtr _pc;
    ConnectOptions _connectOptions;
    std::vector<webrtc::IceCandidate> _pendingCandidates;
    std::vector<TrackBitrateInfo> _trackBitrates;
    bool _startBitrateApplied = false;
    std::shared_ptr<Stopwatch> _setupStopwatch;
    bool _restartingIce = false;
    bool _renegotiate = false;
    bool _answerInProgress = false;
    kit::TimerPtr _debounce;
};

// The remote address ("host:port") of the selected ICE candidate pair in `pc`'s statistics, or
// none. Values of the wrong kind count as missing.
kit::Task<std::optional<std::string>> getConnectedAddress(webrtc::PeerConnectionPtr pc);

} // namespace roomwire
