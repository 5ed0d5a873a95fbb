/*
 * Tests the fake WebRTC engine itself, on which other tests can build. The engine and its objects
 * share one script, which records calls with their arguments and time and can make an operation
 * fail or answer late by its name. SetUp builds a peer connection with a video transceiver, an
 * open data channel and a renderer, then clears the record, so a test finds just its own calls.
 * Events come from the test through calls such as open, inject, injectTrack and pushSize, and
 * scripted delays run on a clock that the test advances.
 */
#include "testing/fake_clock.h"
#include "testing/fake_webrtc.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace testing_support;
using webrtc::MediaKind;

namespace {

// Awaits a task and discards its result, so that operations with different result types fit the
// one signature in the table below. An exception still passes through. The task is taken by value,
// so the coroutine frame owns it until it ends.
template <class T> kit::Task<> drop(kit::Task<T> t) { co_await std::move(t); }

// A struct, so its members are public and the free lambdas of the operation table can reach them.
struct FakeFixture : ::testing::Test {
    FakeClock clock;
    FakeWebrtcEngine engine;
    std::shared_ptr<FakePeerConnection> pc;
    std::shared_ptr<FakeTransceiver> transceiver;
    std::shared_ptr<FakeDataChannel> channel;
    std::shared_ptr<FakeRenderer> renderer;

    void SetUp() override {
        auto p = runTask(engine.createPeerConnection({{"sdpSemantics", "unified-plan"}}, {}));
        // The engine returns interface pointers. This cast and those below are not checked at run
        // time; they rely on the fake engine making fake objects.
        pc = std::static_pointer_cast<FakePeerConnection>(p);
        // The track id "cam" and the stream id "PA_x|TR_y" appear again in the msid line of the
        // offer, and the rid "f" in the sender's parameters, so later tests depend on these texts.
        auto track = std::make_shared<FakeTrack>(engine.script, "cam", MediaKind::video);
        auto t = runTask(pc->addTransceiver(MediaKind::video, track,
                                            {webrtc::TransceiverDirection::sendonly,
                                             {{.rid = "f", .maxBitrate = 1'700'000}},
                                             {"PA_x|TR_y"}}));
        transceiver = std::static_pointer_cast<FakeTransceiver>(t);
        channel = std::static_pointer_cast<FakeDataChannel>(
            runTask(pc->createDataChannel("_reliable", {})));
        // A channel refuses to send until it is opened, and the `send` row of the table needs an
        // open one.
        channel->open(1);
        renderer = std::static_pointer_cast<FakeRenderer>(engine.createVideoRenderer());
        // Must come last: it wipes the calls made by this setup, so that index 0 in a test is the
        // test's own first call.
        engine.script->calls.clear();
    }
};

// Pairs the name of an operation with a way to start it. The name must be exactly the one the
// script uses, since failNext, delay and callsOf all look it up; with another name the scripted
// failure would never be raised.
struct Operation {
    const char *op;
    // Makes a new task at each call, because the test starts every operation three times: to fail,
    // to pass and to answer late.
    std::function<kit::Task<>(FakeFixture &)> call;
};

// The rows run in this order on one fixture, so each works on what the earlier ones left.
// `createDataChannel` and `getStats` therefore stand before `close` and `dispose`, and `send`
// before `closeChannel`; keep to this when adding a row.
const Operation kOperations[] = {
    {"createPeerConnection",
     [](FakeFixture &f) { return drop(f.engine.createPeerConnection({}, {})); }},
    {"getUserMedia",
     [](FakeFixture &f) {
         return drop(f.engine.getUserMedia({{"audio", true}}));
     }},
    {"getDisplayMedia",
     [](FakeFixture &f) {
         return drop(f.engine.getDisplayMedia({{"video", true}}));
     }},
    {"receiverCapabilities",
     [](FakeFixture &f) { return drop(f.engine.receiverCapabilities(MediaKind::video)); }},
    {"createOffer", [](FakeFixture &f) { return drop(f.pc->createOffer({})); }},
    {"setLocalDescription",
     [](FakeFixture &f) {
         return f.pc->setLocalDescription({"offer", "v=0\r\n"});
     }},
    {"setRemoteDescription",
     [](FakeFixture &f) {
         return f.pc->setRemoteDescription({"answer", "v=0\r\n"});
     }},
    {"getLocalDescription", [](FakeFixture &f) { return drop(f.pc->getLocalDescription()); }},
    {"getRemoteDescription", [](FakeFixture &f) { return drop(f.pc->getRemoteDescription()); }},
    {"addCandidate",
     [](FakeFixture &f) {
         return f.pc->addCandidate({"candidate:1 1 udp 1 127.0.0.1 9 typ host", "0", 0});
     }},
    {"restartIce", [](FakeFixture &f) { return f.pc->restartIce(); }},
    {"setConfiguration",
     [](FakeFixture &f) {
         return f.pc->setConfiguration({{"iceTransportPolicy", "relay"}});
     }},
    {"addTransceiver",
     [](FakeFixture &f) { return drop(f.pc->addTransceiver(MediaKind::audio, nullptr, {})); }},
    {"removeTrack", [](FakeFixture &f) { return f.pc->removeTrack(f.transceiver->sender()); }},
    {"createDataChannel",
     [](FakeFixture &f) { return drop(f.pc->createDataChannel("_lossy", {})); }},
    {"getStats", [](FakeFixture &f) { return drop(f.pc->getStats()); }},
    {"close", [](FakeFixture &f) { return f.pc->close(); }},
    {"dispose", [](FakeFixture &f) { return f.pc->dispose(); }},
    {"setDirection",
     [](FakeFixture &f) {
         return f.transceiver->setDirection(webrtc::TransceiverDirection::inactive);
     }},
    {"setCodecPreferences", [](FakeFixture &f) { return f.transceiver->setCodecPreferences({}); }},
    {"replaceTrack", [](FakeFixture &f) { return f.transceiver->sender()->replaceTrack(nullptr); }},
    {"setParameters",
     [](FakeFixture &f) { return drop(f.transceiver->sender()->setParameters({})); }},
    {"senderStats", [](FakeFixture &f) { return drop(f.transceiver->sender()->getStats()); }},
    {"receiverStats", [](FakeFixture &f) { return drop(f.transceiver->receiver()->getStats()); }},
    {"send",
     [](FakeFixture &f) {
         return f.channel->send({true, "x"});
     }},
    {"closeChannel", [](FakeFixture &f) { return f.channel->close(); }},
    {"disposeRenderer", [](FakeFixture &f) { return f.renderer->dispose(); }},
};

} // namespace

// Each operation is recorded, fails exactly as often as scripted, and answers after its
// scripted delay on the fake clock.
TEST_F(FakeFixture, EveryOperationIsRecordedFailsWhenScriptedAndHonoursItsDelay) {
    for (const auto &o : kOperations) {
        SCOPED_TRACE(o.op);
        engine.script->calls.clear();
        engine.script->failNext(o.op, kit::StateError(std::string("scripted ") + o.op));
        try {
            runTask(o.call(*this));
            ADD_FAILURE() << "scripted failure not raised";
        } catch (const kit::StateError &e) {
            // StateError puts "Bad state: " before its message, so for `send` the whole text is
            // "Bad state: scripted send".
            EXPECT_EQ(e.toString(), std::string("Bad state: scripted ") + o.op);
        }
        // One failure only: the next call goes through.
        EXPECT_NO_THROW(runTask(o.call(*this)));
        // Two, because the call that failed is recorded as well as the one that passed.
        EXPECT_EQ(engine.script->callsOf(o.op).size(), 2u);

        engine.script->delay(o.op, 250);
        auto done = std::make_shared<bool>(false);
        // Waits in the background and sets the flag when the operation answers. The returned task
        // is discarded and the coroutine still runs on, so the task and the shared flag are passed
        // as parameters, which live in its frame; captures would die with the temporary lambda.
        [](kit::Task<> t, std::shared_ptr<bool> flag) -> kit::Task<> {
            co_await std::move(t);
            *flag = true;
        }(o.call(*this), done);
        // One millisecond short of the delay, so an answer that comes too early is caught; the
        // next single step must bring it.
        clock.advance(249);
        EXPECT_FALSE(*done);
        clock.advance(1);
        EXPECT_TRUE(*done);
        // A call is stamped when it starts and not when it answers: the clock has moved 249 + 1
        // since then, so the stamp lies 250 before now.
        EXPECT_EQ(engine.script->callsOf(o.op).back().atMs, clock.monotonic() - 250);
        engine.script->delay(o.op, 0);
    }
}

TEST_F(FakeFixture, RecordsArgumentsOfTransceiversCandidatesAndCapture) {
    auto t = runTask(
        pc->addTransceiver(MediaKind::audio, nullptr,
                           {webrtc::TransceiverDirection::sendonly,
                            {{.maxBitrate = 48000, .priority = "low", .numTemporalLayers = 1}},
                            {}}));
    // SetUp also added a transceiver, but that record was cleared, so entry 0 is the call above.
    // Enum values are recorded as text, such as "audio" and "sendonly".
    auto rec = engine.script->callsOf("addTransceiver").at(0).args;
    EXPECT_EQ(rec["kind"], "audio");
    EXPECT_EQ(rec["direction"], "sendonly");
    EXPECT_EQ(rec["sendEncodings"][0]["maxBitrate"], 48000);
    EXPECT_EQ(rec["sendEncodings"][0]["priority"], "low");

    // Each of the two candidates leaves out one of the two optional fields, so both absent forms
    // are covered.
    runTask(pc->addCandidate({"a", std::nullopt, 1}));
    runTask(pc->addCandidate({"b", "0", std::nullopt}));
    ASSERT_EQ(pc->candidates.size(), 2u);
    EXPECT_EQ(pc->candidates[0].candidate, "a");
    EXPECT_EQ(engine.script->callsOf("addCandidate")[1].args["sdpMLineIndex"], nullptr);

    // `video` is present but false, so the fake has to look at the value and not just at the key:
    // one audio track and no video track come back. The constraints must be recorded whole, nested
    // parts included.
    kit::Value mic = {{"audio", {{"optional", {{{"echoCancellation", true}}}}}}, {"video", false}};
    auto s = runTask(engine.getUserMedia(mic));
    EXPECT_EQ(engine.script->callsOf("getUserMedia").at(0).args, mic);
    EXPECT_EQ(s->audioTracks().size(), 1u);
    EXPECT_TRUE(s->videoTracks().empty());
}

TEST_F(FakeFixture, SignallingStateFollowsDescriptionsAndMungedOfferCanBeRejectedOnce) {
    std::vector<webrtc::SignalingState> seen;
    pc->onSignalingState = [&](webrtc::SignalingState s) { seen.push_back(s); };
    auto offer = runTask(pc->createOffer({}));
    // The msid line joins the stream id and the track id given in SetUp. The m=application section
    // checked next is the one SDP uses for data channels.
    EXPECT_NE(offer.sdp.find("a=msid:PA_x|TR_y cam"), std::string::npos);
    EXPECT_NE(offer.sdp.find("m=application"), std::string::npos);

    engine.script->failNext("setLocalDescription", kit::PlatformException("bad sdp"));
    // A refused description must leave the state at stable and raise no event, which is why `seen`
    // holds just two states at the end. The failure is used up here, so the unchanged offer goes
    // through next.
    EXPECT_ANY_THROW(runTask(pc->setLocalDescription({"offer", offer.sdp + "a=munged\r\n"})));
    EXPECT_EQ(pc->signalingState(), webrtc::SignalingState::stable);
    runTask(pc->setLocalDescription(offer));
    EXPECT_EQ(pc->signalingState(), webrtc::SignalingState::haveLocalOffer);
    // The offer's own text serves as the answer; it is the type "answer" that brings the state
    // back to stable.
    runTask(pc->setRemoteDescription({"answer", offer.sdp}));
    EXPECT_EQ(seen, (std::vector{webrtc::SignalingState::haveLocalOffer,
                                 webrtc::SignalingState::stable}));
    auto local = runTask(pc->getLocalDescription());
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, offer);
    // Answers need a remote offer.
    EXPECT_THROW(runTask(pc->createAnswer({})), kit::StateError);
}

// Reading what the fake holds leaves it there: descriptions, statistics and capabilities
// answer the same on every read.
TEST_F(FakeFixture, ReadsDoNotEmptyWhatTheyRead) {
    // The values are put straight into the fields, so no exchange of offer and answer is needed
    // first.
    pc->remoteDescription = webrtc::SessionDescription{"answer", "v=0\r\no=remote\r\n"};
    pc->localDescription = webrtc::SessionDescription{"offer", "v=0\r\no=local\r\n"};
    pc->stats = {{"T", "transport", 1, {{"selectedCandidatePairId", "P"}}}};
    transceiver->fakeSender()->stats = pc->stats;
    // One round would pass even if a getter moved its value out; the second round would then find
    // it gone.
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        EXPECT_EQ(runTask(pc->getRemoteDescription())->sdp, "v=0\r\no=remote\r\n");
        EXPECT_EQ(runTask(pc->getLocalDescription())->sdp, "v=0\r\no=local\r\n");
        EXPECT_EQ(runTask(pc->getStats()).size(), 1u);
        EXPECT_EQ(runTask(transceiver->sender()->getStats()).size(), 1u);
        EXPECT_EQ(runTask(engine.receiverCapabilities(MediaKind::video)).size(), 3u);
    }
}

TEST_F(FakeFixture, SenderParametersRoundTripOrAreRefused) {
    auto sender = transceiver->fakeSender();
    sender->setSenderId("cid-1");
    EXPECT_EQ(sender->senderId(), "cid-1");
    // `p` is a copy, so editing it changes nothing in the sender until setParameters accepts it.
    auto p = sender->getParameters();
    ASSERT_EQ(p.encodings.size(), 1u);
    EXPECT_EQ(p.encodings[0].rid, "f");
    p.encodings[0].active = false;
    EXPECT_TRUE(runTask(sender->setParameters(p)));
    EXPECT_FALSE(sender->getParameters().encodings[0].active);

    // A refusal is a false result and not an exception. The sender keeps what it had: `active` is
    // true in `p` but still false in the sender.
    sender->setParametersResult = false;
    p.encodings[0].active = true;
    EXPECT_FALSE(runTask(sender->setParameters(p)));
    EXPECT_FALSE(sender->getParameters().encodings[0].active);

    runTask(pc->removeTrack(sender));
    // Removed senders are listed by the id set above, not by pointer.
    EXPECT_EQ(pc->removedSenders, std::vector<std::string>{"cid-1"});
    // This sender was never added to `pc`, so removing it is an error of the caller and not a
    // silent success.
    auto stranger = std::make_shared<FakeSender>(engine.script, nullptr, webrtc::RtpParameters{});
    EXPECT_THROW(runTask(pc->removeTrack(stranger)), kit::ArgumentError);
}

TEST_F(FakeFixture, DataChannelDrivenByTheTest) {
    auto lossy = std::static_pointer_cast<FakeDataChannel>(
        runTask(pc->createDataChannel("_lossy", {.ordered = false, .maxRetransmits = 0})));
    // The id is -1 until open() assigns one; the 3 passed below then becomes the id.
    EXPECT_EQ(lossy->id(), -1);
    EXPECT_FALSE(lossy->init.ordered);
    EXPECT_THROW(runTask(lossy->send({true, "early"})), kit::StateError);

    std::vector<webrtc::DataChannelState> states;
    int lows = 0;
    std::vector<webrtc::DataChannelMessage> got;
    // The callbacks are set before open(), so the change to open is seen as well.
    lossy->onStateChange = [&](webrtc::DataChannelState s) { states.push_back(s); };
    lossy->onBufferedAmountLow = [&] { ++lows; };
    lossy->onMessage = [&](const webrtc::DataChannelMessage &m) { got.push_back(m); };
    lossy->open(3);
    EXPECT_EQ(lossy->id(), 3);
    lossy->setBufferedAmountLowThreshold(100);

    struct Step {
        std::uint64_t amount;
        int lowsAfter;
    };
    // Only a fall from above the threshold to it or below raises the event.
    const Step steps[] = {{50, 0}, {100, 0}, {101, 0}, {100, 1}, {0, 1}, {500, 1}, {20, 2}};
    // The steps run on one channel, so each amount is compared with the one before. From 50 to 100
    // is a rise, 101 goes above the threshold of 100, and the return to 100 is the first event.
    // Going on to 0 starts at the threshold and not above it, so it adds none; the fall from 500
    // to 20 is the second event.
    for (auto s : steps) {
        SCOPED_TRACE(s.amount);
        lossy->setBufferedAmount(s.amount);
        EXPECT_EQ(lows, s.lowsAfter);
    }
    // The length has to be given: built from the C string alone, the array would stop at the
    // leading zero byte and be empty.
    lossy->inject({true, QByteArray("\x00\x01", 2)});
    lossy->inject({false, "text"});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[1].binary);
    runTask(lossy->close());
    EXPECT_EQ(states,
              (std::vector{webrtc::DataChannelState::open, webrtc::DataChannelState::closed}));
}

TEST_F(FakeFixture, TracksStreamsAndStatesInjectedByTheTest) {
    std::vector<webrtc::TrackEvent> events;
    std::vector<webrtc::PeerConnectionState> states;
    pc->onTrack = [&](const webrtc::TrackEvent &e) { events.push_back(e); };
    pc->onConnectionState = [&](webrtc::PeerConnectionState s) { states.push_back(s); };
    pc->injectTrack("PA_abc|TR_def", "TR_def", MediaKind::video);
    // The last argument leaves the track without a stream, so its event arrives with an empty
    // stream list, while the first track brings a stream with the id it was given.
    pc->injectTrack("plain", "t2", MediaKind::audio, false);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].streams.at(0)->id(), "PA_abc|TR_def");
    EXPECT_TRUE(events[1].streams.empty());
    pc->setConnectionState(webrtc::PeerConnectionState::connected);
    // Closing reports the closed state by itself, without a call of setConnectionState.
    runTask(pc->close());
    EXPECT_EQ(states, (std::vector{webrtc::PeerConnectionState::connected,
                                   webrtc::PeerConnectionState::closed}));

    // A stream without the wanted track, and a camera without facingMode.
    engine.nextStreams.push_back(std::make_shared<FakeStream>(engine.script, "empty"));
    EXPECT_TRUE(runTask(engine.getUserMedia({{"video", true}}))->tracks().empty());
    // Must happen before the capture, so that the new track's settings are made without the entry.
    engine.videoSettings.erase("facingMode");
    auto cam = runTask(engine.getUserMedia({{"video", {{"width", 1280}}}}));
    EXPECT_FALSE(cam->videoTracks().at(0)->settings().contains("facingMode"));
    cam->videoTracks()[0]->stop();
    cam->videoTracks()[0]->setEnabled(false);
    // The interface does not show the counters, so the track is cast back to the fake that keeps
    // them.
    auto ft = std::static_pointer_cast<FakeTrack>(cam->videoTracks()[0]);
    EXPECT_EQ(ft->stopCount, 1);
    EXPECT_EQ(ft->enableCalls, 1);
    EXPECT_TRUE(ft->ended());
}

TEST_F(FakeFixture, RendererInitializesWhenTheTestSaysAndReportsSizes) {
    auto done = std::make_shared<bool>(false);
    // The renderer is passed by value, so the waiting coroutine keeps it alive, and the flag is
    // shared for the same reason.
    [](webrtc::RendererPtr r, std::shared_ptr<bool> flag) -> kit::Task<> {
        co_await r->initialize();
        *flag = true;
    }(renderer, done);
    // Time alone must not finish the initialization, however far the clock moves; it waits for
    // completeInitialize().
    clock.advance(10'000);
    EXPECT_FALSE(*done);
    renderer->completeInitialize();
    // Checked with no loop run in between, so the waiting coroutine must resume within
    // completeInitialize().
    EXPECT_TRUE(*done);

    int resizes = 0;
    renderer->onResize = [&] { ++resizes; };
    renderer->pushSize(640, 360, 90);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(renderer->rotation(), 90);
    renderer->setSource(std::make_shared<FakeStream>(engine.script, "s"));
    // A null source counts as a clear and not as a set, so the two calls leave both counters at 1.
    renderer->setSource(nullptr);
    EXPECT_EQ(renderer->setCount, 1);
    EXPECT_EQ(renderer->clearCount, 1);
}
