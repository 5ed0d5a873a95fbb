#pragma once

#include "kit/clock.h"
#include "kit/stream.h"
#include "kit/task.h"
#include "platform/connectivity.h"
#include "platform/webrtc/engine.h"
#include "roomwire/src/core/connection_types.h"
#include "roomwire/src/core/roomwire_web_socket.h"
#include "roomwire/src/core/signal_events.h"
#include "roomwire/src/proto/signal_envelopes.pb.h"
#include "roomwire/src/support/disposable.h"
#include "roomwire/src/support/events_emittable.h"
#include "roomwire/src/support/events_listener.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace roomwire {

// The room client's signalling connection: one WebSocket to the room server, binary
// SignalRequest frames out and SignalResponse frames in, each turned into a signal event. The
// engine owns it and keeps it alive until its disposal has completed.
class SignalClient : public Disposable, public EventsEmittable<SignalEvent> {
public:
    // How long the socket may take to open.
    static constexpr std::int64_t kConnectTimeoutMs = 10'000;

    SignalClient();
    ~SignalClient() override;

    // Opens the socket: a first connect or full restart, or with `reconnect` a resume. Fails
    // with ConnectException when there is no network or the URL would send the token in the
    // clear, and otherwise as the validation request finds (see the .cpp).
    kit::Task<> connect(QString url, QString token, ConnectOptions connectOptions,
                        RoomOptions roomOptions, bool reconnect = false,
                        std::optional<roomproto::ReconnectReason> reconnectReason = std::nullopt);
    // Closes the connection: the state becomes disconnected, the socket is disposed (its end is
    // reported before this completes), the queue is emptied and the keep-alive stops.
    kit::Task<> cleanUp();
    kit::Task<bool> networkIsAvailable();

    std::unique_ptr<EventsListener<SignalEvent>> createListener(bool synchronized = false) const;

    ConnectionState connectionState() const { return _connectionState; }
    const std::optional<QString> &participantSid() const { return _participantSid; }
    void setParticipantSid(std::optional<QString> sid) { _participantSid = std::move(sid); }
    // Last measured round-trip time in milliseconds.
    std::int64_t rtt() const { return _rtt; }
    std::size_t queuedRequests() const { return _queue.size(); }
    const platform::ConnectivityList &connectivityResult() const { return _connectivityResult; }

    void sendOffer(const webrtc::SessionDescription &offer);
    void sendAnswer(const webrtc::SessionDescription &answer);
    void sendIceCandidate(const webrtc::IceCandidate &candidate, roomproto::SignalTarget target);
    void sendMuteTrack(const std::string &trackSid, bool muted);
    void sendAddTrack(const roomproto::AddTrackRequest &request);
    void sendUpdateTrackSettings(const roomproto::UpdateTrackSettings &settings);
    void sendSyncState(std::optional<roomproto::SessionDescription> answer,
                       std::optional<roomproto::SessionDescription> offer,
                       const roomproto::UpdateSubscription &subscription,
                       std::optional<std::vector<roomproto::TrackPublishedResponse>> publishTracks,
                       const std::vector<roomproto::DataChannelInfo> &dataChannels,
                       const std::vector<std::string> &trackSidsDisabled,
                       const std::vector<roomproto::DataChannelReceiveState> &receiveStates);
    void sendUpdateSubscriptionPermissions(
        const std::vector<roomproto::TrackPermission> &trackPermissions);
    kit::Task<> sendLeave();

    // Sends the requests held while reconnecting, in order.
    void sendQueuedRequests();

private:
    kit::Task<> runDispose();
    kit::Task<> disposeSocket();
    kit::Task<> validateAfterFailure(QString url, QString token, ConnectOptions connectOptions,
                                     RoomOptions roomOptions, QUrl connectUri,
                                     std::exception_ptr connectError);
    kit::Task<> watchConnectivity();
    void onConnectivityChanged(const platform::ConnectivityList &list);

    void sendRequest(roomproto::SignalRequest request, bool enqueueIfReconnecting = true);
    void onSocketData(const WebSocketFrame &frame);
    void onSocketDispose();
    void handleJoin(roomproto::JoinResponse join);

    void startPingInterval();
    void resetPingTimeout();
    void clearPingInterval();
    void sendPing();

    ConnectionState _connectionState = ConnectionState::disconnected;
    std::unique_ptr<RoomwireWebSocketIO> _socket;
    std::deque<roomproto::SignalRequest> _queue;
    std::optional<std::int64_t> _pingTimeoutMs;
    std::optional<std::int64_t> _pingIntervalMs;
    kit::TimerPtr _pingTimeoutTimer;
    kit::TimerPtr _pingIntervalTimer;
    std::int64_t _rtt = 0;
    std::optional<QString> _participantSid;
    platform::ConnectivityList _connectivityResult;
    std::optional<kit::Stream<platform::ConnectivityList>::Subscription> _connectivitySubscription;
    // Lets a callback find out whether the client still exists.
    std::shared_ptr<SignalClient *> _alive;
};

} // namespace roomwire
