// The pending track queue on the fake clock: its bound, the lifetime of a parked track, flushes
// and what it reports for every track it gives up on.

#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/pending_track_queue.h"
#include "tests/roomwire/support/log_capture.h"

#include "testing/fake_clock.h"
#include "testing/fake_webrtc.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace roomwire;
using testing_support::runTask;

namespace {

class PendingTrackQueueTest : public ::testing::Test {
public:
    void park(const std::string &participantSid, const std::string &trackSid,
              ConnectionState state = ConnectionState::connected) {
        auto track = std::make_shared<testing_support::FakeTrack>(script, trackSid,
                                                                  webrtc::MediaKind::audio);
        auto stream = std::make_shared<testing_support::FakeStream>(
            script, participantSid + "|" + trackSid, std::vector<webrtc::TrackPtr>{track});
        auto receiver = std::make_shared<testing_support::FakeReceiver>(script, "r", track);
        queue->enqueue(state, participantSid, receiver, stream, track, trackSid);
    }

    // Flushes and answers `consume` for every offered track; returns the offered track sids.
    std::vector<std::string> flush(bool connected, std::optional<std::string> sid,
                                   bool consume = true) {
        std::vector<std::string> offered;
        runTask(queue->flush(connected, sid, [&](const PendingTrack &t) -> kit::Task<bool> {
            offered.push_back(t.trackSid);
            return answer(consume);
        }));
        return offered;
    }
    static kit::Task<bool> answer(bool value) { co_return value; }

    std::vector<std::string> failedSids() const {
        std::vector<std::string> out;
        for (const auto &e : failures) {
            EXPECT_EQ(e->reason, TrackSubscribeFailReason::noParticipantFound);
            EXPECT_EQ(e->participant, nullptr);
            out.push_back(e->sid.value_or("<none>"));
        }
        return out;
    }

    testing_support::FakeClock clock;
    LogCapture logs;
    testing_support::FakeScriptPtr script = std::make_shared<testing_support::FakeWebrtcScript>();
    std::vector<std::shared_ptr<const TrackSubscriptionExceptionEvent>> failures;
    std::shared_ptr<PendingTrackQueue> queue = std::make_shared<PendingTrackQueue>(
        [this](std::shared_ptr<const TrackSubscriptionExceptionEvent> e) {
            failures.push_back(e);
        });
};

TEST_F(PendingTrackQueueTest, TheHundredAndFirstTrackIsDroppedUntilOneHasExpired) {
    park("PA_0", "TR_first");
    clock.advance(1);
    for (int i = 1; i < 100; ++i)
        park("PA_" + std::to_string(i % 7), "TR_" + std::to_string(i));
    EXPECT_EQ(queue->size(), 100u);
    EXPECT_TRUE(failures.empty());

    park("PA_9", "TR_extra");
    EXPECT_EQ(queue->size(), 100u);
    EXPECT_EQ(failedSids(), std::vector<std::string>{"TR_extra"});
    EXPECT_EQ(logs.messages(Level::SEVERE),
              std::vector<std::string>{
                  "Pending track queue full, dropping trackSid:TR_extra participantSid:PA_9"});

    // The first track was parked 1 ms before the rest: only it has expired.
    clock.advance(PendingTrackQueue::kLifetimeMs);
    park("PA_9", "TR_again");
    EXPECT_EQ(failedSids(), (std::vector<std::string>{"TR_extra", "TR_first"}));
    EXPECT_EQ(queue->size(), 100u);
    EXPECT_EQ(flush(true, "PA_9"), std::vector<std::string>{"TR_again"});
}

TEST_F(PendingTrackQueueTest, AParkedTrackLivesTenSecondsAndIsReportedOnceAfterwards) {
    park("PA_1", "TR_9");
    clock.advance(PendingTrackQueue::kLifetimeMs);
    EXPECT_EQ(flush(true, "PA_1", false), std::vector<std::string>{"TR_9"});
    EXPECT_TRUE(failures.empty());

    clock.advance(1);
    EXPECT_TRUE(flush(true, "PA_1").empty());
    EXPECT_EQ(failedSids(), std::vector<std::string>{"TR_9"});
    EXPECT_EQ(
        logs.messages(Level::WARNING),
        std::vector<std::string>{"Pending track expired waiting for participant metadata: "
                                 "TrackSubscriptionExceptionEvent(participant: null, sid: "
                                 "TR_9, reason: TrackSubscribeFailReason.noParticipantFound)"});
    flush(true, std::nullopt);
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(PendingTrackQueueTest, WhileDisconnectedNothingIsParkedWhateverTheCount) {
    for (auto state : {ConnectionState::connecting, ConnectionState::reconnecting})
        park("PA_1", "TR_" + toString(state), state);
    park("PA_1", "TR_x", ConnectionState::disconnected);
    EXPECT_EQ(queue->size(), 2u);
    EXPECT_EQ(failedSids(), std::vector<std::string>{"TR_x"});
    EXPECT_EQ(logs.messages(Level::WARNING),
              std::vector<std::string>{
                  "Dropping pending track while disconnected trackSid:TR_x participantSid:PA_1"});
}

TEST_F(PendingTrackQueueTest, FlushOffersTheRightTracksAndKeepsTheOnesNotConsumed) {
    park("PA_1", "TR_a");
    park("PA_2", "TR_b");
    park("PA_1", "TR_c");

    struct Case {
        const char *what;
        bool connected;
        std::optional<std::string> sid;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        {"not connected", false, std::nullopt, {}},
        {"unknown participant", true, "PA_7", {}},
        {"one participant, in order", true, "PA_1", {"TR_a", "TR_c"}},
        {"all, participants in map order", true, std::nullopt, {"TR_a", "TR_c", "TR_b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(flush(c.connected, c.sid, false), c.offered) << c.what;
    EXPECT_EQ(queue->size(), 3u);

    EXPECT_EQ(flush(true, "PA_1"), (std::vector<std::string>{"TR_a", "TR_c"}));
    EXPECT_EQ(flush(true, std::nullopt, false), std::vector<std::string>{"TR_b"});
    queue->clear();
    EXPECT_EQ(queue->size(), 0u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(PendingTrackQueueTest, AFlushWithConnectedFalseStillReportsExpiredTracks) {
    park("PA_1", "TR_old");
    clock.advance(PendingTrackQueue::kLifetimeMs + 1);
    EXPECT_TRUE(flush(false, std::nullopt).empty());
    EXPECT_EQ(failedSids(), std::vector<std::string>{"TR_old"});
}

TEST_F(PendingTrackQueueTest, TracksParkedDuringAFlushWaitForTheNextOne) {
    park("PA_1", "TR_a");
    std::vector<std::string> offered;
    runTask(queue->flush(true, std::nullopt, [&](const PendingTrack &t) -> kit::Task<bool> {
        offered.push_back(t.trackSid);
        park("PA_1", "TR_late");
        return answer(true);
    }));
    EXPECT_EQ(offered, std::vector<std::string>{"TR_a"});
    EXPECT_EQ(flush(true, "PA_1"), std::vector<std::string>{"TR_late"});
}

} // namespace
