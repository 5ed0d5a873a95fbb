#pragma once

#include "kit/clock.h"
#include "kit/task.h"
#include "platform/webrtc/engine.h"
#include "roomwire/src/core/connection_types.h"
#include "roomwire/src/core/engine_events.h"
#include "roomwire/src/core/region_url_provider.h"
#include "roomwire/src/core/rtc_configuration.h"
#include "roomwire/src/core/signal_client.h"
#include "roomwire/src/core/transport.h"
#include "roomwire/src/support/data_packet_buffer.h"
#include "roomwire/src/support/disposable.h"
#include "roomwire/src/support/events_emittable.h"
#include "roomwire/src/support/events_listener.h"
#include "roomwire/src/support/reusable_completer.h"
#include "roomwire/src/support/ttl_map.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace roomwire {

// The connection engine of one room session: the signalling client, the publisher and
// subscriber transports and the data channels. It turns signalling into peer-connection work,
// reports what the room needs as engine events, and keeps the session alive across network
// failures by resuming it or by a full restart. The room owns it; it must stay alive until its
// `dispose` has completed.
class Engine : public Disposable, public EventsEmittable<EngineEvent> {
public:
    // Every wait on the server or the peer connections.
    static constexpr std::int64_t kTimeoutMs = 10'000;
    static constexpr int kMaxReconnectAttempts = 10;
    // Buffered-amount-low threshold of the data channels.
    static constexpr std::uint64_t kDataChannelBufferLowThreshold = 2ULL * 1024 * 1024;

    explicit Engine(std::shared_ptr<webrtc::Engine> rtc);
    ~Engine() override;

    // Joins: completes once the primary peer connection is connected.
    kit::Task<> connect(QString url, QString token, ConnectOptions connectOptions,
                        RoomOptions roomOptions,
                        std::shared_ptr<RegionUrlProvider> regionUrlProvider = nullptr);
    kit::Task<> disconnect(DisconnectReason reason = DisconnectReason::clientInitiated);
    kit::Task<> cleanUp();
    void markClosed();
    kit::Task<bool> dispose() override;

    void handleReconnect(ClientDisconnectReason reason,
                         std::optional<roomproto::ReconnectReason> reconnectReason = std::nullopt);
    kit::Task<> attemptReconnect(ClientDisconnectReason reason,
                                 std::optional<roomproto::ReconnectReason> reconnectReason);
    kit::Task<> resumeConnection(ClientDisconnectReason reason,
                                 std::optional<roomproto::ReconnectReason> reconnectReason);
    kit::Task<> restartConnection(std::optional<QString> regionUrl = std::nullopt);
    // The wait before attempt `failedAttempts` + 1, in milliseconds, with its random spread.
    std::int64_t reconnectDelayInMs(int failedAttempts);

    void negotiate();
    kit::Task<> ensurePublisherConnected();
    // Sends the request and waits for the server's TrackPublishedResponse of the same cid.
    kit::Task<roomproto::TrackInfo> addTrack(roomproto::AddTrackRequest request);

    // What the WebRTC engine can do. Without ICE restart every reconnect is a full restart.
    webrtc::Capabilities capabilities() const { return _rtc->capabilities(); }
    ConnectionState connectionState() const { return _signalClient->connectionState(); }
    SignalClient &signalClient() { return *_signalClient; }
    const std::shared_ptr<Transport> &publisher() const { return _publisher; }
    const std::shared_ptr<Transport> &subscriber() const { return _subscriber; }
    bool subscriberPrimary() const { return _subscriberPrimary; }
    bool fullRestartPending() const { return _fullRestartPending; }
    bool fullRestartInProgress() const { return _fullRestartInProgress; }
    bool attemptInProgress() const { return _attemptInProgress; }
    bool closed() const { return _closed; }
    bool isReconnecting() const { return _isReconnecting; }
    bool isReconnectInProgress() const { return _reconnectStart && _reconnectTimer != nullptr; }
    int reconnectAttempts() const { return _reconnectAttempts; }
    const std::optional<roomproto::ClientConfiguration> &clientConfiguration() const {
        return _clientConfiguration;
    }
    const std::optional<std::vector<roomproto::Codec>> &enabledPublishCodecs() const {
        return _enabledPublishCodecs;
    }
    const std::vector<RTCIceServer> &iceServers() const { return _iceServers; }
    const std::optional<QString> &token() const { return _token; }
    const std::optional<std::string> &connectedServerAddress() const {
        return _connectedServerAddress;
    }

    // --- data channels and reliable delivery ---

    // Waits for the end of a reconnect and for the publisher's reliable channel, numbers the
    // packet, keeps a copy for a resend after a resume and hands it to the channel.
    kit::Task<> sendDataPacket(roomproto::DataPacket packet);
    kit::Task<> waitForBufferStatusLow();
    // None without a publisher reliable channel.
    std::optional<bool> isBufferStatusLow() const;
    // Tells the server after a resume what this client has: the subscriber's descriptions, the
    // channels and the last reliable sequence taken from each participant.
    kit::Task<>
    sendSyncState(std::optional<std::vector<roomproto::TrackPublishedResponse>> publishTracks,
                  roomproto::UpdateSubscription subscription,
                  std::vector<std::string> trackSidsDisabled);
    std::vector<roomproto::DataChannelInfo> dataChannelInfo() const;
    const DataPacketBuffer &dataPacketBuffer() const { return _dataPacketBuffer; }
    std::uint32_t nextReliableSequence() const { return _reliableSequence; }
    webrtc::DataChannelPtr publisherDataChannel(Reliability type) const {
        return type == Reliability::reliable ? _reliableDCPub : _lossyDCPub;
    }
    webrtc::DataChannelPtr subscriberDataChannel(Reliability type) const {
        return type == Reliability::reliable ? _reliableDCSub : _lossyDCSub;
    }

    // --- transceivers of the publisher ---

    // A send-only transceiver for `track` on the publisher. Fails with UnexpectedConnectionState
    // "publisher is closed" without one.
    kit::Task<webrtc::TransceiverPtr>
    createTransceiverRTCRtpSender(webrtc::TrackPtr track, webrtc::MediaKind kind,
                                  std::vector<webrtc::RtpEncoding> encodings);
    // A send-only video transceiver for a backup codec's track; its sender.
    kit::Task<webrtc::SenderPtr>
    createSimulcastTransceiverSender(webrtc::TrackPtr track,
                                     std::vector<webrtc::RtpEncoding> encodings, std::string codec);
    // Puts `codec` (for "h264" the 42e01f profile first) ahead of every other codec of `kind`.
    kit::Task<> setPreferredCodec(webrtc::TransceiverPtr transceiver, webrtc::MediaKind kind,
                                  std::string codec);

private:
    using SignalListener = EventsListener<SignalEvent>;

    // engine.cpp
    void recreateSignalListener();
    kit::Task<> connectInternal(QString url, QString token, ConnectOptions connectOptions,
                                RoomOptions roomOptions,
                                std::shared_ptr<RegionUrlProvider> regionUrlProvider);
    kit::Task<> runDispose();
    kit::Task<> onJoinResponse(roomproto::JoinResponse response);
    kit::Task<> onReconnectResponse(roomproto::ReconnectResponse response);
    kit::Task<> onLeave(roomproto::LeaveRequest leave);
    void onSignalDisconnected(DisconnectReason reason);
    void onRoomMoved(const roomproto::RoomMovedResponse &response);
    void clearPendingReconnect();
    void setReconnecting(bool on);
    void wakeWaiters() { _changeSignal.complete(); }

    // engine_reconnect.cpp
    kit::Task<> publisherEnsureConnected();
    kit::Task<> runPublisherCheck(std::shared_ptr<kit::Completer<>> waiter);
    void resetPublisherConnection();
    void scheduleAttempt(std::int64_t delayMs, ClientDisconnectReason reason,
                         std::optional<roomproto::ReconnectReason> reconnectReason);
    kit::Task<> giveUp(DisconnectReason reason);

    // engine_peer_connections.cpp
    kit::Task<> createPeerConnections(RTCConfiguration configuration);
    void wirePublisher();
    void wireSubscriber();
    void onPeerConnectionState(bool publisherSide, webrtc::PeerConnectionState state);
    void onIceConnectionState(bool publisherSide, webrtc::IceConnectionState state);
    void onTrack(const webrtc::TrackEvent &event);
    kit::Task<> emitTrackLater(std::weak_ptr<Engine *> alive, webrtc::TrackEvent event);
    kit::Task<> lookUpConnectedAddress(webrtc::PeerConnectionPtr pc);
    kit::Task<> onServerOffer(webrtc::SessionDescription offer);
    kit::Task<> onServerAnswer(webrtc::SessionDescription answer);
    kit::Task<> onServerTrickle(webrtc::IceCandidate candidate, roomproto::SignalTarget target);
    void onPublisherNegotiationError(std::exception_ptr error);

    // engine_data.cpp
    kit::Task<> createDataChannels();
    void setUpPublisherChannel(Reliability type, webrtc::DataChannelPtr channel);
    void onDataChannel(const webrtc::DataChannelPtr &channel);
    void onDCMessage(const webrtc::DataChannelMessage &message);
    void emitDataPacket(const roomproto::DataPacket &packet);
    void recordBufferedAmount(const webrtc::DataChannelPtr &channel);
    kit::Task<> resendReliableMessagesForResume(std::uint32_t lastMessageSeq);
    kit::Task<> waitUntil(std::function<bool()> condition);
    kit::Task<> waitForReconnection();
    void setBufferStatus(Reliability type, bool low);
    void resetDataState(bool clearReceived);

    std::shared_ptr<webrtc::Engine> _rtc;
    std::unique_ptr<SignalClient> _signalClient;
    std::shared_ptr<SignalListener> _signalListener;
    std::unique_ptr<EventsListener<EngineEvent>> _ownListener;

    std::shared_ptr<Transport> _publisher;
    std::shared_ptr<Transport> _subscriber;
    webrtc::DataChannelPtr _reliableDCPub, _lossyDCPub, _reliableDCSub, _lossyDCSub;

    std::optional<QString> _url;
    std::optional<QString> _token;
    ConnectOptions _connectOptions;
    RoomOptions _roomOptions;
    std::shared_ptr<RegionUrlProvider> _regionUrlProvider;
    std::optional<roomproto::ClientConfiguration> _clientConfiguration;
    std::vector<RTCIceServer> _iceServers;
    bool _subscriberPrimary = false;
    std::optional<std::vector<roomproto::Codec>> _enabledPublishCodecs;
    bool _publisherNegotiated = false;

    int _reconnectAttempts = 0;
    std::optional<std::int64_t> _reconnectStart;
    kit::TimerPtr _reconnectTimer;
    bool _attemptInProgress = false;
    bool _fullRestartPending = false;
    bool _fullRestartInProgress = false;
    bool _isReconnecting = false;
    bool _closed = false;
    ReusableCompleter _changeSignal;
    std::shared_ptr<kit::Completer<>> _publisherConnectedWaiter;
    std::optional<std::string> _connectedServerAddress;

    std::map<Reliability, bool> _bufferStatus = {{Reliability::reliable, true},
                                                 {Reliability::lossy, false}};
    std::uint32_t _reliableSequence = 1;
    DataPacketBuffer _dataPacketBuffer;
    TTLMap _receivedSequences;

    // The reconnect delays' random spread; seeded once from the system's entropy source.
    std::mt19937_64 _random;
    // Lets callbacks and coroutines find out whether the engine still exists.
    std::shared_ptr<Engine *> _alive;
};

} // namespace roomwire
