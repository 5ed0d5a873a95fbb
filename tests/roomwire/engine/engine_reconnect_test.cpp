// Joining, leaving and the reconnect machine of the engine.

#include "tests/roomwire/engine/engine_fixture.h"

#include <array>
#include <set>

using namespace roomwire;
using testing_support::FakeRoomServer;
using testing_support::pumpFor;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

// Reads the whole number that follows "name: " in an event's text and stops at the comma or
// bracket after it. For "(attempt: 3, maxAttempts: 10)" and the name attempt it gives 3;
// maxAttempts does not match, as the search is case sensitive and wants the colon right after the
// name. A missing name gives -1, which cannot be mistaken for a delay of 0.
std::int64_t field(const std::string &text, const std::string &name) {
    const auto at = text.find(name + ": ");
    if (at == std::string::npos) return -1;
    return std::stoll(text.substr(at + name.size() + 2));
}

// Keeps the events whose text begins with p, in their original order. The prefix may span several
// events: EngineConnect selects both the connecting and the connected ones.
std::vector<std::string> startingWith(const std::vector<std::string> &all, const std::string &p) {
    std::vector<std::string> out;
    for (const auto &e : all)
        if (e.rfind(p, 0) == 0) out.push_back(e);
    return out;
}

using EngineConnectTest = EngineFixture;

// Checks what a join sets up: the ICE settings from the server reach both peer connections alike,
// the publisher gets its two data channels before an offer goes out, and the first offer then
// follows by itself.
TEST_F(EngineConnectTest, JoinCreatesBothPeerConnectionsAndThePublishersChannels) {
    auto join = joinResponse();
    auto *turn = join.mutable_join()->add_ice_servers();
    turn->add_urls("turn:127.0.0.1:3478?transport=udp");
    turn->set_username("u1");
    turn->set_credential("c1");
    // No username or credential is set here, and the expected configuration has no such keys for
    // this server rather than empty ones.
    join.mutable_join()->add_ice_servers()->add_urls("stun:127.0.0.1:3478");
    join.mutable_join()->mutable_client_configuration()->set_force_relay(roomproto::ENABLED);
    connect(join);

    ASSERT_EQ(rtc->peerConnections.size(), 2u);
    const kit::Value expected = {{"sdpSemantics", "unified-plan"},
                                 {"iceServers",
                                  {{{"urls", {"turn:127.0.0.1:3478?transport=udp"}},
                                    {"username", "u1"},
                                    {"credential", "c1"}},
                                   {{"urls", {"stun:127.0.0.1:3478"}}}}},
                                 {"iceTransportPolicy", "relay"}};
    EXPECT_EQ(publisherPc().configuration, expected);
    EXPECT_EQ(subscriberPc().configuration, expected);

    ASSERT_EQ(publisherPc().dataChannels.size(), 2u);
    const auto &lossy = *publisherPc().dataChannels[0];
    const auto &reliable = *publisherPc().dataChannels[1];
    EXPECT_EQ(lossy.label(), "_lossy");
    EXPECT_FALSE(lossy.init.ordered);
    EXPECT_EQ(lossy.init.maxRetransmits, 0);
    EXPECT_EQ(reliable.label(), "_reliable");
    EXPECT_TRUE(reliable.init.ordered);
    EXPECT_EQ(reliable.init.maxRetransmits, std::nullopt);
    EXPECT_EQ(reliable.init.protocol, "sctp");
    EXPECT_EQ(reliable.bufferedAmountLowThreshold(), 2u * 1024 * 1024);
    EXPECT_TRUE(subscriberPc().dataChannels.empty());

    EXPECT_EQ(startingWith(events, "EngineConnect"),
              (std::vector<std::string>{"EngineConnectingEvent()", "EngineConnectedEvent()",
                                        "EngineConnectedEvent()"}));
    EXPECT_EQ(count("EngineJoinResponseEvent"), 1u);
    EXPECT_FALSE(engine->subscriberPrimary());

    // The join asked for a publisher offer; it goes out after the debounce.
    clock.advance(20);
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto &r : server.received())
            if (r.has_offer()) return true;
        return false;
    }));
}

// The socket opens but the server stays silent. The join has to end by its own 10 s limit, with a
// connect error for the caller and a single disconnected event for listeners.
TEST_F(EngineConnectTest, NoJoinResponseWithinTenSecondsFailsTheJoin) {
    auto out = start(engine->connect(server.wsUrl(), "tok", {}, {}));
    // The state turns to connected with the socket, before a join response, so it does not mean
    // that the join is complete. Waiting for it keeps the clock still until the socket is up.
    ASSERT_TRUE(pumpUntil([&] { return engine->connectionState() == ConnectionState::connected; }));
    clock.advance(9'999);
    EXPECT_FALSE(out->done);
    clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    EXPECT_EQ(
        kit::describe(out->error),
        "Roomwire Exception: [ConnectException] Timed out waiting for SignalJoinResponseEvent");
    ASSERT_TRUE(waitFor("EngineDisconnectedEvent"));
    EXPECT_EQ(startingWith(events, "EngineDisconnectedEvent"),
              (std::vector<std::string>{
                  "EngineDisconnectedEvent(reason: DisconnectReason.joinFailure)"}));
}

// The join response arrives, but the primary connection, here the subscriber, stays unconnected.
// The error is a media connect exception, which callers can tell from the plain connect exception
// of a missing join response.
TEST_F(EngineConnectTest, APrimaryThatNeverConnectsFailsAfterTenSeconds) {
    server.sendOnConnect(joinResponse(true));
    auto out = start(engine->connect(server.wsUrl(), "tok", {}, {}));
    // The clock moves after the join response is in, so the 10 s that run out are those of the
    // peer connection and not of the join.
    ASSERT_TRUE(waitFor("EngineJoinResponseEvent"));
    // The publisher is not the primary here: its connecting does not end the wait.
    publisherPc().setConnectionState(webrtc::PeerConnectionState::connected);
    clock.advance(10'000);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    EXPECT_EQ(kit::describe(out->error),
              "Roomwire Exception: [MediaConnectException] Timed out waiting for PeerConnection to "
              "connect, please check your network for ice connectivity");
}

// Draws 200 delays for each attempt index and checks both the range and that the values vary. A
// non-zero entry is spread from half to one and a half times its value: 300 gives 150 to 450, and
// 7000 gives 3500 to 10500.
TEST_F(EngineConnectTest, TheDelayTableAndItsSpreadAreDrawnAfreshEachTime) {
    constexpr std::array<std::int64_t, 10> table = {0,    300,  1200, 2700, 4800,
                                                    7000, 7000, 7000, 7000, 7000};
    for (int n = 0; n < 10; ++n) {
        std::set<std::int64_t> seen;
        for (int i = 0; i < 200; ++i) {
            const std::int64_t d = engine->reconnectDelayInMs(n);
            // Scaling an entry of 0 would give 0 on each draw, so the first index has a fixed
            // range of 0 to 150 instead.
            const std::int64_t lo = table[n] == 0 ? 0 : table[n] / 2;
            const std::int64_t hi = table[n] == 0 ? 150 : table[n] * 3 / 2;
            ASSERT_GE(d, lo) << n;
            ASSERT_LE(d, hi) << n;
            // The narrowest range, 0 to 150, holds 151 whole numbers, so more than 20 distinct
            // values among 200 random draws is a bar that chance will hardly miss.
            seen.insert(d);
        }
        // A generator seeded the same way for every call would give one value only.
        EXPECT_GT(seen.size(), 20u) << n;
    }
}

// Runs the reconnect machine to its end against a server that refuses the upgrades. Each round
// reads the announced delay, checks it against the table and steps the clock by that much, so the
// random spread needs no fixed seed.
TEST_F(EngineConnectTest, TenFailedAttemptsThenOneDisconnectWithAttemptsExceeded) {
    connect();
    server.setUpgrade(FakeRoomServer::Upgrade::refuse);
    server.closeConnection();
    constexpr std::array<std::int64_t, 10> table = {0,    300,  1200, 2700, 4800,
                                                    7000, 7000, 7000, 7000, 7000};
    for (int attempt = 1; attempt <= 10; ++attempt) {
        ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent", std::size_t(attempt))) << attempt;
        const std::string e = startingWith(events, "EngineAttemptReconnectEvent").back();
        EXPECT_EQ(field(e, "attempt"), attempt);
        EXPECT_EQ(field(e, "maxAttempts"), 10);
        // Attempt n uses table entry n - 1: attempt 3 takes 1200, so its delay lies between 600
        // and 1800.
        const std::int64_t delay = field(e, "nextRetryDelaysInMs");
        if (attempt == 1) {
            EXPECT_TRUE(delay >= 0 && delay <= 150) << e;
        } else {
            EXPECT_TRUE(delay >= table[attempt - 1] / 2 && delay <= table[attempt - 1] * 3 / 2)
                << e;
        }
        if (attempt >= 6) {
            EXPECT_TRUE(delay >= 3500 && delay <= 10'500) << e;
        }
        // Just before the delay ends, the restart count is still that of the earlier attempts. A
        // delay of 0 has no such moment, and would turn the step into -1, so it is passed over.
        if (delay > 0) {
            clock.advance(delay - 1);
            EXPECT_EQ(count("EngineFullRestartingEvent"), std::size_t(attempt - 1));
        }
        clock.advance(1);
    }
    ASSERT_TRUE(waitFor("EngineDisconnectedEvent"));
    clock.advance(60'000);
    pumpFor(50);
    EXPECT_EQ(count("EngineAttemptReconnectEvent"), 10u);
    EXPECT_EQ(count("EngineFullRestartingEvent"), 10u);
    EXPECT_EQ(startingWith(events, "EngineDisconnectedEvent"),
              (std::vector<std::string>{
                  "EngineDisconnectedEvent(reason: DisconnectReason.reconnectAttemptsExceeded)"}));
    EXPECT_TRUE(engine->closed());
    EXPECT_EQ(engine->publisher(), nullptr);
}

// The region list of the hosted service, answered without a network: one region, on a
// loopback port where nothing listens.
kit::Task<SdkHttpResponse> oneRegion(QUrl url, platform::HttpHeaders headers,
                                     std::shared_ptr<std::vector<QString>> asked) {
    // The URL goes in first and the authorization value after it; the test compares the list in
    // that order. Header names are matched without regard to case, as HTTP has them.
    asked->push_back(url.toString());
    for (const auto &[name, value] : headers)
        if (name.compare("authorization", Qt::CaseInsensitive) == 0)
            asked->push_back(QString::fromUtf8(value));
    co_return SdkHttpResponse{
        200, R"({"regions":[{"region":"r1","url":"wss://127.0.0.1:1","distance":"10"}]})"};
}

// With regions at hand, one attempt covers more than one address: the server's own URL fails, the
// listed region is tried straight after, and the attempt number goes up once the two have failed.
TEST_F(EngineConnectTest, AFailedFullRestartTriesTheNextRegionAtOnceWithoutCountingAnAttempt) {
    struct Suffixes {
        // A member initialiser runs before the constructor body, so the previous list is saved
        // before it is replaced. The destructor puts it back even when an ASSERT leaves the test
        // early, so later tests in the process see the setting unchanged.
        QStringList saved = RegionUrlProvider::hostedServiceSuffixes();
        Suffixes() { RegionUrlProvider::setHostedServiceSuffixes({"127.0.0.1"}); }
        ~Suffixes() { RegionUrlProvider::setHostedServiceSuffixes(saved); }
    } loopbackIsHosted;
    auto asked = std::make_shared<std::vector<QString>>();
    auto regions = std::make_shared<RegionUrlProvider>(
        server.wsUrl(), "tok-old", [asked](QUrl url, platform::HttpHeaders headers) {
            // This lambda is no coroutine itself: it passes its capture on as a parameter, which
            // is copied into the coroutine's frame. A coroutine lambda would instead read the
            // capture through the lambda object, which may be gone when it resumes.
            return oneRegion(std::move(url), std::move(headers), asked);
        });
    connect(joinResponse(), regions);
    server.setUpgrade(FakeRoomServer::Upgrade::refuse);
    server.closeConnection();
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent"));
    clock.advance(150);
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent", 2));
    EXPECT_EQ(count("EngineFullRestartingEvent"), 2u) << "the server's URL, then the region's";
    EXPECT_EQ(field(startingWith(events, "EngineAttemptReconnectEvent").back(), "attempt"), 2);
    // The provider was handed the engine's token before it asked.
    EXPECT_EQ(*asked, (std::vector<QString>{QString("http://127.0.0.1/settings/regions"),
                                            QString("Bearer tok-secret-1")}));
}

// The socket is gone and a retry is pending when the application disconnects. There is no
// connection to send a leave on, so the engine reports the end itself and drops the retry.
TEST_F(EngineConnectTest, DisconnectWhileAnAttemptIsPendingEndsAtOnceWithoutALeave) {
    connect();
    server.closeConnection();
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent"));
    server.clearReceived();
    runTask(engine->disconnect());
    ASSERT_TRUE(waitFor("EngineDisconnectedEvent"));
    EXPECT_EQ(startingWith(events, "EngineDisconnectedEvent"),
              (std::vector<std::string>{
                  "EngineDisconnectedEvent(reason: DisconnectReason.clientInitiated)"}));
    EXPECT_FALSE(engine->isReconnectInProgress());
    clock.advance(1'000);
    pumpFor(30);
    EXPECT_EQ(count("EngineResumingEvent") + count("EngineFullRestartingEvent"), 0u);
    EXPECT_TRUE(server.received().empty());
    // Closed: a later trigger changes nothing.
    engine->handleReconnect(ClientDisconnectReason::signal);
    EXPECT_EQ(count("EngineAttemptReconnectEvent"), 1u);
}

// With the socket open, disconnect sends a leave and returns before the end is reported. The
// disconnected event waits for the server's own leave.
TEST_F(EngineConnectTest, DisconnectWhileConnectedLeavesAndEndsOnTheServersAnswer) {
    connect();
    runTask(engine->disconnect());
    ASSERT_TRUE(pumpUntil(
        [&] { return !server.received().empty() && server.received().back().has_leave(); }));
    EXPECT_EQ(server.received().back().leave().reason(), roomproto::CLIENT_INITIATED);
    EXPECT_EQ(count("EngineDisconnectedEvent"), 0u);
    roomproto::SignalResponse leave;
    leave.mutable_leave()->set_reason(roomproto::CLIENT_INITIATED);
    server.send(leave);
    ASSERT_TRUE(waitFor("EngineDisconnectedEvent"));
    EXPECT_EQ(startingWith(events, "EngineDisconnectedEvent").back(),
              "EngineDisconnectedEvent(reason: DisconnectReason.clientInitiated)");
}

// Replies are matched to requests by cid, so the answer to another publication must not complete
// this one. A request with no matching reply fails after 10 s.
TEST_F(EngineConnectTest, AddTrackWaitsForTheAnswerWithTheSameCid) {
    connect();
    roomproto::AddTrackRequest request;
    request.set_cid("cam-1");
    auto result = std::make_shared<std::optional<roomproto::TrackInfo>>();
    // The lambda captures nothing and takes what it needs as parameters, which live in the
    // coroutine frame; the temporary lambda itself is destroyed before the task ends.
    auto out = start([](Engine &e, roomproto::AddTrackRequest r,
                        std::shared_ptr<std::optional<roomproto::TrackInfo>> into) -> kit::Task<> {
        kit::Task<roomproto::TrackInfo> adding = e.addTrack(std::move(r));
        *into = co_await std::move(adding);
    }(*engine, request, result));
    ASSERT_TRUE(pumpUntil(
        [&] { return !server.received().empty() && server.received().back().has_add_track(); }));
    roomproto::SignalResponse other;
    other.mutable_track_published()->set_cid("mic-1");
    other.mutable_track_published()->mutable_track()->set_sid("TR_mic");
    server.send(other);
    roomproto::SignalResponse mine;
    mine.mutable_track_published()->set_cid("cam-1");
    mine.mutable_track_published()->mutable_track()->set_sid("TR_cam");
    server.send(mine);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    ASSERT_FALSE(out->error) << kit::describe(out->error);
    EXPECT_EQ((*result)->sid(), "TR_cam");

    auto unanswered = start([](Engine &e) -> kit::Task<> {
        roomproto::AddTrackRequest r;
        r.set_cid("cam-2");
        kit::Task<roomproto::TrackInfo> adding = e.addTrack(r);
        co_await std::move(adding);
    }(*engine));
    clock.advance(10'000);
    ASSERT_TRUE(pumpUntil([&] { return unanswered->done; }));
    EXPECT_EQ(kit::describe(unanswered->error),
              "Roomwire Exception: [TrackPublishException] Failed to publish track");
}

// --- what a trigger leads to ---

struct TriggerCase {
    const char *what;
    bool iceRestart;
    // Takes the fixture as an argument because the cases are built when the tests are registered,
    // before a fixture exists.
    std::function<void(EngineFixture &)> trigger;
    const char *expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const TriggerCase &c, std::ostream *out) { *out << c.what; }

class EngineTriggerTest : public EngineFixture,
                          public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(EngineTriggerTest, TakesTheResumeOrTheFullRestartPath) {
    const TriggerCase &c = GetParam();
    rtc->caps.supportsIceRestart = c.iceRestart;
    connect();
    c.trigger(*this);
    ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent"));
    clock.advance(150);
    ASSERT_TRUE(pumpUntil(
        [&] { return count("EngineResumingEvent") + count("EngineFullRestartingEvent") > 0; }));
    EXPECT_EQ(count(c.expected), 1u) << c.what;
}

// The same lost socket goes two ways depending on ICE restart support. For the subscriber the
// state decides: disconnected is resumed, while failed needs a full restart even with ICE restart
// available.
INSTANTIATE_TEST_SUITE_P(
    Triggers, EngineTriggerTest,
    ::testing::Values(TriggerCase{"signal lost", true,
                                  [](EngineFixture &f) { f.server.closeConnection(); },
                                  "EngineResumingEvent"},
                      TriggerCase{"signal lost, no ICE restart", false,
                                  [](EngineFixture &f) { f.server.closeConnection(); },
                                  "EngineFullRestartingEvent"},
                      TriggerCase{"subscriber disconnected", true,
                                  [](EngineFixture &f) {
                                      f.subscriberPc().setConnectionState(
                                          webrtc::PeerConnectionState::disconnected);
                                  },
                                  "EngineResumingEvent"},
                      TriggerCase{"subscriber failed", true,
                                  [](EngineFixture &f) {
                                      f.subscriberPc().setConnectionState(
                                          webrtc::PeerConnectionState::failed);
                                  },
                                  "EngineFullRestartingEvent"}));

// --- the server's leave ---

struct LeaveCase {
    const char *what;
    roomproto::LeaveRequest_Action action;
    bool canReconnect;
    roomproto::DisconnectReason reason;
    const char *expected;
};

void PrintTo(const LeaveCase &c, std::ostream *out) { *out << c.what; }

class EngineLeaveTest : public EngineFixture, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(EngineLeaveTest, FollowsTheAction) {
    const LeaveCase &c = GetParam();
    rtc->caps.supportsIceRestart = true;
    connect();
    roomproto::SignalResponse leave;
    leave.mutable_leave()->set_action(c.action);
    leave.mutable_leave()->set_can_reconnect(c.canReconnect);
    leave.mutable_leave()->set_reason(c.reason);
    server.send(leave);
    const std::string expected = c.expected;
    // A disconnect has no retry delay to wait out, so the clock is moved just for the outcomes
    // that reconnect.
    if (expected.rfind("EngineDisconnectedEvent", 0) != 0) {
        ASSERT_TRUE(waitFor("EngineAttemptReconnectEvent")) << c.what;
        clock.advance(150);
    }
    ASSERT_TRUE(pumpUntil([&] {
        return std::find(events.begin(), events.end(), expected) != events.end();
    })) << c.what;
    EXPECT_EQ(count("EngineResumingEvent") + count("EngineFullRestartingEvent") +
                  count("EngineDisconnectedEvent"),
              1u)
        << c.what;
    if (c.action == roomproto::LeaveRequest_Action_RESUME) {
        // The resume replaced a socket that was still open; its end is no second trigger.
        ASSERT_TRUE(waitFor("EngineReconnectingEvent"));
        pumpFor(30);
        EXPECT_EQ(count("EngineAttemptReconnectEvent"), 1u);
    }
}

// Resume and reconnect go ahead with can_reconnect false. With the disconnect action the flag
// decides: true leads to a full restart, false ends the session with the reason the server gave.
INSTANTIATE_TEST_SUITE_P(
    Leaves, EngineLeaveTest,
    ::testing::Values(
        LeaveCase{"resume", roomproto::LeaveRequest_Action_RESUME, false, roomproto::UNKNOWN_REASON,
                  "EngineResumingEvent()"},
        LeaveCase{"reconnect", roomproto::LeaveRequest_Action_RECONNECT, false,
                  roomproto::UNKNOWN_REASON, "EngineFullRestartingEvent()"},
        LeaveCase{"disconnect that may reconnect", roomproto::LeaveRequest_Action_DISCONNECT, true,
                  roomproto::UNKNOWN_REASON, "EngineFullRestartingEvent()"},
        LeaveCase{"disconnect, agent error", roomproto::LeaveRequest_Action_DISCONNECT, false,
                  roomproto::AGENT_ERROR,
                  "EngineDisconnectedEvent(reason: DisconnectReason.agentError)"},
        LeaveCase{"disconnect, duplicate identity", roomproto::LeaveRequest_Action_DISCONNECT,
                  false, roomproto::DUPLICATE_IDENTITY,
                  "EngineDisconnectedEvent(reason: DisconnectReason.duplicateIdentity)"}));

} // namespace
