/*
 * Parks tracks that arrive before their participant and hands them over when flush is called. No
 * timer drives expiry: enqueue, unless disconnected, and flush first sweep out what is overdue.
 * The failure callback may call back into the queue, and flush suspends while its handler works,
 * so both loops walk local copies and never an iterator into `_pending`.
 */
#include "roomwire/src/core/pending_track_queue.h"

#include "kit/clock.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/support/logger.h"

#include <algorithm>

namespace roomwire {

namespace {

std::shared_ptr<const TrackSubscriptionExceptionEvent> noParticipantFound(const std::string &sid) {
    return std::make_shared<const TrackSubscriptionExceptionEvent>(
        nullptr, sid, TrackSubscribeFailReason::noParticipantFound);
}

} // namespace

std::size_t PendingTrackQueue::size() const {
    std::size_t n = 0;
    for (const auto &[sid, tracks] : _pending)
        n += tracks.size();
    return n;
}

void PendingTrackQueue::enqueue(ConnectionState state, const std::string &participantSid,
                                webrtc::ReceiverPtr receiver, webrtc::StreamPtr stream,
                                webrtc::TrackPtr mediaTrack, const std::string &trackSid) {
    // Checked before the sweep, so a disconnected call reports its own track and leaves the queue
    // untouched.
    if (state == ConnectionState::disconnected) {
        auto event = noParticipantFound(trackSid);
        logger().warning("Dropping pending track while disconnected trackSid:" + trackSid +
                         " participantSid:" + participantSid);
        if (_onFailure) _onFailure(event);
        return;
    }
    // Sweeping first keeps overdue tracks from using up places. It has to come before the size
    // check and the lookup below, because its callbacks can change `_pending`.
    _removeExpired();
    if (size() >= kLimit) {
        auto event = noParticipantFound(trackSid);
        logger().severe("Pending track queue full, dropping trackSid:" + trackSid +
                        " participantSid:" + participantSid);
        if (_onFailure) _onFailure(event);
        return;
    }
    logger().fine([&] {
        return "Queueing pending trackSid:" + trackSid + " participantSid:" + participantSid +
               " until metadata is ready";
    });
    auto it = std::find_if(_pending.begin(), _pending.end(),
                           [&](const auto &entry) { return entry.first == participantSid; });
    if (it == _pending.end()) {
        _pending.emplace_back(participantSid, std::vector<PendingTrack>{});
        it = std::prev(_pending.end());
    }
    // With the clock at 5000 and a lifetime of 10000 the track expires at 15000: the sweep's
    // strict comparison still keeps it at 15000 and drops it at 15001.
    it->second.push_back(PendingTrack{std::move(mediaTrack), std::move(stream), std::move(receiver),
                                      participantSid, trackSid,
                                      kit::Clock::I().now() + _lifetimeMs});
}

void PendingTrackQueue::_removeExpired() {
    const std::int64_t now = kit::Clock::I().now();
    std::vector<std::string> expired;
    for (auto &[sid, tracks] : _pending) {
        for (auto it = tracks.begin(); it != tracks.end();) {
            if (it->expiresAt < now) {
                expired.push_back(it->trackSid);
                // erase returns the following element, so the iterator advances only when nothing
                // was erased.
                it = tracks.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Reported after the walk: a callback may enqueue or clear.
    for (const auto &trackSid : expired) {
        auto event = noParticipantFound(trackSid);
        logger().warning("Pending track expired waiting for participant metadata: " +
                         event->toString());
        if (_onFailure) _onFailure(event);
    }
}

kit::Task<> PendingTrackQueue::flush(bool connected, std::optional<std::string> participantSid,
                                     FlushHandler handler) {
    _removeExpired();
    if (!connected) co_return;
    // Needs the queue to be owned by a shared pointer; otherwise this stays empty and the loop
    // ends after its first handler.
    std::weak_ptr<PendingTrackQueue> alive = weak_from_this();
    std::vector<PendingTrack> candidates;
    for (const auto &[sid, tracks] : _pending)
        if (!participantSid || sid == *participantSid)
            candidates.insert(candidates.end(), tracks.begin(), tracks.end());
    for (const auto &track : candidates) {
        kit::Task<bool> handling = handler(track);
        const bool consumed = co_await std::move(handling);
        // The handler may have released the queue. The copies live in the coroutine frame, but
        // `_pending` would be gone.
        if (alive.expired()) co_return;
        // A refused track keeps its place and its old expiry time, so a later flush offers it
        // again.
        if (!consumed) continue;
        // The queue may have changed meanwhile; the same track object is looked for again.
        auto entry = std::find_if(_pending.begin(), _pending.end(),
                                  [&](const auto &e) { return e.first == track.participantSid; });
        if (entry == _pending.end()) continue;
        auto &list = entry->second;
        auto same = std::find_if(list.begin(), list.end(), [&](const PendingTrack &t) {
            return t.mediaTrack == track.mediaTrack && t.receiver == track.receiver &&
                   t.trackSid == track.trackSid;
        });
        // Matching the receiver and media track as well as the sid spares a newer track queued
        // under the same sid.
        if (same != list.end()) list.erase(same);
    }
}

} // namespace roomwire
