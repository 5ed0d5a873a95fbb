// The engine's peer connections: their creation and callbacks, the server's offer, answer and
// candidates, and the publisher's transceivers.

#include "roomwire/src/core/engine.h"

#include "roomwire/src/core/engine_waits.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"

#include <QString>

namespace roomwire {

namespace {

// Remote tracks that arrive while the signalling connects are announced this long after it
// has connected.
constexpr std::int64_t kTrackAfterConnectMs = 10;
// setPreferredCodec looks for this text as a case-sensitive substring of the codec's format line,
// so other parameters may stand before or after it.
constexpr const char *kH264BaselineProfile = "profile-level-id=42e01f";

// Goes through QString, whose lower-casing ignores the system locale, so codec names compare the
// same on every machine. "video/VP8" becomes "video/vp8".
std::string lower(const std::string &s) {
    return QString::fromStdString(s).toLower().toStdString();
}

} // namespace

// Creates both transports before storing either, so an engine that goes away or a creation that
// throws in between never leaves a new publisher beside an old subscriber. The callbacks are wired
// before the data channels are created, so events that follow from the channels find their
// handlers in place.
kit::Task<> Engine::createPeerConnections(RTCConfiguration configuration) {
    // The engine can be destroyed while this coroutine is suspended. The weak token expires with
    // it, so it is checked after an await and before a member is touched; the other coroutines
    // here do the same.
    std::weak_ptr<Engine *> alive = _alive;
    kit::Task<std::shared_ptr<Transport>> creatingPublisher =
        Transport::create(*_rtc, _connectOptions, configuration);
    std::shared_ptr<Transport> publisher = co_await std::move(creatingPublisher);
    if (alive.expired()) co_return;
    kit::Task<std::shared_ptr<Transport>> creatingSubscriber =
        Transport::create(*_rtc, _connectOptions, configuration);
    std::shared_ptr<Transport> subscriber = co_await std::move(creatingSubscriber);
    if (alive.expired()) co_return;
    _publisher = std::move(publisher);
    _subscriber = std::move(subscriber);
    wirePublisher();
    wireSubscriber();
    kit::Task<> channels = createDataChannels();
    co_await std::move(channels);
}

// Needs `_publisher` to be set. The callbacks hold a plain `this` and can outlive the engine, so
// each tests the token before using it.
void Engine::wirePublisher() {
    std::weak_ptr<Engine *> alive = _alive;
    webrtc::PeerConnection &pc = *_publisher->pc();
    // The target tells the server which of the two peer connections the candidate belongs to; the
    // subscriber's callback passes SUBSCRIBER instead.
    pc.onIceCandidate = [this, alive](const webrtc::IceCandidate &candidate) {
        if (alive.expired()) return;
        logger().fine("publisher onIceCandidate");
        _signalClient->sendIceCandidate(candidate, roomproto::PUBLISHER);
    };
    pc.onIceConnectionState = [this, alive](webrtc::IceConnectionState state) {
        if (!alive.expired()) onIceConnectionState(true, state);
    };
    pc.onConnectionState = [this, alive](webrtc::PeerConnectionState state) {
        if (!alive.expired()) onPeerConnectionState(true, state);
    };
    _publisher->onOffer = [this, alive](const webrtc::SessionDescription &offer) {
        if (alive.expired()) return;
        logger().fine("publisher onOffer");
        _signalClient->sendOffer(offer);
    };
    _publisher->onNegotiationError = [this, alive](std::exception_ptr error) {
        if (!alive.expired()) onPublisherNegotiationError(std::move(error));
    };
}

// Mirrors wirePublisher but sets no offer callback: on this side the server makes the offer and
// onServerOffer replies.
void Engine::wireSubscriber() {
    std::weak_ptr<Engine *> alive = _alive;
    webrtc::PeerConnection &pc = *_subscriber->pc();
    pc.onIceCandidate = [this, alive](const webrtc::IceCandidate &candidate) {
        if (alive.expired()) return;
        logger().fine("subscriber onIceCandidate");
        _signalClient->sendIceCandidate(candidate, roomproto::SUBSCRIBER);
    };
    pc.onIceConnectionState = [this, alive](webrtc::IceConnectionState state) {
        if (!alive.expired()) onIceConnectionState(false, state);
    };
    pc.onConnectionState = [this, alive](webrtc::PeerConnectionState state) {
        if (!alive.expired()) onPeerConnectionState(false, state);
    };
    pc.onTrack = [this, alive](const webrtc::TrackEvent &event) {
        if (!alive.expired()) onTrack(event);
    };
    // Only logs, so it captures no `this`. Both the receiver and its track may be null.
    pc.onRemoveTrack = [alive](const webrtc::ReceiverPtr &receiver) {
        if (alive.expired() || !receiver) return;
        const auto track = receiver->track();
        logger().fine("subscriber onRemoveTrack " + (track ? track->id() : std::string()));
    };
    // Channels opened by the server are taken only when the subscriber is primary. The flag is
    // read when a channel arrives, not when the callback is wired.
    pc.onDataChannel = [this, alive](const webrtc::DataChannelPtr &channel) {
        if (!alive.expired() && _subscriberPrimary) onDataChannel(channel);
    };
}

// Turns a state change of either side into an event and, where the connection is gone, into a
// reconnect. The states are exclusive, so one call starts at most one reconnect. A failed
// connection makes handleReconnect demand a full restart, while a closed or disconnected one still
// allows a resume.
void Engine::onPeerConnectionState(bool publisherSide, webrtc::PeerConnectionState state) {
    using S = webrtc::PeerConnectionState;
    const bool lost = state == S::closed || state == S::disconnected;
    const bool failed = state == S::failed;
    if (publisherSide) {
        // Fails the callers waiting in ensurePublisherConnected right away; otherwise they would
        // sit out their time-out on a connection that is already lost.
        if (lost || failed) resetPublisherConnection();
        events()->emit(EnginePublisherPeerStateUpdatedEvent(state, !_subscriberPrimary));
    } else {
        events()->emit(EngineSubscriberPeerStateUpdatedEvent(state, _subscriberPrimary));
    }
    logger().fine(std::string(publisherSide ? "publisher" : "subscriber") +
                  " connection state: " + toString(state));
    // Names the side that broke. It is handed through the scheduled attempt to the signalling when
    // that attempt resumes.
    const auto rr =
        publisherSide ? roomproto::RR_PUBLISHER_FAILED : roomproto::RR_SUBSCRIBER_FAILED;
    if (lost) handleReconnect(ClientDisconnectReason::peerConnectionClosed, rr);
    if (failed) handleReconnect(ClientDisconnectReason::peerConnectionFailed, rr);
}

// Serves the log and the address lookup only; reconnecting is driven by onPeerConnectionState.
void Engine::onIceConnectionState(bool publisherSide, webrtc::IceConnectionState state) {
    logger().fine(std::string(publisherSide ? "publisher" : "subscriber") +
                  " ice connection state: " + toString(state));
    if (state != webrtc::IceConnectionState::connected) return;
    const std::shared_ptr<Transport> &transport = publisherSide ? _publisher : _subscriber;
    // The lookup gets its own handle to the peer connection, so it does not depend on `_publisher`
    // or `_subscriber` staying in place while it runs.
    if (transport) kit::launch(lookUpConnectedAddress(transport->pc()), "connected address");
}

// Best effort: a failure is logged and goes no further. When no address is found, the one stored
// earlier is kept.
kit::Task<> Engine::lookUpConnectedAddress(webrtc::PeerConnectionPtr pc) {
    std::weak_ptr<Engine *> alive = _alive;
    try {
        kit::Task<std::optional<std::string>> reading = getConnectedAddress(std::move(pc));
        std::optional<std::string> address = co_await std::move(reading);
        if (alive.expired() || !address) co_return;
        logger().fine("Connected address: " + *address);
        _connectedServerAddress = std::move(address);
    } catch (...) {
        const auto e = std::current_exception();
        logger().warning("could not get connected server address " + kit::describe(e), e);
    }
}

// Routes a remote track by connection state: held back while connecting or reconnecting, dropped
// when disconnected, announced at once otherwise.
void Engine::onTrack(const webrtc::TrackEvent &event) {
    logger().fine("[WebRTC] pc.onTrack");
    // This check also protects emitTrackLater, since both paths take the front of the stream list,
    // which is undefined for an empty vector.
    if (event.streams.empty()) {
        logger().severe("received track without mediastream");
        return;
    }
    const ConnectionState state = connectionState();
    if (state == ConnectionState::connecting || state == ConnectionState::reconnecting) {
        std::weak_ptr<Engine *> alive = _alive;
        // Each held track registers its own one-shot listener with its own copy of the event.
        // EngineConnectedEvent can come twice during a connect, and `once` makes sure the track is
        // announced for the first one only.
        events()->once<EngineConnectedEvent>([this, alive, event](const EngineConnectedEvent &) {
            return emitTrackLater(alive, event);
        });
        return;
    }
    if (state == ConnectionState::disconnected) {
        logger().warning("skipping incoming track after Room disconnected");
        return;
    }
    events()->emit(EngineTrackAddedEvent(event.track, event.streams.front(), event.receiver));
}

// The parameters are taken by value because the coroutine is suspended during the delay and must
// own what it uses afterwards.
kit::Task<> Engine::emitTrackLater(std::weak_ptr<Engine *> alive, webrtc::TrackEvent event) {
    kit::Task<> waiting = kit::Clock::I().delay(kTrackAfterConnectMs);
    co_await std::move(waiting);
    if (alive.expired()) co_return;
    events()->emit(EngineTrackAddedEvent(event.track, event.streams.front(), event.receiver));
}

// Answers an offer in the order WebRTC requires: apply the remote description, create the answer,
// apply it locally, send it. The local shared_ptr keeps the transport alive across the awaits even
// if a restart empties `_subscriber` meanwhile.
kit::Task<> Engine::onServerOffer(webrtc::SessionDescription offer) {
    std::weak_ptr<Engine *> alive = _alive;
    std::shared_ptr<Transport> subscriber = _subscriber;
    if (!subscriber) {
        logger().warning("subscriber is null");
        co_return;
    }
    logger().fine("got offer, type: " + offer.type +
                  ", signalingState: " + toString(subscriber->pc()->signalingState()));
    // Stands outside the try block, so a rejected offer reaches the caller as an exception,
    // whereas a failure while answering is only logged.
    kit::Task<> applying = subscriber->setRemoteDescription(offer);
    co_await std::move(applying);
    if (alive.expired()) co_return;
    try {
        kit::Task<webrtc::SessionDescription> creating =
            subscriber->pc()->createAnswer(kit::Value::object());
        webrtc::SessionDescription answer = co_await std::move(creating);
        if (alive.expired()) co_return;
        logger().fine("Created answer");
        // Applied before it is sent, so the server never receives an answer that this side failed
        // to adopt.
        kit::Task<> setting = subscriber->pc()->setLocalDescription(answer);
        co_await std::move(setting);
        if (alive.expired()) co_return;
        _signalClient->sendAnswer(answer);
    } catch (...) {
        const auto e = std::current_exception();
        logger().severe("Failed to createAnswer()", e);
    }
}

// Without a publisher the answer is dropped silently. If applying it throws, the error goes to the
// caller and the codec refresh event is not emitted.
kit::Task<> Engine::onServerAnswer(webrtc::SessionDescription answer) {
    std::weak_ptr<Engine *> alive = _alive;
    std::shared_ptr<Transport> publisher = _publisher;
    if (!publisher) co_return;
    logger().fine("got answer, type: " + answer.type);
    kit::Task<> applying = publisher->setRemoteDescription(std::move(answer));
    co_await std::move(applying);
    if (alive.expired()) co_return;
    events()->emit(EngineSubscribedCodecRefreshRequestedEvent());
}

kit::Task<> Engine::onServerTrickle(webrtc::IceCandidate candidate,
                                    roomproto::SignalTarget target) {
    // Both transports must exist, even though the candidate goes to only one of them.
    if (!_publisher || !_subscriber) {
        logger().warning("publisher or subscriber is null, dropping the candidate");
        co_return;
    }
    logger().fine(std::string("got ICE candidate from peer, target: ") +
                  (target == roomproto::SUBSCRIBER ? "SUBSCRIBER" : "PUBLISHER"));
    // Stays null for a target that is neither of the two, and the candidate is then dropped. The
    // local copy keeps the chosen transport alive during the await.
    std::shared_ptr<Transport> transport;
    if (target == roomproto::SUBSCRIBER) transport = _subscriber;
    if (target == roomproto::PUBLISHER) transport = _publisher;
    if (!transport) co_return;
    kit::Task<> adding = transport->addIceCandidate(std::move(candidate));
    co_await std::move(adding);
}

// handleReconnect sets the same flag for negotiationFailed, so on an open engine any negotiation
// error leads to a full restart, whatever its type.
void Engine::onPublisherNegotiationError(std::exception_ptr error) {
    if (isA<NegotiationError>(error)) _fullRestartPending = true;
    handleReconnect(ClientDisconnectReason::negotiationFailed, roomproto::RR_UNKNOWN);
}

// Being a coroutine, it delivers the missing-publisher exception through the returned task and not
// at the call. After the await it uses no member, so it needs no check that the engine still
// exists.
kit::Task<webrtc::TransceiverPtr>
Engine::createTransceiverRTCRtpSender(webrtc::TrackPtr track, webrtc::MediaKind kind,
                                      std::vector<webrtc::RtpEncoding> encodings) {
    if (!_publisher) throw UnexpectedConnectionState("publisher is closed");
    webrtc::PeerConnectionPtr pc = _publisher->pc();
    webrtc::TransceiverInit init;
    init.direction = webrtc::TransceiverDirection::sendonly;
    init.sendEncodings = std::move(encodings);
    kit::Task<webrtc::TransceiverPtr> adding =
        pc->addTransceiver(kind, std::move(track), std::move(init));
    webrtc::TransceiverPtr transceiver = co_await std::move(adding);
    co_return transceiver;
}

kit::Task<webrtc::SenderPtr> Engine::createSimulcastTransceiverSender(
    webrtc::TrackPtr track, std::vector<webrtc::RtpEncoding> encodings, std::string codec) {
    std::weak_ptr<Engine *> alive = _alive;
    // Throws a plain kit::Exception, unlike createTransceiverRTCRtpSender, so a handler for
    // UnexpectedConnectionState should not be counted on here.
    if (!_publisher) throw kit::Exception("publisher is closed");
    webrtc::PeerConnectionPtr pc = _publisher->pc();
    webrtc::TransceiverInit init;
    init.direction = webrtc::TransceiverDirection::sendonly;
    init.sendEncodings = std::move(encodings);
    kit::Task<webrtc::TransceiverPtr> adding =
        pc->addTransceiver(webrtc::MediaKind::video, std::move(track), std::move(init));
    webrtc::TransceiverPtr transceiver = co_await std::move(adding);
    // With the engine gone, `_rtc` must not be used, so the sender is returned without a codec
    // preference.
    if (alive.expired()) co_return transceiver->sender();
    kit::Task<> preferring = setPreferredCodec(transceiver, webrtc::MediaKind::video, codec);
    co_await std::move(preferring);
    co_return transceiver->sender();
}

// Reorders the codecs without removing any. With codec "H264" and capabilities VP8, H264 in
// another profile, H264 with the baseline text, the groups are first = baseline H264, second = the
// other H264, third = VP8, and they are joined in that order. Within a group the original order
// stays.
kit::Task<> Engine::setPreferredCodec(webrtc::TransceiverPtr transceiver, webrtc::MediaKind kind,
                                      std::string codec) {
    try {
        kit::Task<std::vector<webrtc::RtpCodecCapability>> reading =
            _rtc->receiverCapabilities(kind);
        const std::vector<webrtc::RtpCodecCapability> capabilities = co_await std::move(reading);
        std::string names;
        for (const auto &c : capabilities)
            names += (names.empty() ? "" : ", ") + c.mimeType;
        logger().fine("get capabilities [" + names + "]");

        const std::string wanted = "video/" + lower(codec);
        const bool h264 = lower(codec) == "h264";
        std::vector<webrtc::RtpCodecCapability> first, second, third;
        for (const auto &c : capabilities) {
            const std::string mime = lower(c.mimeType);
            // Opus goes to the front whatever codec was asked for; `wanted` has a "video/" prefix
            // and could not match it.
            if (mime == "audio/opus") {
                first.push_back(c);
            } else if (mime == wanted) {
                // The profile matters for H264 alone. For another codec, each entry with the
                // wanted type lands in the first group.
                if (h264 && c.sdpFmtpLine.find(kH264BaselineProfile) == std::string::npos)
                    second.push_back(c);
                else
                    first.push_back(c);
            } else {
                third.push_back(c);
            }
        }
        first.insert(first.end(), second.begin(), second.end());
        first.insert(first.end(), third.begin(), third.end());
        kit::Task<> setting = transceiver->setCodecPreferences(std::move(first));
        co_await std::move(setting);
    } catch (...) {
        // Swallowed on purpose of the flow: createSimulcastTransceiverSender still returns its
        // sender when the preference could not be set.
        const auto e = std::current_exception();
        logger().warning("setCodecPreferences failed: " + kit::describe(e), e);
    }
}

} // namespace roomwire
