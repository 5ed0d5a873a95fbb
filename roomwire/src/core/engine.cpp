/*
 * Runs a room connection from joining through resuming and leaving to disposal, over a signal
 * client and a publisher and subscriber transport. Signal events come in through
 * `_signalListener`; the handlers update the transports and shared state and emit engine events,
 * and `connectInternal()` waits for those same events to know that the join and the media
 * connection succeeded. Much of this is coroutines, so the engine may be changed or destroyed
 * during an await, which the weak `_alive` checks detect. `_closed` bars reconnects after a lost
 * signal until `connect()` clears it.
 */
#include "roomwire/src/core/engine.h"

#include "roomwire/src/core/engine_waits.h"
#include "roomwire/src/proto/enum_lookup.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/object_id.h"

namespace roomwire {

namespace {

std::string boolText(bool b) { return b ? "true" : "false"; }

// Draws four values from the system's random source and lets `seed_seq` spread them over the
// generator's large state. A single 32-bit seed would allow only about four billion different
// sequences.
std::mt19937_64 seededGenerator() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
}

// An empty list gives an empty vector, which the callers take as "keep the servers already known".
std::vector<RTCIceServer>
iceServersOf(const google::protobuf::RepeatedPtrField<roomproto::ICEServer> &servers) {
    std::vector<RTCIceServer> out;
    for (const auto &server : servers)
        out.push_back(toSdkType(server));
    return out;
}

} // namespace

Engine::Engine(std::shared_ptr<webrtc::Engine> rtc)
    : _rtc(std::move(rtc)), _signalClient(std::make_unique<SignalClient>()),
      _random(seededGenerator()), _alive(std::make_shared<Engine *>(this)) {
    // Listens to the engine's own events: `onReconnectResponse()` emits `SignalReconnectedEvent`
    // when the resume is done, and only then are the requests queued meanwhile sent.
    _ownListener = createListener();
    _ownListener->on<SignalReconnectedEvent>(
        [this](const SignalReconnectedEvent &) { _signalClient->sendQueuedRequests(); });
    recreateSignalListener();
    addDisposeFunc([this] { return runDispose(); });
}

// Empties the shared slot before the members are destroyed, so code holding a strong reference to
// it reads null instead of a stale address. Weak references expire once the last strong one is
// gone.
Engine::~Engine() { *_alive = nullptr; }

// The old listener is cancelled in a launched task that is not waited for, so this can be called
// from plain code. The handlers are then registered afresh on the new listener.
void Engine::recreateSignalListener() {
    if (_signalListener) kit::launch(_signalListener->cancelAll(), "cancel signal listener");
    _signalListener = std::make_shared<SignalListener>(_signalClient->events(), true);
    SignalListener &l = *_signalListener;
    l.on<SignalJoinResponseEvent>(
        [this](const SignalJoinResponseEvent &e) { return onJoinResponse(e.response); });
    l.on<SignalReconnectResponseEvent>(
        [this](const SignalReconnectResponseEvent &e) { return onReconnectResponse(e.response); });
    l.on<SignalConnectingEvent>([this](const SignalConnectingEvent &) {
        logger().fine("Signal connecting");
        events()->emit(EngineConnectingEvent());
    });
    l.on<SignalReconnectingEvent>([this](const SignalReconnectingEvent &) {
        logger().fine("Signal reconnecting");
        events()->emit(EngineReconnectingEvent());
    });
    // The same event is emitted by `connectInternal()` once the primary peer connection is up, so
    // on its own it doesn't tell a listener that media is connected.
    l.on<SignalConnectedEvent>([this](const SignalConnectedEvent &) {
        logger().fine("Signal connected");
        events()->emit(EngineConnectedEvent());
    });
    l.on<SignalDisconnectedEvent>(
        [this](const SignalDisconnectedEvent &e) { onSignalDisconnected(e.reason); });
    l.on<SignalOfferEvent>([this](const SignalOfferEvent &e) { return onServerOffer(e.sd); });
    l.on<SignalAnswerEvent>([this](const SignalAnswerEvent &e) { return onServerAnswer(e.sd); });
    l.on<SignalTrickleEvent>(
        [this](const SignalTrickleEvent &e) { return onServerTrickle(e.candidate, e.target); });
    l.on<SignalLocalTrackSubscribedEvent>([this](const SignalLocalTrackSubscribedEvent &e) {
        events()->emit(EngineLocalTrackSubscribedEvent(e.trackSid));
    });
    l.on<SignalTokenUpdatedEvent>([this](const SignalTokenUpdatedEvent &e) {
        logger().fine("Server refreshed the token");
        // Replaces the token given to `connect()`, so `_token` holds the latest one the server
        // sent.
        _token = QString::fromStdString(e.token);
    });
    l.on<SignalLeaveEvent>([this](const SignalLeaveEvent &e) { return onLeave(e.request); });
    l.on<SignalRequestResponseEvent>([this](const SignalRequestResponseEvent &e) {
        events()->emit(EngineRequestResponseEvent(e.response));
    });
    l.on<SignalRoomMovedEvent>([this](const SignalRoomMovedEvent &e) { onRoomMoved(e.response); });
}

kit::Task<> Engine::connect(QString url, QString token, ConnectOptions connectOptions,
                            RoomOptions roomOptions,
                            std::shared_ptr<RegionUrlProvider> regionUrlProvider) {
    _closed = false;
    // `disconnect()` can leave the listener cancelled, so a new connection starts with a fresh
    // one. Without it the join response would not reach `onJoinResponse()` and the wait would time
    // out.
    recreateSignalListener();
    kit::Task<> connecting = connectInternal(std::move(url), std::move(token), connectOptions,
                                             roomOptions, std::move(regionUrlProvider));
    co_await std::move(connecting);
}

// Succeeds in three steps: signalling connects, the join response is handled, and the primary peer
// connection reports `connected`. Each of the last two has its own timeout of `kTimeoutMs`,
// counted from the start of that wait. A failure is rethrown to the caller.
kit::Task<> Engine::connectInternal(QString url, QString token, ConnectOptions connectOptions,
                                    RoomOptions roomOptions,
                                    std::shared_ptr<RegionUrlProvider> regionUrlProvider) {
    std::weak_ptr<Engine *> alive = _alive;
    _url = url;
    _token = token;
    _connectOptions = connectOptions;
    _roomOptions = roomOptions;
    // A null provider keeps the one from an earlier call.
    if (regionUrlProvider) _regionUrlProvider = std::move(regionUrlProvider);

    auto stopwatch = std::make_shared<Stopwatch>();
    // Holds the emitter for the whole coroutine. It is declared before the waiters, so it outlives
    // them even if the engine is destroyed during an await.
    std::shared_ptr<EventsEmitter<EngineEvent>> emitter = events();
    std::exception_ptr error;
    try {
        // Both waiters are set up before signalling starts, because the join response, or even the
        // peer state, may arrive while `connect()` is still being awaited.
        EventWaiter<EngineJoinResponseEvent, EngineEvent> joined(*emitter);
        EventWaiter<EnginePeerStateUpdatedEvent, EngineEvent> primaryConnected(
            *emitter, [](const EnginePeerStateUpdatedEvent &e) {
                // Only the primary connection counts; the other one may connect later or not at
                // all without holding this up.
                return e.isPrimary && e.state == webrtc::PeerConnectionState::connected;
            });
        kit::Task<> signalling = _signalClient->connect(url, token, connectOptions, roomOptions);
        co_await std::move(signalling);
        // If the engine is gone, the task ends normally: the caller gets no exception and no event
        // is emitted.
        if (alive.expired()) co_return;

        kit::Task<std::shared_ptr<const EngineJoinResponseEvent>> joining =
            joined.wait(kTimeoutMs, [] {
                return std::make_exception_ptr(
                    ConnectException("Timed out waiting for SignalJoinResponseEvent",
                                     ConnectionErrorReason::Timeout, 0));
            });
        co_await std::move(joining);
        if (alive.expired()) co_return;
        // The publisher can be expected here, because `onJoinResponse()` creates the peer
        // connections before it emits the join event.
        if (_publisher) _publisher->setSetupStopwatch(stopwatch);

        logger().fine("Waiting for engine to connect...");
        kit::Task<std::shared_ptr<const EnginePeerStateUpdatedEvent>> connecting =
            primaryConnected.wait(kTimeoutMs, [] {
                return std::make_exception_ptr(
                    MediaConnectException("Timed out waiting for PeerConnection to connect, "
                                          "please check your network for ice connectivity"));
            });
        co_await std::move(connecting);
        if (alive.expired()) co_return;
        stopwatch->stop();
        logger().info("Engine connected in " + std::to_string(stopwatch->elapsedMs()) + " ms");
        events()->emit(EngineConnectedEvent());
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    if (!alive.expired()) {
        logger().warning("Engine connect failed: " + kit::describe(error), error);
        // During a reconnect a failed attempt is not the end of the connection, so it shows only
        // as the rethrown exception. Outside one, listeners learn of it as `joinFailure`.
        if (!_isReconnecting && !_attemptInProgress)
            events()->emit(EngineDisconnectedEvent(DisconnectReason::joinFailure));
    }
    std::rethrow_exception(error);
}

// Prepares everything the join needs and emits `EngineJoinResponseEvent` last, since that event
// lets `connectInternal()` go on.
kit::Task<> Engine::onJoinResponse(roomproto::JoinResponse response) {
    std::weak_ptr<Engine *> alive = _alive;
    _subscriberPrimary = response.subscriber_primary();
    if (auto servers = iceServersOf(response.ice_servers()); !servers.empty())
        _iceServers = std::move(servers);
    _clientConfiguration = response.has_client_configuration()
                               ? std::optional(response.client_configuration())
                               : std::nullopt;
    // Reading this without a client configuration is fine: protobuf then returns a default
    // instance, so `forceRelay` has its default value.
    const auto forceRelay = response.client_configuration().force_relay();
    logger().info("onConnected subscriberPrimary: " + boolText(_subscriberPrimary) +
                  ", serverVersion: " + response.server_version() + ", iceServers: " +
                  iceServersText(_iceServers) + ", forceRelay: " + roomproto::enumName(forceRelay));

    const RTCConfiguration configuration = buildRtcConfiguration(_iceServers, forceRelay);
    // Transports that already exist are kept, so a join response that arrives while they are in
    // place does not build a second pair.
    if (!_publisher && !_subscriber) {
        kit::Task<> creating = createPeerConnections(configuration);
        co_await std::move(creating);
        if (alive.expired()) co_return;
    }
    // When the subscriber is primary, the publisher's negotiation is put off unless the server
    // asks for fast publishing. When it is not, the publisher has to negotiate now, or the primary
    // connection would not come up.
    if (!_subscriberPrimary || response.fast_publish()) {
        _enabledPublishCodecs = std::vector<roomproto::Codec>(
            response.enabled_publish_codecs().begin(), response.enabled_publish_codecs().end());
        negotiate();
    }
    events()->emit(EngineJoinResponseEvent(std::move(response)));
}

// Resumes on the existing transports, in a fixed order: new configuration, negotiation, lost
// reliable messages, then the event that releases the queued requests.
kit::Task<> Engine::onReconnectResponse(roomproto::ReconnectResponse response) {
    std::weak_ptr<Engine *> alive = _alive;
    if (auto servers = iceServersOf(response.ice_servers()); !servers.empty())
        _iceServers = std::move(servers);
    _clientConfiguration = response.has_client_configuration()
                               ? std::optional(response.client_configuration())
                               : std::nullopt;
    const auto forceRelay = response.client_configuration().force_relay();
    logger().info("handle ReconnectResponse: iceServers: " + iceServersText(_iceServers) +
                  ", forceRelay: " + roomproto::enumName(forceRelay) + ", lastMessageSeq: " +
                  (response.has_last_message_seq() ? std::to_string(response.last_message_seq())
                                                   : std::string("none")));

    const kit::Value configuration = buildRtcConfiguration(_iceServers, forceRelay).toMap();
    // Each transport is updated only if it exists, and the publisher's update has finished before
    // `negotiate()` runs with the new servers.
    if (_publisher) {
        kit::Task<> applying = _publisher->pc()->setConfiguration(configuration);
        co_await std::move(applying);
        if (alive.expired()) co_return;
    }
    if (_subscriber) {
        kit::Task<> applying = _subscriber->pc()->setConfiguration(configuration);
        co_await std::move(applying);
        if (alive.expired()) co_return;
    }
    if (!_subscriberPrimary) negotiate();
    // The presence check matters: an absent number would read as 0 and look like a real position
    // to resend from.
    if (response.has_last_message_seq()) {
        kit::Task<> resending = resendReliableMessagesForResume(response.last_message_seq());
        co_await std::move(resending);
        if (alive.expired()) co_return;
    }
    events()->emit(SignalReconnectedEvent());
}

// Picks one of three ways: RESUME reconnects, RECONNECT or the `can_reconnect` flag asks for a
// full restart, and anything else ends the engine with the server's reason, for example 4 as
// `participantRemoved`.
kit::Task<> Engine::onLeave(roomproto::LeaveRequest leave) {
    std::weak_ptr<Engine *> alive = _alive;
    logger().info("[Signal] Leave received, action: " + roomproto::enumName(leave.action()) +
                  ", reason: " + roomproto::enumName(leave.reason()));
    // Done before the action is looked at, so the new regions are in place when a reconnect
    // starts.
    if (leave.has_regions() && _regionUrlProvider) {
        logger().fine("updating regions");
        _regionUrlProvider->setServerReportedRegions(leave.regions());
    }
    if (leave.action() == roomproto::LeaveRequest_Action_RESUME) {
        handleReconnect(ClientDisconnectReason::leaveReconnect);
        co_return;
    }
    if (leave.action() == roomproto::LeaveRequest_Action_RECONNECT || leave.can_reconnect()) {
        // Set before `handleReconnect()`, so that the reconnect already finds the request for a
        // full restart.
        _fullRestartPending = true;
        handleReconnect(ClientDisconnectReason::leaveReconnect);
        co_return;
    }
    // Comes before `disconnect()`, which, if the signal client still counted as connected, would
    // send a leave and return without cleaning up.
    kit::Task<> cleaned = _signalClient->cleanUp();
    co_await std::move(cleaned);
    if (alive.expired()) co_return;
    _fullRestartPending = false;
    kit::Task<> leaving = disconnect(disconnectReasonFromProtocol(leave.reason()));
    co_await std::move(leaving);
}

void Engine::onSignalDisconnected(DisconnectReason reason) {
    logger().fine("Signal disconnected " + toString(reason));
    // Reconnects only after an unplanned loss. Any other reason, or a loss after `markClosed()`,
    // is just logged.
    if (reason == DisconnectReason::disconnected && !_closed)
        handleReconnect(ClientDisconnectReason::signal, roomproto::RR_SIGNAL_DISCONNECTED);
}

void Engine::onRoomMoved(const roomproto::RoomMovedResponse &response) {
    logger().fine("[Signal] Room moved to " + response.room().name());
    // Updated before the event goes out, so listeners already find the new participant id in the
    // signal client.
    if (response.has_participant())
        _signalClient->setParticipantSid(QString::fromStdString(response.participant().sid()));
    events()->emit(EngineRoomMovedEvent(response));
}

// Acts once per connection: `disconnect()` followed by `dispose()` emits a single
// `EngineClosingEvent`. The flag is set before the waiters are woken, so they see it when they
// check.
void Engine::markClosed() {
    if (_closed) return;
    _closed = true;
    wakeWaiters();
    events()->emit(EngineClosingEvent());
}

// With signalling connected this only sends the leave, and `EngineDisconnectedEvent` follows later
// through `onLeave()`. Otherwise it cleans up and emits the event itself.
kit::Task<> Engine::disconnect(DisconnectReason reason) {
    std::weak_ptr<Engine *> alive = _alive;
    markClosed();
    if (_signalClient->connectionState() == ConnectionState::connected) {
        // The server answers with a leave of its own, which ends the engine.
        kit::Task<> leaving = _signalClient->sendLeave();
        co_await std::move(leaving);
        co_return;
    }
    // A running reconnect is stopped first: the signal client is cleaned up, its listener
    // cancelled so that late events have no effect, and the attempt count and timer cleared.
    if (isReconnectInProgress()) {
        logger().info("disconnect: Cancel the reconnection processing!");
        kit::Task<> cleaned = _signalClient->cleanUp();
        co_await std::move(cleaned);
        if (alive.expired()) co_return;
        kit::Task<> cancelled = _signalListener->cancelAll();
        co_await std::move(cancelled);
        clearPendingReconnect();
    }
    kit::Task<> cleaned = cleanUp();
    co_await std::move(cleaned);
    if (alive.expired()) co_return;
    events()->emit(EngineDisconnectedEvent(reason));
}

// Brings the engine back to its state before a connection, but leaves the listeners and the signal
// client usable for another `connect()`.
kit::Task<> Engine::cleanUp() {
    std::weak_ptr<Engine *> alive = _alive;
    logger().fine("[" + objectId(*this) + "] cleanUp()");
    // The member is emptied before the await, so a second `cleanUp()` that starts meanwhile finds
    // null and does not dispose the same transport again.
    if (std::shared_ptr<Transport> publisher = std::exchange(_publisher, nullptr)) {
        kit::Task<bool> disposed = publisher->dispose();
        co_await std::move(disposed);
        if (alive.expired()) co_return;
    }
    _publisherNegotiated = false;
    if (std::shared_ptr<Transport> subscriber = std::exchange(_subscriber, nullptr)) {
        kit::Task<bool> disposed = subscriber->dispose();
        co_await std::move(disposed);
        if (alive.expired()) co_return;
    }
    kit::Task<> signalling = _signalClient->cleanUp();
    co_await std::move(signalling);
    if (alive.expired()) co_return;
    _fullRestartPending = false;
    _attemptInProgress = false;
    resetDataState(true);
    // Also wakes the waiters, so code waiting for the end of a reconnect does not hang after a
    // cleanup.
    setReconnecting(false);
    clearPendingReconnect();
}

// Marks the engine closed first, while the emitter still works, so that `EngineClosingEvent` is
// delivered. The base class then runs `runDispose()`, registered in the constructor.
kit::Task<bool> Engine::dispose() {
    markClosed();
    kit::Task<bool> disposing = Disposable::dispose();
    const bool disposed = co_await std::move(disposing);
    co_return disposed;
}

// The order matters: `cleanUp()` still uses the signal client, so that is disposed of last, after
// the emitter and both listeners.
kit::Task<> Engine::runDispose() {
    kit::Task<> cleaned = cleanUp();
    co_await std::move(cleaned);
    kit::Task<bool> emitter = events()->dispose();
    co_await std::move(emitter);
    kit::Task<bool> own = _ownListener->dispose();
    co_await std::move(own);
    // The local copy keeps the listener alive during the await, even if the member is replaced
    // meanwhile.
    std::shared_ptr<SignalListener> listener = _signalListener;
    kit::Task<bool> signalListener = listener->dispose();
    co_await std::move(signalListener);
    _receivedSequences.dispose();
    kit::Task<bool> signalClient = _signalClient->dispose();
    co_await std::move(signalClient);
}

// Resets the attempt count, timer and start time together, so the next reconnect begins from zero.
void Engine::clearPendingReconnect() {
    _reconnectAttempts = 0;
    _reconnectTimer.reset();
    _reconnectStart.reset();
}

// Changes the flag before waking the waiters, which would otherwise check the old value and go on
// waiting.
void Engine::setReconnecting(bool on) {
    _isReconnecting = on;
    wakeWaiters();
}

} // namespace roomwire
