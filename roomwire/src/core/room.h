#pragma once

#include "kit/async_lock.h"
#include "kit/clock.h"
#include "kit/task.h"
#include "platform/webrtc/engine.h"
#include "roomwire/src/core/connection_types.h"
#include "roomwire/src/core/engine.h"
#include "roomwire/src/core/participant_collection.h"
#include "roomwire/src/core/pending_track_queue.h"
#include "roomwire/src/core/pre_connect_audio_buffer.h"
#include "roomwire/src/core/region_url_provider.h"
#include "roomwire/src/core/room_data_router.h"
#include "roomwire/src/core/room_events.h"
#include "roomwire/src/participant/participant_room.h"
#include "roomwire/src/support/disposable.h"
#include "roomwire/src/support/events_emittable.h"
#include "roomwire/src/support/events_listener.h"
#include "roomwire/src/track/options.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace roomwire {

class Participant;
class LocalParticipant;
class RemoteParticipant;
struct ParticipantCreationResult;
class Room;

// The join has been processed: the local participant and the participants already present
// exist. `room` is the room that emitted it, which outlives its events.
struct RoomConnectedEvent : RoomEvent {
    RoomConnectedEvent(Room *room, std::string metadata)
        : room(room), metadata(std::move(metadata)) {}
    Room *const room;
    const std::string metadata;
    std::string toString() const override;
};

// One media room on the room server, as the app takes part in it. Use:
//   Room room(rtc);
//   auto listener = room.createListener();
//   listener->on<ParticipantConnectedEvent>(...);          // and the other public events
//   co_await room.connect(url, token);                     // the engine's errors
//   co_await room.localParticipant()->setMicrophoneEnabled(true);
//   ...
//   co_await listener->dispose(); co_await room.disconnect(); co_await room.dispose();
// `disconnect` may fail (TimeoutException when the engine never reports its end); `dispose`
// releases everything in any case. The room must stay alive until its `dispose` has completed.
//
// The room owns its engine, its participants, the pending-track queue and the data router. It
// turns the engine's and the signalling client's internal events into the public room events;
// every event on its emitter also notifies its change listeners. Everything runs on the app's
// event loop.
class Room : public DisposableChangeNotifier,
             public EventsEmittable<RoomEvent>,
             public ParticipantRoom {
public:
    // The wait of `disconnect` for the engine's end, and of a participant update for the join.
    static constexpr std::int64_t kWaitMs = 10'000;

    // `rtc` is the WebRTC engine of the room's peer connections and captures. `regionHttpGet`
    // fetches the hosted service's region list (the platform's HTTP client when not given).
    explicit Room(std::shared_ptr<webrtc::Engine> rtc, SdkHttpGet regionHttpGet = {});
    ~Room() override;
    Room(const Room &) = delete;
    Room &operator=(const Room &) = delete;

    // Completes once the engine has connected; the engine's error otherwise, after at most one
    // retry in another region of the hosted service. The join is processed from the engine's
    // events, so the local participant may appear a moment after this completes.
    kit::Task<> connect(QString url, QString token);
    // Ends the session and cleans up. Fails with TimeoutException when the engine does not
    // report its end within 10 s.
    kit::Task<> disconnect();
    // Releases everything; true for the call that disposed.
    kit::Task<bool> dispose() override;

    // Live: later arrivals and departures show through the same reference.
    const ParticipantCollection &remoteParticipants() const { return _participants; }
    // Null until the first join has been processed, and after the clean-up disposed it.
    const std::shared_ptr<LocalParticipant> &localParticipant() const { return _localParticipant; }
    ConnectionState connectionState() const;
    // The local participant when `identity` is its identity, else the remote one, else null.
    std::shared_ptr<Participant> getParticipantByIdentity(const std::string &identity) const;

    const std::optional<std::string> &metadata() const { return _metadata; }
    const std::optional<std::string> &serverVersion() const { return _serverVersion; }
    bool isRecording() const { return _isRecording; }
    bool canPlaybackAudio() const { return _audioPlaybackAllowed; }
    bool isConnecting() const { return _connecting; }
    const std::optional<roomproto::Room> &roomInfo() const { return _roomInfo; }
    const std::vector<std::shared_ptr<Participant>> &activeSpeakers() const {
        return _activeSpeakers;
    }
    const std::shared_ptr<RegionUrlProvider> &regionUrlProvider() const {
        return _regionUrlProvider;
    }
    std::size_t pendingTrackCount() const { return _pendingTrackQueue->size(); }

    // The RPC and data-stream endpoints (see RoomDataRouter).
    void setDataRouter(std::unique_ptr<RoomDataRouter> router) { _dataRouter = std::move(router); }

    // ParticipantRoom
    Engine &engine() override { return *_engine; }
    const std::shared_ptr<EventsEmitter<RoomEvent>> &roomEvents() const override {
        return events();
    }
    std::shared_ptr<webrtc::Engine> rtc() const override { return _rtc; }
    const RoomOptions &roomOptions() const override { return _roomOptions; }
    RoomTrackDefaults &trackDefaults() override { return _trackDefaults; }
    // Those of the router the room made; null once another router was set.
    NativeDataStreams *dataStreams() override;

private:
    using Alive = std::weak_ptr<Room *>;

    // room.cpp: lifecycle
    kit::Task<> runDispose();
    kit::Task<> _cleanUp(bool disposeLocalParticipant = true, bool preservePreConnectAudio = false);
    kit::Task<> connectEngine(QString url, QString token);
    kit::Task<> fetchRegionSettings(std::shared_ptr<RegionUrlProvider> provider);
    template <class E> void emitWhenConnected(E event) {
        if (connectionState() == ConnectionState::connected) events()->emit(std::move(event));
    }

    // room_engine_handlers.cpp
    void _setUpEngineListeners();
    kit::Task<> onJoinResponse(roomproto::JoinResponse response);
    kit::Task<> onEngineDisconnected(DisconnectReason reason);
    kit::Task<> onFullRestarting();
    kit::Task<> onRestarted();
    kit::Task<> onResumed();
    kit::Task<> onRoomMoved(roomproto::RoomMovedResponse response);
    kit::Task<> _sendSyncState();
    void _onEngineActiveSpeakersUpdateEvent(const std::vector<roomproto::SpeakerInfo> &speakers);
    void _onDataMessageEvent(const roomproto::UserPacket &packet, const std::string &identity);
    void _onTranscriptionEvent(const roomproto::Transcription &transcription);
    kit::Task<> onSubscribedCodecRefresh();
    void _setupRpcListeners();
    void _setupDataStreamListeners();

    // room_tracks.cpp: received tracks and the pending-track queue
    kit::Task<> onTrackAdded(webrtc::TrackPtr track, webrtc::StreamPtr stream,
                             webrtc::ReceiverPtr receiver);
    kit::Task<> _flushPendingTracks(std::shared_ptr<RemoteParticipant> participant = nullptr);
    kit::Task<bool> flushOne(std::shared_ptr<RemoteParticipant> participant, PendingTrack track);

    // room_signal_handlers.cpp
    void _setUpSignalListeners();
    kit::Task<> _onParticipantUpdateEvent(std::vector<roomproto::ParticipantInfo> infos);
    kit::Task<std::vector<std::shared_ptr<RemoteParticipant>>>
    _applyParticipantUpdates(std::vector<roomproto::ParticipantInfo> infos);
    kit::Task<ParticipantCreationResult>
    _getOrCreateRemoteParticipant(roomproto::ParticipantInfo info);
    kit::Task<bool> _handleParticipantDisconnect(std::string identity);
    kit::Task<> waitForJoin();
    void _onSignalSpeakersChangedEvent(const std::vector<roomproto::SpeakerInfo> &speakers);
    void _onSignalConnectionQualityUpdateEvent(
        const std::vector<roomproto::ConnectionQualityInfo> &updates);
    kit::Task<> _onSignalStreamStateUpdateEvent(std::vector<roomproto::StreamStateInfo> updates);
    kit::Task<> onSubscriptionPermissionUpdate(std::string participantSid, std::string trackSid,
                                               bool allowed);
    kit::Task<> onSubscribedQualityUpdate(std::string trackSid,
                                          std::vector<roomproto::SubscribedQuality> qualities,
                                          std::vector<roomproto::SubscribedCodec> codecs);
    void _applyRoomUpdate(const roomproto::Room &info);
    bool dynacastApplies() const;

    // Set first, reset first in the destructor: coroutines of the room that resume after it is
    // gone find it expired and stop.
    std::shared_ptr<Room *> _alive;
    std::shared_ptr<webrtc::Engine> _rtc;
    SdkHttpGet _regionHttpGet;
    RoomOptions _roomOptions;
    RoomTrackDefaults _trackDefaults;

    ParticipantCollection _participants;
    std::shared_ptr<kit::AsyncLock> _participantUpdateLock = std::make_shared<kit::AsyncLock>();
    std::shared_ptr<LocalParticipant> _localParticipant;
    std::optional<std::string> _metadata;
    std::optional<std::string> _serverVersion;
    bool _isRecording = false;
    bool _audioPlaybackAllowed = true;
    std::optional<roomproto::Room> _roomInfo;
    std::vector<std::shared_ptr<Participant>> _activeSpeakers;
    bool _connecting = false;

    std::unique_ptr<Engine> _engine;
    std::unique_ptr<EventsListener<EngineEvent>> _engineListener;
    std::unique_ptr<EventsListener<SignalEvent>> _signalListener;
    std::unique_ptr<EventsListener<RoomEvent>> _selfListener;
    std::shared_ptr<RegionUrlProvider> _regionUrlProvider;
    QString _regionProviderUrl;
    std::unique_ptr<RoomDataRouter> _dataRouter;
    std::shared_ptr<PendingTrackQueue> _pendingTrackQueue;
    PreConnectAudioBuffer _preConnectAudioBuffer;

    // Participant updates waiting for the join; released by RoomConnectedEvent, failed after
    // 10 s or at disposal.
    struct JoinWaiter {
        kit::Completer<> done;
        kit::TimerPtr timer;
    };
    std::vector<std::shared_ptr<JoinWaiter>> _joinWaiters;
};

} // namespace roomwire
