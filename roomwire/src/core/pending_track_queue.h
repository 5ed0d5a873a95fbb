#pragma once

#include "kit/task.h"
#include "platform/webrtc/engine.h"
#include "roomwire/src/core/connection_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace roomwire {

struct TrackSubscriptionExceptionEvent;

// A received media track whose publishing participant the room does not know yet.
struct PendingTrack {
    webrtc::TrackPtr mediaTrack;
    webrtc::StreamPtr stream;
    webrtc::ReceiverPtr receiver;
    std::string participantSid;
    std::string trackSid;
    // Clock time (ms) after which the track is given up.
    std::int64_t expiresAt = 0;
};

// Holds received tracks until their participant is known: at most `kLimit` over all participants,
// each for `kLifetimeMs`. Every track it gives up on (disconnected, full, expired) is reported
// once to the failure callback, as a TrackSubscriptionExceptionEvent with reason
// noParticipantFound, the track sid and no participant. It does not own the WebRTC objects beyond
// holding them; whoever takes a track out passes them on. Lives in a shared pointer: a flush
// that outlives it stops at its next step.
class PendingTrackQueue : public std::enable_shared_from_this<PendingTrackQueue> {
public:
    static constexpr std::size_t kLimit = 100;
    static constexpr std::int64_t kLifetimeMs = 10'000;

    using FailureCallback =
        std::function<void(std::shared_ptr<const TrackSubscriptionExceptionEvent>)>;
    // Yields true when it consumed the track.
    using FlushHandler = std::function<kit::Task<bool>(const PendingTrack &)>;

    explicit PendingTrackQueue(FailureCallback onFailure) : _onFailure(std::move(onFailure)) {}

    void updateTtl() { _lifetimeMs = kLifetimeMs; }
    void enqueue(ConnectionState state, const std::string &participantSid,
                 webrtc::ReceiverPtr receiver, webrtc::StreamPtr stream,
                 webrtc::TrackPtr mediaTrack, const std::string &trackSid);
    // Offers the tracks parked now (of `participantSid` only, when given) to `handler`, one at a
    // time, and removes those it consumed. Without `connected` only the expired ones go.
    kit::Task<> flush(bool connected, std::optional<std::string> participantSid,
                      FlushHandler handler);
    // Forgets every parked track without reporting any.
    void clear() { _pending.clear(); }
    void _removeExpired();

    std::size_t size() const;

private:
    void fail(const std::string &trackSid);

    FailureCallback _onFailure;
    std::int64_t _lifetimeMs = kLifetimeMs;
    // Participant sid → its parked tracks, both in insertion order. Emptied lists stay.
    std::vector<std::pair<std::string, std::vector<PendingTrack>>> _pending;
};

} // namespace roomwire
