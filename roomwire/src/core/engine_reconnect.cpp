// Reconnect episodes of the engine: scheduling, the attempts (resume or full restart), giving
// up, and the publisher readiness and track publication waits.

#include "roomwire/src/core/engine.h"

#include "roomwire/src/core/engine_waits.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <cmath>

namespace roomwire {

namespace {

// Base delay before attempt n + 1 after n failures; 0 stands for a short random wait.
constexpr std::array<std::int64_t, 10> kReconnectDelaysMs = {0,    300,  1200, 2700, 4800,
                                                             7000, 7000, 7000, 7000, 7000};
// Upper bound of the wait before the first attempt: a draw of 0.4 gives 60 ms.
constexpr double kFirstAttemptSpreadMs = 150;
// Waiting for a network before an attempt: ten connection time-outs.
constexpr std::int64_t kNetworkWaitMs = 10 * Engine::kTimeoutMs;

} // namespace

// Picks the base delay by failure count and spreads it between half and one and a half times its
// value. With 4 failures the base is 4800; a draw of 0.25 gives 4800 * 0.75 = 3600, and the range
// is 2400 to 7200.
std::int64_t Engine::reconnectDelayInMs(int failedAttempts) {
    // Keeps the index inside the table: a negative count uses the first entry, and 12 failures use
    // the last, 7000.
    const std::size_t index = static_cast<std::size_t>(
        std::clamp(failedAttempts, 0, static_cast<int>(kReconnectDelaysMs.size()) - 1));
    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(_random);
    const std::int64_t base = kReconnectDelaysMs[index];
    // llround rounds half away from zero.
    if (base == 0) return std::llround(r * kFirstAttemptSpreadMs);
    return std::llround(static_cast<double>(base) * (r + 0.5));
}

// Entry point for every reconnect trigger shown here: lost connections, negotiation errors and
// retries. It schedules an attempt and does not run one. The failure count is left alone, so
// several triggers in a row restart the wait without using up attempts.
void Engine::handleReconnect(ClientDisconnectReason reason,
                             std::optional<roomproto::ReconnectReason> reconnectReason) {
    if (_closed) {
        logger().fine("handleReconnect: engine is closed, skip");
        return;
    }
    logger().info("handleReconnect: " + toString(connectionState()) +
                  ", reason: " + toString(reason));
    // These reasons rule out a resume. The flag stays set until attemptReconnect picks it up, so a
    // later and milder trigger cannot undo it.
    if (reason == ClientDisconnectReason::negotiationFailed ||
        reason == ClientDisconnectReason::peerConnectionFailed)
        _fullRestartPending = true;
    setReconnecting(true);
    // Taken while no attempt has failed yet, so retries within the episode keep the original start
    // time.
    if (_reconnectAttempts == 0) _reconnectStart = kit::Clock::I().now();

    if (_reconnectAttempts < kMaxReconnectAttempts) {
        const std::int64_t delay = reconnectDelayInMs(_reconnectAttempts);
        events()->emit(
            EngineAttemptReconnectEvent(_reconnectAttempts + 1, kMaxReconnectAttempts, delay));
        // Drops a timer that is still waiting, so two triggers do not leave two timers running.
        _reconnectTimer.reset();
        // Gives the provider the current token before the attempt, which may ask it for another
        // region.
        if (_token && _regionUrlProvider) _regionUrlProvider->setToken(*_token);
        logger().fine("reconnecting in " + std::to_string(delay) + "ms, retry times " +
                      std::to_string(_reconnectAttempts));
        scheduleAttempt(delay, reason, reconnectReason);
        return;
    }
    logger().info("reconnectAttempts exceeded, disconnecting...");
    // Marked closed before the clean-up is launched, so triggers that arrive during the clean-up
    // stop at the check at the top.
    markClosed();
    kit::launch(giveUp(DisconnectReason::reconnectAttemptsExceeded), "give up reconnecting");
}

// The attempt starts from the event loop, not inside the timer's callback: it may replace or
// drop that very timer.
void Engine::scheduleAttempt(std::int64_t delayMs, ClientDisconnectReason reason,
                             std::optional<roomproto::ReconnectReason> reconnectReason) {
    std::weak_ptr<Engine *> alive = _alive;
    // The timer and the queued call capture the weak token and not `this`, since either can fire
    // after the engine is gone.
    _reconnectTimer = kit::Clock::I().oneShot(delayMs, [alive, reason, reconnectReason] {
        // The call is queued on the application object, so it runs in the thread that object lives
        // in, after the timer's callback has returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, reason, reconnectReason] {
                auto engine = alive.lock();
                if (!engine || !*engine) return;
                kit::launch((*engine)->attemptReconnect(reason, reconnectReason),
                            "attemptReconnect");
            },
            Qt::QueuedConnection);
    });
}

// Cleans up first and reports last. If the engine is destroyed during the clean-up, no event is
// emitted.
kit::Task<> Engine::giveUp(DisconnectReason reason) {
    std::weak_ptr<Engine *> alive = _alive;
    kit::Task<> cleaned = cleanUp();
    co_await std::move(cleaned);
    if (alive.expired()) co_return;
    events()->emit(EngineDisconnectedEvent(reason));
}

// Runs one attempt from start to outcome. It waits for a network if there is none, then resumes or
// restarts, and finally either ends the episode, schedules the next attempt or gives up.
kit::Task<> Engine::attemptReconnect(ClientDisconnectReason reason,
                                     std::optional<roomproto::ReconnectReason> reconnectReason) {
    std::weak_ptr<Engine *> alive = _alive;
    // Only one attempt runs at a time. A call that is turned away here is not queued; a full
    // restart requested meanwhile survives in `_fullRestartPending` and is seen at the end.
    if (_closed || _attemptInProgress) co_return;
    // A resume is ruled out when the server's configuration disables it or the platform cannot
    // restart ICE.
    if ((_clientConfiguration &&
         _clientConfiguration->resume_connection() == roomproto::DISABLED) ||
        !capabilities().supportsIceRestart)
        _fullRestartPending = true;
    // The request is moved into a local and the flag cleared, so that finding it set again after
    // the attempt means a new request came in while the attempt ran.
    const bool isFull = _fullRestartPending;
    _fullRestartPending = false;
    _fullRestartInProgress = isFull;
    _attemptInProgress = true;

    // The error is carried out of the handler because the handling below awaits, and C++ forbids
    // co_await inside a catch block.
    std::exception_ptr error;
    try {
        kit::Task<bool> checking = _signalClient->networkIsAvailable();
        const bool network = co_await std::move(checking);
        if (alive.expired()) co_return;
        if (!network) {
            logger().info("no internet connection, waiting...");
            // Waits until a connectivity report no longer contains `none`. Running into the
            // time-out throws, which counts as a failed attempt like any other.
            EventWaiter<SignalConnectivityChangedEvent, SignalEvent> back(
                *_signalClient->events(), [](const SignalConnectivityChangedEvent &e) {
                    return !platform::contains(e.state, platform::ConnectivityKind::none);
                });
            kit::Task<std::shared_ptr<const SignalConnectivityChangedEvent>> waiting =
                back.wait(kNetworkWaitMs, [] {
                    return std::make_exception_ptr(ConnectException(
                        "attemptReconnect: Timed out waiting for SignalConnectivityChangedEvent",
                        ConnectionErrorReason::Timeout));
                });
            co_await std::move(waiting);
            if (alive.expired()) co_return;
        }
        if (isFull) {
            kit::Task<> restarting = restartConnection();
            co_await std::move(restarting);
        } else {
            kit::Task<> resuming = resumeConnection(reason, reconnectReason);
            co_await std::move(resuming);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (alive.expired()) co_return;

    if (!error) {
        clearPendingReconnect();
        _attemptInProgress = false;
        setReconnecting(false);
    } else {
        // Raised before handleReconnect is called, which derives the next delay, the attempt
        // number and the limit check from it.
        ++_reconnectAttempts;
        logger().warning(std::string(isFull ? "full reconnect" : "resume") +
                             " attempt failed: " + kit::describe(error),
                         error);
        // Decides the kind of the next attempt. A failed full restart is followed by another full
        // one, and a resume that failed on the socket or on media is upgraded to full; after other
        // errors a resume may be tried again.
        if (isFull || isA<WebSocketException>(error) || isA<MediaConnectException>(error))
            _fullRestartPending = true;
        // This error ends the episode at once, even with attempts left.
        if (isA<UnexpectedConnectionState>(error)) {
            logger().info("attemptReconnect: disconnecting...");
            markClosed();
            kit::Task<> givingUp = giveUp(DisconnectReason::disconnected);
            co_await std::move(givingUp);
            if (alive.expired()) co_return;
        } else {
            // Passes no reconnect reason, so the one from the original trigger applies to the
            // first attempt only.
            handleReconnect(ClientDisconnectReason::reconnectRetry);
        }
    }
    _attemptInProgress = false;
    _fullRestartInProgress = false;
    // The attempt succeeded, but a full restart was asked for while it ran, for example by a peer
    // connection that failed. Without this dispatch the request would stay pending with nothing to
    // act on it.
    if (!error && _fullRestartPending && !_closed) {
        logger().info("attemptReconnect: full reconnect requested mid-attempt, dispatching");
        handleReconnect(ClientDisconnectReason::reconnectRetry);
    }
}

// Keeps the transports and renews the signalling: reconnect the socket, send a new publisher offer
// if one was ever negotiated, then wait for the primary connection. A step that fails throws, and
// attemptReconnect decides what follows.
kit::Task<> Engine::resumeConnection(ClientDisconnectReason reason,
                                     std::optional<roomproto::ReconnectReason> reconnectReason) {
    std::weak_ptr<Engine *> alive = _alive;
    if (_closed) co_return;
    if (!_url || !_token) throw UnexpectedStateException("resumeConnection: never connected");
    events()->emit(EngineResumingEvent());

    std::shared_ptr<EventsEmitter<EngineEvent>> emitter = events();
    // Created before the connect call, so an event emitted while that call is still running is not
    // missed. The local `emitter` keeps the event source alive for the waiter.
    EventWaiter<SignalReconnectedEvent, EngineEvent> reconnected(*emitter);
    kit::Task<> signalling = _signalClient->connect(*_url, *_token, _connectOptions, _roomOptions,
                                                    true, reconnectReason);
    co_await std::move(signalling);
    if (alive.expired()) co_return;
    kit::Task<std::shared_ptr<const SignalReconnectedEvent>> waiting =
        reconnected.wait(kTimeoutMs, [] {
            return std::make_exception_ptr(
                ConnectException("resumeConnection: Timed out waiting for SignalReconnectedEvent",
                                 ConnectionErrorReason::Timeout));
        });
    co_await std::move(waiting);
    if (alive.expired()) co_return;
    logger().fine("resumeConnection: reason: " + toString(reason));

    if (_publisherNegotiated && _publisher) {
        logger().fine("resumeConnection: negotiating publisher...");
        std::shared_ptr<Transport> publisher = _publisher;
        kit::Task<> offering = publisher->createAndSendOffer(RTCOfferOptions{});
        co_await std::move(offering);
        if (alive.expired()) co_return;
    }

    // A reference to the member, valid to use only because nothing is awaited between here and the
    // last use of `primary`.
    const std::shared_ptr<Transport> &primary = _subscriberPrimary ? _subscriber : _publisher;
    const bool connected =
        primary && primary->pc()->connectionState() == webrtc::PeerConnectionState::connected;
    logger().fine(std::string("resumeConnection: primary connected: ") +
                  (connected ? "true" : "false"));
    if (!connected) {
        if (_subscriber) _subscriber->setRestartingIce(true);
        logger().fine("resumeConnection: Waiting for primary to connect...");
        // Waits on the common base type, so either side's event can match. No await lies between
        // reading the state above and creating this waiter, so the change cannot slip through in
        // between.
        EventWaiter<EnginePeerStateUpdatedEvent, EngineEvent> primaryConnected(
            *emitter, [](const EnginePeerStateUpdatedEvent &e) {
                return e.isPrimary && e.state == webrtc::PeerConnectionState::connected;
            });
        kit::Task<std::shared_ptr<const EnginePeerStateUpdatedEvent>> connecting =
            primaryConnected.wait(kTimeoutMs, [] {
                // attemptReconnect treats this exception type as a reason to make the next attempt
                // a full restart.
                return std::make_exception_ptr(MediaConnectException(
                    "resumeConnection: Timed out waiting for EnginePeerStateUpdatedEvent"));
            });
        co_await std::move(connecting);
        if (alive.expired()) co_return;
        logger().fine("resumeConnection: primary connected");
    }
    // The socket may have dropped again during the waits above. Without this check the resume
    // would be announced with no signalling behind it.
    if (_signalClient->connectionState() != ConnectionState::connected)
        throw ConnectException("resumeConnection: signal connection severed during resume",
                               ConnectionErrorReason::InternalError, 0);
    // Cleared before the event, so a listener of EngineResumedEvent finds the engine no longer
    // marked as reconnecting.
    setReconnecting(false);
    events()->emit(EngineResumedEvent());
}

// Tears down signalling, channels and both transports, then connects anew to the given region or,
// without one, to `_url`. On failure it calls itself with the next region from the provider; when
// there is none, the latest error goes to the caller. Trying several regions this way counts as
// one attempt.
kit::Task<> Engine::restartConnection(std::optional<QString> regionUrl) {
    std::weak_ptr<Engine *> alive = _alive;
    if (_closed) co_return;
    if (!_url || !_token) throw UnexpectedStateException("restartConnection: never connected");
    events()->emit(EngineFullRestartingEvent());

    // Kept for use after the handler, because asking for the next region needs an await.
    std::exception_ptr error;
    try {
        if (_signalClient->connectionState() == ConnectionState::connected) {
            kit::Task<> cleaned = _signalClient->cleanUp();
            co_await std::move(cleaned);
            if (alive.expired()) co_return;
        }
        _reliableDCPub = _lossyDCPub = _reliableDCSub = _lossyDCSub = nullptr;
        // The member is emptied before the await, so code that runs during the disposal sees no
        // publisher rather than one being taken apart. The subscriber is treated the same way.
        if (std::shared_ptr<Transport> publisher = std::exchange(_publisher, nullptr)) {
            kit::Task<bool> disposed = publisher->dispose();
            co_await std::move(disposed);
            if (alive.expired()) co_return;
        }
        // Fails anyone still waiting for the old publisher, which will never connect now.
        resetPublisherConnection();
        if (std::shared_ptr<Transport> subscriber = std::exchange(_subscriber, nullptr)) {
            kit::Task<bool> disposed = subscriber->dispose();
            co_await std::move(disposed);
            if (alive.expired()) co_return;
        }
        resetDataState(false);
        // The local copy keeps the old listener alive until its cancellation has finished. That
        // happens before the new listener is created, so the two do not handle signals side by
        // side.
        std::shared_ptr<SignalListener> listener = _signalListener;
        kit::Task<> cancelled = listener->cancelAll();
        co_await std::move(cancelled);
        if (alive.expired()) co_return;
        // The engine may have been closed during the awaits above; connecting now would bring a
        // closed engine back to life.
        if (_closed) {
            logger().info("restartConnection: engine closed during teardown, not reconnecting");
            co_return;
        }
        recreateSignalListener();
        kit::Task<> connecting = connectInternal(regionUrl.value_or(*_url), *_token,
                                                 _connectOptions, _roomOptions, nullptr);
        co_await std::move(connecting);
        if (alive.expired()) co_return;
        // A publisher that was in use before must be up again before the restart is reported.
        if (_publisherNegotiated) {
            kit::Task<> ensured = ensurePublisherConnected();
            co_await std::move(ensured);
            if (alive.expired()) co_return;
        }
        if (_regionUrlProvider) _regionUrlProvider->resetAttempts();
        events()->emit(EngineRestartedEvent());
    } catch (...) {
        error = std::current_exception();
    }
    if (!error || alive.expired()) co_return;
    std::shared_ptr<RegionUrlProvider> provider = _regionUrlProvider;
    if (!provider) std::rethrow_exception(error);
    kit::Task<std::optional<QString>> asking = provider->getNextBestRegionUrl();
    const std::optional<QString> next = co_await std::move(asking);
    if (alive.expired()) co_return;
    // The regions are used up. The provider is reset so that the next attempt can go through them
    // again.
    if (!next) {
        provider->resetAttempts();
        std::rethrow_exception(error);
    }
    kit::Task<> retrying = restartConnection(next);
    co_await std::move(retrying);
}

// The flag records that publishing is in use. resumeConnection and restartConnection read it to
// decide whether the publisher must be brought back too.
void Engine::negotiate() {
    if (!_publisher) return;
    _publisherNegotiated = true;
    _publisher->negotiate();
}

// Lets concurrent callers share one check: the first starts it and the others join its waiter. A
// completed waiter is replaced, so an earlier failure is not handed to a new caller.
kit::Task<> Engine::ensurePublisherConnected() {
    std::shared_ptr<kit::Completer<>> waiter = _publisherConnectedWaiter;
    if (!waiter || waiter->isCompleted()) {
        waiter = std::make_shared<kit::Completer<>>();
        // Stored before the launch, since the check compares this member with its own waiter when
        // it ends.
        _publisherConnectedWaiter = waiter;
        kit::launch(runPublisherCheck(waiter), "publisher check");
    }
    // Everybody waits on the shared outcome, so a reset of the publisher fails all at once.
    kit::Completer<> outcome = *waiter;
    co_await outcome;
}

kit::Task<> Engine::runPublisherCheck(std::shared_ptr<kit::Completer<>> waiter) {
    std::weak_ptr<Engine *> alive = _alive;
    try {
        kit::Task<> ensuring = publisherEnsureConnected();
        co_await std::move(ensuring);
        waiter->complete();
    } catch (...) {
        waiter->completeError(std::current_exception());
    }
    // Clears the member only if it still holds this check's waiter. After a reset, a newer call
    // may have stored its own, which must stay.
    if (!alive.expired() && _publisherConnectedWaiter == waiter) _publisherConnectedWaiter.reset();
}

// Returns at once if the publisher is connected; otherwise it waits for the connected event and
// throws TimeoutException after kTimeoutMs. With no publisher the state is empty, negotiate() does
// nothing and the wait begins all the same.
kit::Task<> Engine::publisherEnsureConnected() {
    std::optional<webrtc::PeerConnectionState> state;
    if (_publisher) state = _publisher->pc()->connectionState();
    if (state == webrtc::PeerConnectionState::connected) co_return;
    logger().fine("Publisher is not connected...");
    std::shared_ptr<EventsEmitter<EngineEvent>> emitter = events();
    // Created before negotiate(), so a quick connection is not missed.
    EventWaiter<EnginePublisherPeerStateUpdatedEvent, EngineEvent> connected(
        *emitter, [](const EnginePublisherPeerStateUpdatedEvent &e) {
            return e.state == webrtc::PeerConnectionState::connected;
        });
    // A publisher that is already connecting is left to finish; another negotiation is started in
    // the other states.
    if (state != webrtc::PeerConnectionState::connecting) negotiate();
    logger().fine("Waiting for publisher to ice-connect...");
    kit::Task<std::shared_ptr<const EnginePublisherPeerStateUpdatedEvent>> waiting = connected.wait(
        kTimeoutMs, [] { return std::make_exception_ptr(TimeoutException("Timeout")); });
    co_await std::move(waiting);
}

// Completes the shared waiter with an error, waking all its callers, and then drops it so that the
// next ensurePublisherConnected starts a new check.
void Engine::resetPublisherConnection() {
    if (_publisherConnectedWaiter && !_publisherConnectedWaiter->isCompleted())
        _publisherConnectedWaiter->completeError(ConnectException(
            "Publisher connection reset", ConnectionErrorReason::InternalError, 0));
    _publisherConnectedWaiter.reset();
}

// Sends the request and waits for the published event that carries the same cid, so several tracks
// can be added at once without mixing up their replies. The local listener pointer keeps the
// listener alive if a restart replaces the member meanwhile.
kit::Task<roomproto::TrackInfo> Engine::addTrack(roomproto::AddTrackRequest request) {
    std::shared_ptr<SignalListener> listener = _signalListener;
    const std::string cid = request.cid();
    WaitForOptions<SignalLocalTrackPublishedEvent> options;
    options.filter = [cid](const SignalLocalTrackPublishedEvent &e) { return e.cid == cid; };
    // Throws instead of returning a substitute, so `published` is not reached after a time-out.
    options.onTimeout = []() -> std::shared_ptr<const SignalLocalTrackPublishedEvent> {
        throw TrackPublishException("Failed to publish track");
    };
    // The wait is set up before the request is sent; keep this order, so that the reply has a
    // waiter.
    kit::Task<std::shared_ptr<const SignalLocalTrackPublishedEvent>> waiting =
        listener->waitFor<SignalLocalTrackPublishedEvent>(kTimeoutMs, std::move(options));
    _signalClient->sendAddTrack(request);
    std::shared_ptr<const SignalLocalTrackPublishedEvent> published = co_await std::move(waiting);
    co_return published->track;
}

} // namespace roomwire
