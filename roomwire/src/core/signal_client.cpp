/*
 * Runs the signalling WebSocket of a room: connect opens it, onSocketData decodes binary frames
 * into typed events, and the send methods wrap their data in a SignalRequest for sendRequest.
 * _connectionState decides what happens there: a request is written when connected, may be queued
 * while reconnecting, and is otherwise dropped with a warning. The queue goes out only when
 * sendQueuedRequests is called. The client may be destroyed while one of its coroutines is
 * suspended, so a coroutine holds a weak copy of _alive and must test gone() after a co_await
 * before it touches a member.
 */
#include "roomwire/src/core/signal_client.h"

#include "roomwire/src/core/rtc_conversions.h"
#include "roomwire/src/core/utils.h"
#include "roomwire/src/proto/enum_lookup.h"
#include "roomwire/src/proto/oneof_cases.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/object_id.h"
#include "roomwire/src/support/redacting_access_token.h"
#include "roomwire/src/support/test_mode.h"

#include <typeindex>
#include <typeinfo>

namespace roomwire {

namespace {

using Member = roomproto::SignalResponse_Message;
using RequestMember = roomproto::SignalRequest_Message;

// Rethrows to get at the object; typeid on the reference then gives the class that was thrown, not
// std::exception. Errors not derived from std::exception give typeid(void), so two of them compare
// as equal.
std::type_index concreteType(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return typeid(e);
    } catch (...) {
        return typeid(void);
    }
}

// Whether the client behind `alive` was destroyed while one of its coroutines was suspended:
// then nothing of it may be touched any more.
bool gone(const std::weak_ptr<SignalClient *> &alive) {
    // The lock fails once the last owner of the flag is gone. The null test covers the case where
    // someone else still holds it, because the destructor sets the pointer to null.
    const auto a = alive.lock();
    return !a || !*a;
}

[[noreturn]] void throwGone() {
    throw ConnectException("signal client disposed", ConnectionErrorReason::InternalError);
}

template <class M> std::vector<M> toVector(const google::protobuf::RepeatedPtrField<M> &field) {
    return std::vector<M>(field.begin(), field.end());
}

} // namespace

// The shared pointer owns a pointer to this client, not the client itself, so holding it does not
// keep the client alive.
SignalClient::SignalClient() : _alive(std::make_shared<SignalClient *>(this)) {
    events()->listen([](const SignalEvent &event) {
        logger().fine([&] { return "[SignalEvent] " + event.toString(); });
    });
    addDisposeFunc([this] { return runDispose(); });
}

// Whoever still holds a locked _alive reads null from here on.
SignalClient::~SignalClient() { *_alive = nullptr; }

kit::Task<> SignalClient::runDispose() {
    const std::weak_ptr<SignalClient *> alive = _alive;
    // The socket goes before the emitter, because the socket's handlers emit into events().
    kit::Task<> cleaned = cleanUp();
    co_await std::move(cleaned);
    if (gone(alive)) co_return;
    kit::Task<> cancelled = events()->cancelAll();
    co_await std::move(cancelled);
    if (gone(alive)) co_return;
    kit::Task<bool> disposed = events()->dispose();
    co_await std::move(disposed);
    if (gone(alive)) co_return;
    if (!rwPlatformIsTestImplementation()) _connectivitySubscription.reset();
}

std::unique_ptr<EventsListener<SignalEvent>> SignalClient::createListener(bool synchronized) const {
    return std::make_unique<EventsListener<SignalEvent>>(events(), synchronized);
}

// Returns normally only with an open socket; otherwise it throws. Parameters are taken by value so
// that they live in the coroutine's frame across the waits. A first connect that fails goes on to
// validateAfterFailure to learn the server's reason, while a failed resume throws the connect
// error directly and emits no SignalDisconnectedEvent. The throws for a missing network or an
// unencrypted URL come before the connection state is changed.
kit::Task<> SignalClient::connect(QString url, QString token, ConnectOptions connectOptions,
                                  RoomOptions roomOptions, bool reconnect,
                                  std::optional<roomproto::ReconnectReason> reconnectReason) {
    const std::weak_ptr<SignalClient *> alive = _alive;
    if (!rwPlatformIsTestImplementation()) {
        kit::Task<platform::ConnectivityList> check =
            platform::Connectivity::I().checkConnectivity();
        platform::ConnectivityList current = co_await std::move(check);
        if (gone(alive)) throwGone();
        // Kept in a local until the check above has passed, since the member may no longer exist
        // after the wait.
        _connectivityResult = std::move(current);
        // The watch starts before the offline test and outlives its throw, so a network that comes
        // back still gives a SignalConnectivityChangedEvent.
        kit::Task<> watched = watchConnectivity();
        co_await std::move(watched);
        if (gone(alive)) throwGone();
        if (platform::contains(_connectivityResult, platform::ConnectivityKind::none)) {
            logger().warning("no internet connection");
            throw ConnectException("no internet connection", ConnectionErrorReason::InternalError,
                                   503);
        }
    }

    BuildUriOptions uriOptions;
    uriOptions.reconnect = reconnect;
    uriOptions.reconnectReason = reconnectReason;
    // handleJoin stored this sid from the last join response; a first connect sets none.
    if (reconnect) uriOptions.sid = _participantSid;
    kit::Task<QUrl> built = Utils::buildUri(url, connectOptions, roomOptions, uriOptions);
    const QUrl uri = co_await std::move(built);
    if (gone(alive)) throwGone();

    // The token travels in a header of the upgrade: never over a plain connection to another
    // machine.
    if (!mayCarryAccessToken(uri)) {
        logger().warning("refusing an unencrypted signalling URL for host " +
                         uri.host().toStdString());
        throw ConnectException("refusing to send the access token over an unencrypted "
                               "connection: the server URL must use wss or https",
                               ConnectionErrorReason::InternalError);
    }

    logger().fine([&] {
        return "SignalClient connecting with url: " +
               redactingAccessToken(uri.toString()).toStdString();
    });

    // A co_await is not allowed inside a catch block, so the error is stored there and the
    // validation is awaited after it.
    std::exception_ptr error;
    try {
        if (reconnect) {
            // A resume may replace a socket that is still open. Its end is part of the resume,
            // not a new loss of the connection: the state stays `reconnecting` while it goes,
            // so no SignalDisconnectedEvent starts another reconnect.
            _connectionState = ConnectionState::reconnecting;
            events()->emit(SignalReconnectingEvent());
            kit::Task<> dropped = disposeSocket();
            co_await std::move(dropped);
            if (gone(alive)) throwGone();
            // Requests queued before the old socket was gone are dropped; those made later, while
            // the new socket opens, are queued afresh.
            _queue.clear();
            clearPingInterval();
        } else {
            kit::Task<> cleaned = cleanUp();
            co_await std::move(cleaned);
            if (gone(alive)) throwGone();
            // Must follow cleanUp, which sets the state to disconnected.
            _connectionState = ConnectionState::connecting;
            events()->emit(SignalConnectingEvent());
        }

        // The socket may still call back after the client is destroyed, so the handlers go through
        // the weak pointer and a late frame is ignored.
        WebSocketEventHandlers handlers{[alive](const WebSocketFrame &frame) {
                                            if (auto a = alive.lock(); a && *a)
                                                (*a)->onSocketData(frame);
                                        },
                                        [alive] {
                                            if (auto a = alive.lock(); a && *a)
                                                (*a)->onSocketDispose();
                                        }};
        platform::HttpHeaders headers{{"Authorization", "Bearer " + token.toUtf8()}};
        kit::Task<std::unique_ptr<RoomwireWebSocketIO>> opening = RoomwireWebSocketIO::connect(
            uri, std::move(headers), std::move(handlers), kConnectTimeoutMs);
        std::unique_ptr<RoomwireWebSocketIO> socket = co_await std::move(opening);
        // A socket opened for a client that is gone closes with this frame.
        if (gone(alive)) throwGone();
        _socket = std::move(socket);
        // Socket and state are set before the event, so a listener that sends from its handler
        // finds the connection ready.
        _connectionState = ConnectionState::connected;
        events()->emit(SignalConnectedEvent());
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    // Also the way out for throwGone in the try block: the client no longer exists, so the state
    // below must not be written.
    if (gone(alive)) std::rethrow_exception(error);

    _connectionState = ConnectionState::disconnected;
    if (reconnect) std::rethrow_exception(error);
    kit::Task<> validated =
        validateAfterFailure(url, token, connectOptions, roomOptions, uri, error);
    co_await std::move(validated);
}

// Asks the server why the first connect failed. Always fails: with the server's answer, or with
// the connect failure where the answer is 200 or the request fails the same way.
kit::Task<> SignalClient::validateAfterFailure(QString url, QString token,
                                               ConnectOptions connectOptions,
                                               RoomOptions roomOptions, QUrl connectUri,
                                               std::exception_ptr connectError) {
    const std::weak_ptr<SignalClient *> alive = _alive;
    std::exception_ptr finalError = connectError;
    try {
        BuildUriOptions uriOptions;
        uriOptions.validate = true;
        // Carries the security of the failed connection over to the validation request, which
        // sends the same token.
        uriOptions.forceSecure = isSecureScheme(connectUri);
        kit::Task<QUrl> built = Utils::buildUri(url, connectOptions, roomOptions, uriOptions);
        const QUrl validateUri = co_await std::move(built);
        kit::Task<SdkHttpResponse> get =
            sdkHttpGet(validateUri, {{"Authorization", "Bearer " + token.toUtf8()}});
        const SdkHttpResponse response = co_await std::move(get);
        if (response.statusCode != 200) {
            // The response body becomes the message. A 401 gives NotAllowed, a 302 gives
            // InternalError.
            finalError = std::make_exception_ptr(
                ConnectException(response.body.toStdString(),
                                 response.statusCode < 400 ? ConnectionErrorReason::InternalError
                                                           : ConnectionErrorReason::NotAllowed,
                                 response.statusCode));
        }
    } catch (...) {
        std::exception_ptr validationError = std::current_exception();
        // If both attempts failed with the same class, connectError stays; a validation error of
        // another class replaces it.
        if (concreteType(validationError) != concreteType(connectError))
            finalError = validationError;
    }
    // Without the client there is no emitter left, so the error is passed on without an event.
    if (gone(alive)) std::rethrow_exception(finalError);
    events()->emit(SignalDisconnectedEvent(DisconnectReason::signalingConnectionFailure));
    std::rethrow_exception(finalError);
}

kit::Task<> SignalClient::watchConnectivity() {
    // The old subscription ends first, so repeated connects do not leave two callbacks running.
    _connectivitySubscription.reset();
    std::weak_ptr<SignalClient *> alive = _alive;
    _connectivitySubscription = platform::Connectivity::I().changes().listen(
        [alive](const platform::ConnectivityList &list) {
            if (auto a = alive.lock(); a && *a) (*a)->onConnectivityChanged(list);
        });
    co_return;
}

void SignalClient::onConnectivityChanged(const platform::ConnectivityList &list) {
    if (platform::contains(list, platform::ConnectivityKind::none)) {
        logger().warning("lost connectivity");
    } else {
        logger().info("Connectivity changed, " + platform::toString(_connectivityResult) + " => " +
                      platform::toString(list));
    }
    // The event needs the old list and the new one, so the member is overwritten only afterwards.
    events()->emit(SignalConnectivityChangedEvent(_connectivityResult, list));
    _connectivityResult = list;
}

// An empty list counts as offline, as does one that contains none. A client destroyed during the
// check also gives false.
kit::Task<bool> SignalClient::networkIsAvailable() {
    if (rwPlatformIsTestImplementation()) co_return true;
    const std::weak_ptr<SignalClient *> alive = _alive;
    kit::Task<platform::ConnectivityList> check = platform::Connectivity::I().checkConnectivity();
    platform::ConnectivityList current = co_await std::move(check);
    if (gone(alive)) co_return false;
    _connectivityResult = std::move(current);
    if (_connectivityResult.empty()) co_return false;
    co_return !platform::contains(_connectivityResult, platform::ConnectivityKind::none);
}

kit::Task<> SignalClient::cleanUp() {
    logger().fine([&] { return "[" + objectId(*this) + "] cleanUp()"; });
    // Set before the wait, so requests made while the socket closes are dropped by sendRequest.
    _connectionState = ConnectionState::disconnected;
    const std::weak_ptr<SignalClient *> alive = _alive;
    kit::Task<> dropped = disposeSocket();
    co_await std::move(dropped);
    if (gone(alive)) co_return;
    _queue.clear();
    clearPingInterval();
}

kit::Task<> SignalClient::disposeSocket() {
    if (!_socket) co_return;
    // Moved out first, so that a second clean-up does not dispose it again.
    std::unique_ptr<RoomwireWebSocketIO> socket = std::move(_socket);
    // The socket now belongs to this coroutine's frame and no member is used after the wait, so no
    // gone() test is needed here.
    kit::Task<bool> disposed = socket->dispose();
    co_await std::move(disposed);
}

// --- receiving ---

void SignalClient::onSocketData(const WebSocketFrame &frame) {
    // A frame that does not hold bytes is ignored without a log line.
    const QByteArray *bytes = std::get_if<QByteArray>(&frame);
    if (!bytes) return;
    roomproto::SignalResponse response;
    if (!response.ParseFromArray(bytes->constData(), static_cast<int>(bytes->size()))) {
        logger().warning("could not decode signal message, dropped");
        return;
    }
    auto &emitter = *events();
    switch (roomproto::whichMessage(response)) {
    case Member::join:
        // The response is local to this call, so its parts can be moved out instead of copied.
        handleJoin(std::move(*response.mutable_join()));
        break;
    case Member::answer:
        emitter.emit(SignalAnswerEvent(toSdkType(response.answer())));
        break;
    case Member::offer:
        emitter.emit(SignalOfferEvent(toSdkType(response.offer())));
        break;
    case Member::trickle: {
        webrtc::IceCandidate candidate;
        // iceCandidateFromJson throws on text it cannot use. Catching it here costs one candidate
        // and keeps the exception out of the socket's callback.
        try {
            candidate = iceCandidateFromJson(response.trickle().candidate_init());
        } catch (const std::exception &) {
            logger().warning("could not parse trickle candidate, dropped");
            return;
        }
        emitter.emit(SignalTrickleEvent(std::move(candidate), response.trickle().target()));
        break;
    }
    case Member::update:
        emitter.emit(SignalParticipantUpdateEvent(toVector(response.update().participants())));
        break;
    case Member::trackPublished:
        emitter.emit(SignalLocalTrackPublishedEvent(response.track_published().cid(),
                                                    response.track_published().track()));
        break;
    case Member::leave:
        emitter.emit(SignalLeaveEvent(std::move(*response.mutable_leave())));
        break;
    case Member::mute:
        emitter.emit(SignalRemoteMuteTrackEvent(response.mute().sid(), response.mute().muted()));
        break;
    case Member::speakersChanged:
        emitter.emit(
            SignalSpeakersChangedEvent(withFiniteLevels(response.speakers_changed().speakers())));
        break;
    case Member::roomUpdate:
        emitter.emit(SignalRoomUpdateEvent(response.room_update().room()));
        break;
    case Member::connectionQuality:
        emitter.emit(SignalConnectionQualityUpdateEvent(
            withFiniteScores(response.connection_quality().updates())));
        break;
    case Member::streamStateUpdate:
        emitter.emit(SignalStreamStateUpdatedEvent(
            toVector(response.stream_state_update().stream_states())));
        break;
    case Member::subscribedQualityUpdate: {
        const auto &u = response.subscribed_quality_update();
        emitter.emit(SignalSubscribedQualityUpdatedEvent(
            u.track_sid(), toVector(u.subscribed_qualities()), toVector(u.subscribed_codecs())));
        break;
    }
    case Member::subscriptionPermissionUpdate: {
        const auto &u = response.subscription_permission_update();
        emitter.emit(SignalSubscriptionPermissionUpdateEvent(u.participant_sid(), u.track_sid(),
                                                             u.allowed()));
        break;
    }
    case Member::refreshToken:
        emitter.emit(SignalTokenUpdatedEvent(response.refresh_token()));
        break;
    case Member::trackUnpublished:
        emitter.emit(SignalTrackUnpublishedEvent(response.track_unpublished().track_sid()));
        break;
    case Member::trackSubscribed:
        emitter.emit(SignalLocalTrackSubscribedEvent(response.track_subscribed().track_sid()));
        break;
    case Member::reconnect:
        emitter.emit(SignalReconnectResponseEvent(std::move(*response.mutable_reconnect())));
        break;
    case Member::requestResponse:
        logger().fine([&] {
            return "received request response: " +
                   roomproto::enumName(response.request_response().reason());
        });
        emitter.emit(SignalRequestResponseEvent(std::move(*response.mutable_request_response())));
        break;
    case Member::roomMoved: {
        logger().fine(
            [&] { return "received room moved: " + response.room_moved().room().name(); });
        // An empty token means there is none to pass on. The token event goes out before the move
        // event, and the token has to be read before the message is moved away below.
        if (!response.room_moved().token().empty())
            emitter.emit(SignalTokenUpdatedEvent(response.room_moved().token()));
        emitter.emit(SignalRoomMovedEvent(std::move(*response.mutable_room_moved())));
        break;
    }
    case Member::pong:
        // A pong restarts the time-out that would otherwise report the connection as lost.
        resetPingTimeout();
        break;
    case Member::pongResp:
        // With the clock at 5045 and a returned stamp of 5000, _rtt becomes 45, which the next
        // sendPing reports.
        _rtt = kit::Clock::I().now() - response.pong_resp().last_ping_timestamp();
        resetPingTimeout();
        break;
    // The protocol knows these messages but the client has no event for them, so they are logged
    // and dropped.
    case Member::subscriptionResponse:
    case Member::mediaSectionsRequirement:
    case Member::subscribedAudioCodecUpdate:
    case Member::publishDataTrackResponse:
    case Member::unpublishDataTrackResponse:
    case Member::dataTrackSubscriberHandles:
    case Member::storeDataBlobResponse:
    case Member::getDataBlobResponse:
        logger().warning("received unknown signal message");
        break;
    case Member::notSet:
        logger().info("signal message not set");
        break;
    }
}

void SignalClient::handleJoin(roomproto::JoinResponse join) {
    if (join.ping_timeout() > 0) {
        // Seconds become milliseconds: a time-out of 15 and an interval of 5 give 15000 and 5000.
        // The cast comes first so that the product is worked out in 64 bits.
        _pingTimeoutMs = std::int64_t(join.ping_timeout()) * 1000;
        _pingIntervalMs = std::int64_t(join.ping_interval()) * 1000;
        logger().info("ping config timeout: " + std::to_string(join.ping_timeout()) +
                      ", interval: " + std::to_string(join.ping_interval()) + " ");
        startPingInterval();
    }
    // Has to be read before join is moved into the event. A later resume sends this sid.
    _participantSid = QString::fromStdString(join.participant().sid());
    events()->emit(SignalJoinResponseEvent(std::move(join)));
}

// Reached from the socket's own end and from a ping time-out. While reconnecting, the end of the
// old socket is expected, so the state stays and no event goes out.
void SignalClient::onSocketDispose() {
    logger().fine([&] { return "SignalClient did disconnect " + toString(_connectionState); });
    if (_connectionState == ConnectionState::reconnecting) return;
    _connectionState = ConnectionState::disconnected;
    events()->emit(SignalDisconnectedEvent(DisconnectReason::disconnected));
}

// --- keep-alive ---

void SignalClient::startPingInterval() {
    clearPingInterval();
    // The time-out runs from now, not from the first ping, so a server that never answers is
    // noticed after _pingTimeoutMs.
    resetPingTimeout();
    // A zero period would fire without pause, and the clock refuses periods beyond its range;
    // the server's time-out then still applies.
    if (!_pingIntervalMs || *_pingIntervalMs <= 0 ||
        *_pingIntervalMs > kit::Clock::kMaxDurationMs) {
        logger().warning("ping interval not set, no pings are sent");
        return;
    }
    _pingIntervalTimer = kit::Clock::I().periodic(*_pingIntervalMs, [this] { sendPing(); });
}

void SignalClient::resetPingTimeout() {
    // Drops the running one-shot before a full period starts again, so the timer fires only after
    // _pingTimeoutMs without a pong.
    _pingTimeoutTimer.reset();
    if (!_pingTimeoutMs || *_pingTimeoutMs > kit::Clock::kMaxDurationMs) {
        logger().warning("ping timeout duration not set");
        return;
    }
    _pingTimeoutTimer = kit::Clock::I().oneShot(*_pingTimeoutMs, [this] {
        logger().warning("ping timeout");
        // A silent connection is treated like a closed socket: the state becomes disconnected and
        // the event goes out. The socket object itself stays in _socket until a clean-up or a
        // resume disposes it.
        onSocketDispose();
    });
}

void SignalClient::clearPingInterval() {
    _pingTimeoutTimer.reset();
    _pingIntervalTimer.reset();
}

// Two requests go out on each tick with the same time, the plain ping and ping_req. Either answer
// restarts the time-out, but only pongResp updates _rtt.
void SignalClient::sendPing() {
    const std::int64_t now = kit::Clock::I().now();
    roomproto::SignalRequest ping;
    ping.set_ping(now);
    sendRequest(std::move(ping));
    roomproto::SignalRequest pingReq;
    pingReq.mutable_ping_req()->set_timestamp(now);
    pingReq.mutable_ping_req()->set_rtt(_rtt);
    sendRequest(std::move(pingReq));
}

// --- sending ---

void SignalClient::sendRequest(roomproto::SignalRequest request, bool enqueueIfReconnecting) {
    if (isDisposed()) {
        logger().warning("[" + objectId(*this) + "] Could not send message, already disposed");
        return;
    }
    const RequestMember member = roomproto::whichMessage(request);
    // During a reconnect these four kinds fall through to the warning at the end and are dropped,
    // while others, such as an offer or a mute, wait in _queue.
    const bool neverQueued = member == RequestMember::syncState ||
                             member == RequestMember::trickle || member == RequestMember::answer ||
                             member == RequestMember::simulate;
    if (_connectionState == ConnectionState::reconnecting && enqueueIfReconnecting &&
        !neverQueued) {
        _queue.push_back(std::move(request));
        return;
    }
    if (_connectionState == ConnectionState::connected && _socket) {
        std::string bytes;
        request.SerializeToString(&bytes);
        _socket->send(QByteArray::fromStdString(bytes));
        return;
    }
    logger().warning("[" + objectId(*this) + "] Could not send message, socket not connected");
}

void SignalClient::sendQueuedRequests() {
    if (_queue.empty()) return;
    std::deque<roomproto::SignalRequest> queued;
    // Swapped out first, so the loop runs over its own list and leaves _queue empty for new
    // requests.
    queued.swap(_queue);
    // Passing false keeps a request from going back into the queue. If the state is not connected
    // it is dropped with a warning, so this has to be called once the socket is open. Requests go
    // out in the order they were queued.
    for (auto &request : queued)
        sendRequest(std::move(request), false);
}

void SignalClient::sendOffer(const webrtc::SessionDescription &offer) {
    roomproto::SignalRequest r;
    *r.mutable_offer() = toPbType(offer);
    sendRequest(std::move(r));
}

void SignalClient::sendAnswer(const webrtc::SessionDescription &answer) {
    roomproto::SignalRequest r;
    *r.mutable_answer() = toPbType(answer);
    sendRequest(std::move(r));
}

// A candidate is dropped when the socket is not connected, as sendRequest does not queue trickle
// messages.
void SignalClient::sendIceCandidate(const webrtc::IceCandidate &candidate,
                                    roomproto::SignalTarget target) {
    roomproto::SignalRequest r;
    r.mutable_trickle()->set_candidate_init(iceCandidateToJson(candidate));
    r.mutable_trickle()->set_target(target);
    sendRequest(std::move(r));
}

void SignalClient::sendMuteTrack(const std::string &trackSid, bool muted) {
    roomproto::SignalRequest r;
    r.mutable_mute()->set_sid(trackSid);
    r.mutable_mute()->set_muted(muted);
    sendRequest(std::move(r));
}

void SignalClient::sendAddTrack(const roomproto::AddTrackRequest &request) {
    roomproto::SignalRequest r;
    *r.mutable_add_track() = request;
    sendRequest(std::move(r));
}

void SignalClient::sendUpdateTrackSettings(const roomproto::UpdateTrackSettings &settings) {
    roomproto::SignalRequest r;
    *r.mutable_track_setting() = settings;
    sendRequest(std::move(r));
}

void SignalClient::sendSyncState(
    std::optional<roomproto::SessionDescription> answer,
    std::optional<roomproto::SessionDescription> offer,
    const roomproto::UpdateSubscription &subscription,
    std::optional<std::vector<roomproto::TrackPublishedResponse>> publishTracks,
    const std::vector<roomproto::DataChannelInfo> &dataChannels,
    const std::vector<std::string> &trackSidsDisabled,
    const std::vector<roomproto::DataChannelReceiveState> &receiveStates) {
    roomproto::SignalRequest r;
    roomproto::SyncState *s = r.mutable_sync_state();
    // Without an answer or offer the field stays unset, which the receiver can tell from an empty
    // description.
    if (answer) *s->mutable_answer() = *answer;
    if (offer) *s->mutable_offer() = *offer;
    *s->mutable_subscription() = subscription;
    if (publishTracks)
        for (const auto &t : *publishTracks)
            *s->add_publish_tracks() = t;
    for (const auto &c : dataChannels)
        *s->add_data_channels() = c;
    for (const auto &sid : trackSidsDisabled)
        s->add_track_sids_disabled(sid);
    for (const auto &state : receiveStates)
        *s->add_datachannel_receive_states() = state;
    // A sync state is not queued, so this call has an effect only once the new socket is
    // connected.
    sendRequest(std::move(r));
}

void SignalClient::sendUpdateSubscriptionPermissions(
    const std::vector<roomproto::TrackPermission> &trackPermissions) {
    roomproto::SignalRequest r;
    r.mutable_subscription_permission()->set_all_participants(true);
    for (const auto &p : trackPermissions)
        *r.mutable_subscription_permission()->add_track_permissions() = p;
    sendRequest(std::move(r));
}

// Waits for nothing itself. A finished task means that the request was given to the socket, queued
// or dropped by sendRequest, not that the server has received it.
kit::Task<> SignalClient::sendLeave() {
    roomproto::SignalRequest r;
    r.mutable_leave()->set_reason(roomproto::CLIENT_INITIATED);
    r.mutable_leave()->set_action(roomproto::LeaveRequest_Action_DISCONNECT);
    sendRequest(std::move(r));
    co_return;
}

} // namespace roomwire
