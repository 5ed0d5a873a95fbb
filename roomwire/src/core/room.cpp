/*
 * Runs the life of a room: it wires up the engine, connects with at most one retry in another
 * region, disconnects and tears everything down. disconnect waits for the engine to end and then
 * calls _cleanUp, which disposal runs as well. Connecting, disconnecting and cleaning up hold a
 * weak copy of `_alive` and look at it after an await before touching members again. runDispose
 * has no such check, so the room must exist until that task has finished.
 */
#include "roomwire/src/core/room.h"

#include "kit/errors.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/object_id.h"
#include "roomwire/src/track/audio_management.h"

#include <QUrl>

namespace roomwire {

namespace {

// A failure of the first attempt that another region may not have.
bool worthAnotherRegion(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const WebSocketException &) {
        return true;
    } catch (const ConnectException &e) {
        // A refusal normally holds in every region, so NotAllowed with status 401 gives false.
        // Status 403 is the exception and gives true, as does a ConnectException with another
        // reason.
        return e.reason() != ConnectionErrorReason::NotAllowed || e.statusCode() == 403;
    } catch (...) {
        return false;
    }
}

// Awaits one step of a teardown; a failure is logged and the teardown goes on.
template <class T> kit::Task<> settle(kit::Task<T> step, const char *what) {
    // Only what the task throws while awaited is caught, not an exception raised while the caller
    // builds the argument. `what` is kept as a bare pointer across the await, so pass a string
    // literal.
    try {
        co_await std::move(step);
    } catch (...) {
        logger().warning(std::string("[Room] ") + what +
                             " failed: " + kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

// Applied to the region request, not to the connect itself: a 401 there means the token was
// refused.
bool isUnauthorizedConnect(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ConnectException &e) {
        return e.statusCode() == 401;
    } catch (...) {
        return false;
    }
}

} // namespace

std::string RoomConnectedEvent::toString() const {
    return "RoomConnectedEvent(room: " + (room ? objectId(*room) : std::string("null")) +
           ", metadata: " + metadata + ")";
}

Room::Room(std::shared_ptr<webrtc::Engine> rtc, SdkHttpGet regionHttpGet)
    : _alive(std::make_shared<Room *>(this)), _rtc(std::move(rtc)),
      _regionHttpGet(std::move(regionHttpGet)) {
    _engine = std::make_unique<Engine>(_rtc);
    _engineListener = _engine->createListener();
    _setUpEngineListeners();
    _signalListener = _engine->signalClient().createListener();
    _setUpSignalListeners();

    // The queue is shared and a flush may hold on to it, so its callback captures the emitter
    // weakly instead of the room. Once the emitter is gone, failures are dropped silently.
    std::weak_ptr<EventsEmitter<RoomEvent>> emitter = events();
    _pendingTrackQueue = std::make_shared<PendingTrackQueue>(
        [emitter](std::shared_ptr<const TrackSubscriptionExceptionEvent> event) {
            if (auto e = emitter.lock()) e->emit(std::shared_ptr<const RoomEvent>(event));
        });

    _selfListener = createListener();
    // Listens to every room event, so observers of the notifier hear of each one without separate
    // wiring.
    _selfListener->listen([this](const RoomEvent &event) {
        logger().finer(
            [&] { return "[RoomEvent] " + event.toString() + ", will notifyListeners()"; });
        notifyListeners();
    });
    _selfListener->on<RoomConnectedEvent>([this](const RoomConnectedEvent &) {
        // The list is emptied before anyone is woken, so a waiter added in response does not
        // disturb this loop. Stopping the timer first keeps a timeout from completing the same
        // waiter again.
        for (auto &waiter : std::exchange(_joinWaiters, {})) {
            waiter->timer.reset();
            waiter->done.complete();
        }
        return _flushPendingTracks();
    });
    _setupRpcListeners();
    _setupDataStreamListeners();
    _dataRouter = createRoomDataEndpoints(*this);
    addDisposeFunc([this] { return runDispose(); });
}

// Members are destroyed after this body, so a coroutine woken by one of their destructors already
// finds the token expired.
Room::~Room() { _alive.reset(); }

ConnectionState Room::connectionState() const { return _engine->connectionState(); }

std::shared_ptr<Participant> Room::getParticipantByIdentity(const std::string &identity) const {
    if (_localParticipant && _localParticipant->identity() == identity) return _localParticipant;
    return _participants.byIdentity(identity);
}

kit::Task<> Room::connect(QString url, QString token) {
    Alive alive = _alive;
    _pendingTrackQueue->updateTtl();
    // A provider is tied to the URL it was made for. Connecting to the same URL again keeps its
    // cached list and its record of tried regions; another URL discards both.
    if (_regionUrlProvider && _regionProviderUrl != url) {
        _regionUrlProvider.reset();
        _regionProviderUrl.clear();
    }
    if (RegionUrlProvider::isCloudUrl(QUrl(url))) {
        if (_regionUrlProvider) {
            _regionUrlProvider->setToken(token);
        } else {
            _regionUrlProvider = std::make_shared<RegionUrlProvider>(url, token, _regionHttpGet);
            _regionProviderUrl = url;
        }
        // Not awaited, so a slow or failing region request does not hold up the connect. The task
        // has its own reference to the provider.
        kit::launch(fetchRegionSettings(_regionUrlProvider), "region settings");
    }
    kit::Task<> audio = NativeAudioManagement::start();
    co_await std::move(audio);
    if (alive.expired()) co_return;

    _connecting = true;
    std::exception_ptr error;
    try {
        kit::Task<> connecting = connectEngine(url, token);
        co_await std::move(connecting);
    } catch (...) {
        // co_await is not allowed in a catch handler, and `_connecting` must be cleared on failure
        // too, so the error is kept and thrown again at the end.
        error = std::current_exception();
    }
    if (alive.expired()) co_return;
    _connecting = false;
    if (!error) co_return;
    // A connect that failed is over: the end of its signalling socket must not start the
    // engine's reconnects behind the caller's back. A later connect opens the engine again.
    _engine->markClosed();
    std::rethrow_exception(error);
}

// The engine's connect, and the one retry in another region.
kit::Task<> Room::connectEngine(QString url, QString token) {
    Alive alive = _alive;
    // A local reference, because another connect may replace `_regionUrlProvider` while this one
    // is suspended.
    std::shared_ptr<RegionUrlProvider> provider = _regionUrlProvider;
    std::exception_ptr first;
    try {
        kit::Task<> connecting =
            _engine->connect(url, token, ConnectOptions{}, _roomOptions, provider);
        co_await std::move(connecting);
        co_return;
    } catch (...) {
        first = std::current_exception();
    }
    if (alive.expired()) std::rethrow_exception(first);
    logger().warning("could not connect to " + url.toStdString() + " " + kit::describe(first));
    // Without a provider the server is not a hosted one and there is no other region to ask for.
    if (!provider || !worthAnotherRegion(first)) std::rethrow_exception(first);

    std::optional<QString> next;
    try {
        kit::Task<std::optional<QString>> finding = provider->getNextBestRegionUrl();
        std::optional<QString> found = co_await std::move(finding);
        next = std::move(found);
    } catch (...) {
        // A refused token is reported in place of the first error. Other failures of the lookup
        // only mean that there is no second attempt, and the caller gets the first error.
        if (isUnauthorizedConnect(std::current_exception())) throw;
        next.reset();
    }
    if (alive.expired() || !next) std::rethrow_exception(first);
    logger().fine([&] {
        return "Initial connection failed with ConnectionError: " + kit::describe(first) +
               ". Retrying with another region: " + next->toStdString();
    });
    std::exception_ptr second;
    try {
        kit::Task<> retry =
            _engine->connect(*next, token, ConnectOptions{}, _roomOptions, provider);
        co_await std::move(retry);
        co_return;
    } catch (...) {
        second = std::current_exception();
    }
    // The recording is kept through the retry and dropped once that has failed too. The caller
    // then sees the second error, not the first.
    if (!alive.expired()) {
        kit::Task<> reset = _preConnectAudioBuffer.reset();
        co_await std::move(reset);
    }
    std::rethrow_exception(second);
}

kit::Task<> Room::fetchRegionSettings(std::shared_ptr<RegionUrlProvider> provider) {
    Alive alive = _alive;
    try {
        kit::Task<roomproto::RegionSettings> fetching = provider->fetchRegionSettings();
        roomproto::RegionSettings settings = co_await std::move(fetching);
        if (!alive.expired() && _regionUrlProvider)
            _regionUrlProvider->setServerReportedRegions(settings);
    } catch (...) {
        logger().warning("could not fetch region settings " +
                         kit::describe(std::current_exception()));
    }
}

kit::Task<> Room::disconnect() {
    Alive alive = _alive;
    // Read before the engine is told to disconnect, since that call may end the reconnect and
    // change the answer.
    const bool reconnectPending = _engine->isReconnectInProgress();
    if (_engine->closed() && !reconnectPending &&
        connectionState() == ConnectionState::disconnected) {
        logger().warning("Engine is already closed");
        co_return;
    }
    // Subscribed before the engine is told: with the signalling connection down the engine
    // reports its end from inside its own disconnect, and a wait started afterwards would miss it
    // and fail after 10 s although the engine has ended.
    std::optional<kit::Task<std::shared_ptr<const EngineDisconnectedEvent>>> ended;
    // With a reconnect pending no end event is awaited; the clean-up follows directly after the
    // engine's disconnect.
    if (!reconnectPending)
        ended.emplace(_engineListener->waitFor<EngineDisconnectedEvent>(kWaitMs));
    kit::Task<> disconnecting = _engine->disconnect(DisconnectReason::clientInitiated);
    co_await std::move(disconnecting);
    if (alive.expired()) co_return;
    if (ended) {
        kit::Task<std::shared_ptr<const EngineDisconnectedEvent>> waiting = std::move(*ended);
        co_await std::move(waiting);
        if (alive.expired()) co_return;
    }
    kit::Task<> cleaning = _cleanUp();
    co_await std::move(cleaning);
}

kit::Task<> Room::_cleanUp(bool disposeLocalParticipant, bool preservePreConnectAudio) {
    Alive alive = _alive;
    logger().fine([&] { return "[" + objectId(*this) + "] cleanUp()"; });
    if (_dataRouter) {
        kit::Task<> reset = settle(_dataRouter->reset(), "data router reset");
        co_await std::move(reset);
        if (alive.expired()) co_return;
    }
    std::vector<std::shared_ptr<RemoteParticipant>> leaving = _participants.participants();
    // Emptied before the first await, so lookups made during the teardown no longer find
    // participants that are leaving. `leaving` keeps them alive until their own disposal is done.
    _participants.clear();
    for (const auto &participant : leaving) {
        kit::Task<> removed = settle(participant->removeAllPublishedTracks(false), "track removal");
        co_await std::move(removed);
        kit::Task<> disposed = settle(participant->dispose(), "participant dispose");
        co_await std::move(disposed);
        if (alive.expired()) co_return;
    }
    _pendingTrackQueue->clear();
    // The local reference keeps the participant alive across the awaits, even if the member is
    // reset meanwhile.
    if (std::shared_ptr<LocalParticipant> local = _localParticipant) {
        kit::Task<> unpublished = settle(local->unpublishAllTracks(), "unpublish");
        co_await std::move(unpublished);
        if (alive.expired()) co_return;
        if (disposeLocalParticipant) {
            kit::Task<> disposed = settle(local->dispose(), "local participant dispose");
            co_await std::move(disposed);
            if (alive.expired()) co_return;
            // Cleared only if it is still the participant disposed here; one set during the await
            // stays.
            if (_localParticipant == local) _localParticipant.reset();
        }
    }
    _activeSpeakers.clear();
    if (!preservePreConnectAudio) {
        kit::Task<> reset = _preConnectAudioBuffer.reset();
        co_await std::move(reset);
        if (alive.expired()) co_return;
    }
    kit::Task<> engineCleaned = settle(_engine->cleanUp(), "engine clean-up");
    co_await std::move(engineCleaned);
    if (alive.expired()) co_return;
    // The room's details go last, so they can still be read while participants and the engine are
    // being shut down.
    _roomInfo.reset();
    _metadata.reset();
    _serverVersion.reset();
    _isRecording = false;
}

kit::Task<bool> Room::dispose() {
    // Comes first so that the sockets closed during the teardown do not start a reconnect. The
    // base class then runs runDispose, which the constructor registered.
    _engine->markClosed();
    kit::Task<bool> disposing = DisposableChangeNotifier::dispose();
    const bool disposed = co_await std::move(disposing);
    co_return disposed;
}

// Every step runs whatever the one before did: a room whose disposal stopped half-way would keep
// its engine, timers and sockets, and the call that owns it could never start another.
kit::Task<> Room::runDispose() {
    // Updates still waiting for the join give up now rather than after their 10 s.
    for (auto &waiter : std::exchange(_joinWaiters, {})) {
        waiter->timer.reset();
        waiter->done.completeError(
            std::make_exception_ptr(UnexpectedStateException("Room disposed")));
    }
    // Runs while the emitter and listeners still exist, so events raised by the clean-up can be
    // delivered.
    kit::Task<> cleaning = settle(_cleanUp(), "clean-up");
    co_await std::move(cleaning);
    if (_dataRouter) {
        kit::Task<> router = settle(_dataRouter->dispose(), "data router dispose");
        co_await std::move(router);
    }
    kit::Task<> buffer = _preConnectAudioBuffer.dispose();
    co_await std::move(buffer);
    kit::Task<> self = settle(_selfListener->dispose(), "room listener dispose");
    co_await std::move(self);
    kit::Task<> emitter = settle(events()->dispose(), "emitter dispose");
    co_await std::move(emitter);
    // Takes care of a local participant that _cleanUp left in place. The member is emptied before
    // the await, so nothing reaches it through the room while it is being disposed.
    if (std::shared_ptr<LocalParticipant> local = std::exchange(_localParticipant, nullptr)) {
        kit::Task<> disposed = settle(local->dispose(), "local participant dispose");
        co_await std::move(disposed);
    }
    // The listeners on the engine and its signalling go before the engine, so its own shutdown no
    // longer calls into the room.
    kit::Task<> signal = settle(_signalListener->dispose(), "signal listener dispose");
    co_await std::move(signal);
    kit::Task<> engineListener = settle(_engineListener->dispose(), "engine listener dispose");
    co_await std::move(engineListener);
    kit::Task<> engine = settle(_engine->dispose(), "engine dispose");
    co_await std::move(engine);
}

} // namespace roomwire
