// One peer connection wrapped in a Transport, on the fake WebRTC engine and the fake clock:
// debounced negotiation, deferred and restarting offers, answers, candidates and offer munging.

#include "roomwire/src/core/transport.h"
#include "roomwire/src/support/exceptions.h"
#include "tests/roomwire/support/log_capture.h"

#include "testing/fake_clock.h"
#include "testing/fake_webrtc.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace roomwire;
using testing_support::FakeClock;
using testing_support::FakePeerConnection;
using testing_support::FakeWebrtcEngine;
using testing_support::runTask;

namespace {

// Builds a one-section video offer whose details the tests below depend on. Extension ids 1 and 3
// make 4 the next one, payload 96 has no fmtp line so a start bitrate appears as a line of its
// own, and the ice-pwd and fingerprint values are the text that the log test searches for. A
// change here has to be carried over to those expectations.
std::string offerWith(const std::string &videoCodec, const std::string &trackId,
                      const std::string &extra = "") {
    return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
           "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
           "a=ice-ufrag:u1\r\na=ice-pwd:pw-secret-0123456789\r\n"
           "a=fingerprint:sha-256 AB:CD:EF:01\r\n"
           "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=extmap:3 urn:x\r\n"
           "a=sendonly\r\na=msid:- " +
           trackId + "\r\na=rtpmap:96 " + videoCodec +
           "/90000\r\na=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n" + extra;
}

// Members are destroyed in reverse order, so the transport goes before the engine, the log capture
// and the clock declared above it. Keep the clock first and the transport after the engine it was
// created on.
struct TransportTest : ::testing::Test {
    FakeClock clock;
    LogCapture logs;
    FakeWebrtcEngine rtc;
    std::shared_ptr<Transport> transport;
    std::vector<webrtc::SessionDescription> offers;
    std::vector<std::string> negotiationErrors;

    void SetUp() override {
        transport = runTask(Transport::create(rtc, {}, {}));
        transport->onOffer = [this](const webrtc::SessionDescription &o) { offers.push_back(o); };
        // Errors are kept as their described text, so tests can search for the error's name
        // without rethrowing the exception.
        transport->onNegotiationError = [this](std::exception_ptr e) {
            negotiationErrors.push_back(kit::describe(e));
        };
        // The peer connection exists only once create() has run, so its offer text can't be set
        // any earlier.
        pc().offerSdp = offerWith("VP8", "cam-1");
    }
    // Runs after the disposal test as well, which has already disposed the transport, so a second
    // dispose() has to be harmless.
    void TearDown() override { runTask(transport->dispose()); }

    // The fixture's own connection is the first one the engine made. Transports created inside a
    // test add theirs behind it.
    FakePeerConnection &pc() { return *rtc.peerConnections.at(0); }
    // The script is shared by the engine's objects, so the list is narrowed to calls on the first
    // connection, in the order they were made.
    std::vector<std::string> pcOps() const {
        std::vector<std::string> out;
        for (const auto &c : rtc.script->calls)
            if (c.target == "pc1") out.push_back(c.op);
        return out;
    }
    // A minimal answer is enough for the fake. It takes the connection out of haveLocalOffer,
    // which is what releases a deferred offer.
    void answer() { runTask(transport->setRemoteDescription({"answer", "v=0\r\n"})); }
    // Reads the newest setLocalDescription call of whichever connection made it, so it also serves
    // transports other than the fixture's. At least one such call must have been recorded, as
    // back() has no meaning on an empty list.
    std::string lastLocalSdp() const {
        return rtc.script->callsOf("setLocalDescription").back().args["sdp"].get<std::string>();
    }
};

// Requests fall at 0, 15 and 30 ms, and each restarts the 20 ms wait. The offer is therefore due
// at 30 + 20 = 50 ms: nothing at 49, one offer at 50.
TEST_F(TransportTest, RequestsWithinTwentyMillisecondsGiveOneOfferTimedByTheLast) {
    transport->negotiate();
    clock.advance(15);
    transport->negotiate();
    clock.advance(15);
    transport->negotiate();
    clock.advance(19);
    EXPECT_TRUE(offers.empty());
    clock.advance(1);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(rtc.script->callsOf("createOffer").size(), 1u);
    EXPECT_EQ(rtc.script->callsOf("createOffer")[0].atMs, 50);
    // A plain negotiation passes an empty object of options, which is how these tests tell it from
    // an ICE restart.
    EXPECT_EQ(rtc.script->callsOf("createOffer")[0].args, kit::Value::object());
}

TEST_F(TransportTest, AnOfferAskedForWhileOneIsUnansweredFollowsTheAnswer) {
    runTask(transport->createAndSendOffer());
    ASSERT_EQ(pc().signalingState(), webrtc::SignalingState::haveLocalOffer);
    transport->negotiate();
    // The debounce has run out here, yet the earlier offer is still unanswered, so the request is
    // remembered instead of producing a second offer.
    clock.advance(20);
    EXPECT_EQ(offers.size(), 1u);
    // Handling the answer sends the deferred offer itself. The clock does not move between the
    // answer and the check, so no new debounce may be involved.
    answer();
    EXPECT_EQ(offers.size(), 2u);
    EXPECT_EQ(pc().signalingState(), webrtc::SignalingState::haveLocalOffer);
}

TEST_F(TransportTest, AnIceRestartWhileUnansweredReappliesTheRemoteDescriptionFirst) {
    runTask(transport->createAndSendOffer());
    answer();
    // The first answer gave the connection a remote description and this second offer is left
    // open. The restart below needs both conditions to take the path under test.
    runTask(transport->createAndSendOffer());
    rtc.script->calls.clear();
    // Default-constructed options already ask for an ICE restart, as the recorded iceRestart
    // argument shows. Calling without options makes a plain offer.
    runTask(transport->createAndSendOffer(RTCOfferOptions{}));
    // The order matters: setting the known remote description again ends the open exchange, and
    // only then can a new offer be created and set. Restarting first would leave the connection
    // waiting for the old answer.
    EXPECT_EQ(pcOps(),
              (std::vector<std::string>{"getRemoteDescription", "setRemoteDescription",
                                        "restartIce", "createOffer", "setLocalDescription"}));
    EXPECT_EQ(rtc.script->callsOf("createOffer")[0].args, (kit::Value{{"iceRestart", true}}));
    EXPECT_EQ(offers.size(), 3u);
}

TEST_F(TransportTest, AnIceRestartWithoutARemoteDescriptionIsDeferredLikeAnyRequest) {
    runTask(transport->createAndSendOffer());
    // No answer has arrived yet, so there is no remote description to set again and the open
    // exchange can't be ended that way.
    runTask(transport->createAndSendOffer(RTCOfferOptions{}));
    EXPECT_EQ(offers.size(), 1u);
    // The restart is marked as running although its offer has not gone out, which also makes
    // incoming candidates wait.
    EXPECT_TRUE(transport->restartingIce());
    // The answer ends the restart (its description carries the new credentials) and the offer
    // that was asked for follows as a plain one.
    answer();
    EXPECT_FALSE(transport->restartingIce());
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(rtc.script->callsOf("createOffer")[1].args, kit::Value::object());
}

TEST_F(TransportTest, CandidatesWaitForTheRemoteDescriptionAndThenGoInOrder) {
    runTask(transport->addIceCandidate({"candidate:1", "0", 0}));
    runTask(transport->addIceCandidate({"candidate:2", "0", 0}));
    EXPECT_TRUE(pc().candidates.empty());
    EXPECT_EQ(transport->pendingCandidates(), 2u);
    // A failing remote description does not keep the queued candidates back.
    rtc.script->failNext("setRemoteDescription", kit::StateError("bad sdp"));
    // The failure ends up as a logged warning and not as an exception to the caller, and the two
    // queued candidates are still handed over, in the order they came.
    runTask(transport->setRemoteDescription({"offer", "v=0\r\n"}));
    ASSERT_EQ(pc().candidates.size(), 2u);
    EXPECT_EQ(pc().candidates[0].candidate, "candidate:1");
    EXPECT_EQ(pc().candidates[1].candidate, "candidate:2");
    EXPECT_EQ(logs.messages(Level::WARNING).size(), 1u);
    EXPECT_NE(logs.messages(Level::WARNING)[0].find("setRemoteDescription() failed with error: "),
              std::string::npos);
    // A remote description is there now (the fake keeps it even after the failure was logged).
    pc().remoteDescription = webrtc::SessionDescription{"offer", "v=0\r\n"};
    runTask(transport->addIceCandidate({"candidate:3", "0", 0}));
    EXPECT_EQ(pc().candidates.size(), 3u);
    // While an ICE restart runs, candidates wait again.
    transport->setRestartingIce(true);
    runTask(transport->addIceCandidate({"candidate:4", "0", 0}));
    // The count stays at 3 even though a remote description is set, so the restart flag alone is
    // enough to hold the fourth candidate back.
    EXPECT_EQ(pc().candidates.size(), 3u);
}

TEST_F(TransportTest, ASecondAnswerToTheSameOfferIsIgnored) {
    runTask(transport->createAndSendOffer());
    answer();
    answer();
    // The duplicate is dropped before it reaches the peer connection; the single recorded call
    // belongs to the first answer.
    EXPECT_EQ(rtc.script->callsOf("setRemoteDescription").size(), 1u);
    const auto warnings = logs.messages(Level::WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("ignoring duplicate answer"), std::string::npos);
}

TEST_F(TransportTest, OfferMunging) {
    struct Case {
        const char *what;
        std::string codec;
        TrackBitrateInfo track;
        std::int64_t setupMs;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The id is 4 because the offer built by offerWith uses 1 and 3.
    const std::string dd = "a=extmap:4 https://aomediacodec.github.io/av1-rtp-spec/"
                           "#dependency-descriptor-rtp-header-extension\r\n";
    // The bitrates come from nine tenths of the track's kbps and the set-up time. For 2500 kbps
    // the camera's 2250 is cut to 650 after 2500 ms, while the screen share keeps 2250 even after
    // 5000 ms. The H.264 case stays under 300 kbps, so it looks at the extension alone.
    const std::vector<Case> cases = {
        {"camera 1700 kbps, fast set-up",
         "VP8",
         {"cam-1", "vp8", 1700, false},
         200,
         {"a=fmtp:96 x-google-start-bitrate=1000\r\n"},
         {}},
        {"screen share 2500 kbps, slow set-up",
         "VP8",
         {"cam-1", "vp8", 2500, true},
         5000,
         {"a=fmtp:96 x-google-start-bitrate=2250\r\n"},
         {}},
        {"camera 2500 kbps, 2500 ms set-up",
         "VP8",
         {"cam-1", "vp8", 2500, false},
         2500,
         {"a=fmtp:96 x-google-start-bitrate=650\r\n"},
         {}},
        {"camera under 300 kbps", "VP8", {"cam-1", "vp8", 250, false}, 0, {}, {"start-bitrate"}},
        {"VP9 gains the dependency descriptor",
         "VP9",
         {"cam-1", "vp9", 1700, false},
         0,
         {"a=extmap:3 urn:x\r\n" + dd, "x-google-start-bitrate=1000"},
         {}},
        {"H.264 gains no extension", "H264", {"cam-1", "h264", 250, false}, 0, {}, {dd}},
    };
    for (const auto &c : cases) {
        // Each case needs a transport of its own, because an accepted start bitrate keeps later
        // offers of the same transport from getting one.
        auto t = runTask(Transport::create(rtc, {}, {}));
        std::vector<webrtc::SessionDescription> sent;
        t->onOffer = [&](const webrtc::SessionDescription &o) { sent.push_back(o); };
        // The newest connection belongs to the transport just created; pc() would still give the
        // fixture's.
        rtc.peerConnections.back()->offerSdp = offerWith(c.codec, "cam-1");
        t->setTrackBitrateInfo(c.track);
        t->setSetupStopwatch(std::make_shared<Stopwatch>());
        // The set-up time that sets the cap is what the fake clock advances between handing over
        // the stopwatch and asking for the offer.
        clock.advance(c.setupMs);
        runTask(t->createAndSendOffer());
        ASSERT_EQ(sent.size(), 1u) << c.what;
        // The text sent to the other side must be the one that was set locally, including the
        // changes made to it.
        EXPECT_EQ(sent[0].sdp, lastLocalSdp()) << c.what;
        for (const auto &text : c.present)
            EXPECT_NE(sent[0].sdp.find(text), std::string::npos) << c.what << "\n" << sent[0].sdp;
        for (const auto &text : c.absent)
            EXPECT_EQ(sent[0].sdp.find(text), std::string::npos) << c.what << "\n" << sent[0].sdp;
        runTask(t->dispose());
    }
}

TEST_F(TransportTest, OnceAMungedStartBitrateWasAcceptedLaterOffersGetNone) {
    // No stopwatch is set in this test, so the set-up time is unknown and 1530 is cut to the full
    // cap of 1000.
    transport->setTrackBitrateInfo({"cam-1", "vp8", 1700, false});
    // The first munged offer is refused: the unmodified one is used and nothing counts as applied.
    rtc.script->failNext("setLocalDescription", kit::StateError("munged sdp refused"));
    // One failure is armed, so the changed text is refused and the second attempt, with the text
    // the engine made, goes through.
    runTask(transport->createAndSendOffer());
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].sdp, offerWith("VP8", "cam-1"));
    answer();
    runTask(transport->createAndSendOffer());
    // The refused attempt did not count as applied, so the next offer tries the start bitrate
    // again.
    EXPECT_NE(offers[1].sdp.find("x-google-start-bitrate=1000"), std::string::npos);
    answer();
    runTask(transport->createAndSendOffer());
    // The second offer was accepted with the parameter, so from here on the engine's text is sent
    // without it.
    EXPECT_EQ(offers[2].sdp.find("x-google-start-bitrate"), std::string::npos);
}

TEST_F(TransportTest, AnOfferThatCannotBeSetFailsAsNegotiationErrorWithoutSecretsInTheLog) {
    // Two failures are armed so that a second attempt, if one is made, is refused as well and no
    // offer can get through.
    rtc.script->failNext("setLocalDescription", kit::StateError("refused"), 2);
    transport->negotiate();
    clock.advance(20);
    EXPECT_TRUE(offers.empty());
    // The offer was started by the debounce timer, with no caller left to throw to, so the failure
    // arrives through onNegotiationError.
    ASSERT_EQ(negotiationErrors.size(), 1u);
    EXPECT_NE(negotiationErrors[0].find("NegotiationError"), std::string::npos)
        << negotiationErrors[0];
    // The two negative checks below would also pass if nothing were logged. Requiring the redacted
    // line proves that the description was written to the log.
    bool sawSdp = false;
    for (const auto &r : logs.records) {
        EXPECT_EQ(r.message.find("pw-secret"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("AB:CD:EF"), std::string::npos) << r.message;
        sawSdp = sawSdp || r.message.find("a=ice-pwd:<redacted>") != std::string::npos;
    }
    EXPECT_TRUE(sawSdp) << "the failed description is logged, redacted";
}

TEST_F(TransportTest, DisposeRemovesEachSendersTrackThenClosesEvenWhenARemovalFails) {
    auto track =
        std::make_shared<testing_support::FakeTrack>(rtc.script, "mic", webrtc::MediaKind::audio);
    runTask(pc().addTransceiver(webrtc::MediaKind::audio, track, {}));
    // A sender without a track is included, as it has to go through removal like the others.
    runTask(pc().addTransceiver(webrtc::MediaKind::video, nullptr, {}));
    rtc.script->failNext("removeTrack", kit::StateError("gone"));
    transport->negotiate();
    // Clears the calls made while setting up but keeps the negotiation requested above pending, so
    // that dispose() has a timer to cancel.
    rtc.script->calls.clear();
    runTask(transport->dispose());
    // The first removal fails, yet the second sender, the close and the dispose still follow. One
    // failing step must not leave the connection open.
    EXPECT_EQ(pcOps(),
              (std::vector<std::string>{"removeTrack", "removeTrack", "close", "dispose"}));
    EXPECT_EQ(pc().removedSenders.size(), 1u);
    // Goes well past the 20 ms debounce, so a timer that survived disposal would have made its
    // offer by now.
    clock.advance(100);
    EXPECT_TRUE(rtc.script->callsOf("createOffer").empty()) << "the pending negotiation is gone";
    // Calls after disposal only warn.
    runTask(transport->createAndSendOffer());
    runTask(transport->addIceCandidate({"candidate:1", "0", 0}));
    EXPECT_EQ(runTask(transport->getRemoteDescription()), std::nullopt);
    EXPECT_TRUE(offers.empty());
}

webrtc::StatsReport report(std::string id, std::string type, kit::Value values) {
    return {std::move(id), std::move(type), 0, std::move(values)};
}

TEST_F(TransportTest, ConnectedAddressComesFromTheSelectedPairAndSurvivesBadValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *what;
        std::vector<webrtc::StatsReport> reports;
        std::optional<std::string> expected;
    };
    // In the first case P1 carries the selected flag, but the transport report names P2 and takes
    // precedence. A port given as 7882.0 prints without a fraction, a NaN or infinite port becomes
    // 0 and a missing address becomes empty text. The text "true" does not count as the flag, so
    // P2 is chosen there. A candidate without a selected pair gives no address at all.
    const std::vector<Case> cases = {
        {"selected through the transport",
         {report("T", "transport", {{"selectedCandidatePairId", "P2"}}),
          report("P1", "candidate-pair", {{"selected", true}, {"remoteCandidateId", "R1"}}),
          report("P2", "candidate-pair", {{"remoteCandidateId", "R2"}}),
          report("R1", "remote-candidate", {{"address", "10.0.0.1"}, {"port", 1}}),
          report("R2", "remote-candidate", {{"address", "127.0.0.1"}, {"port", 7881}})},
         "127.0.0.1:7881"},
        {"selected flag on the pair",
         {report("P1", "candidate-pair", {{"selected", true}, {"remoteCandidateId", "R1"}}),
          report("R1", "remote-candidate", {{"address", "127.0.0.1"}, {"port", 7882.0}})},
         "127.0.0.1:7882"},
        {"port NaN, address missing",
         {report("P1", "candidate-pair", {{"selected", true}, {"remoteCandidateId", "R1"}}),
          report("R1", "remote-candidate", {{"port", nan}})},
         ":0"},
        {"port infinite or text",
         {report("P1", "candidate-pair", {{"selected", "true"}, {"remoteCandidateId", "R1"}}),
          report("P2", "candidate-pair", {{"selected", true}, {"remoteCandidateId", "R2"}}),
          report("R2", "remote-candidate", {{"address", "h"}, {"port", inf}})},
         "h:0"},
        {"nothing selected",
         {report("R1", "remote-candidate", {{"address", "127.0.0.1"}, {"port", 1}})},
         std::nullopt},
    };
    for (const auto &c : cases) {
        pc().stats = c.reports;
        EXPECT_EQ(runTask(getConnectedAddress(rtc.peerConnections[0])), c.expected) << c.what;
    }
}

} // namespace
