// Two GStreamer peer connections in one process, meeting on loopback only. These wait on real
// network and media events, so they use bounded waits on the event loop.

#include "platform/webrtc/gst_engine.h"
#include "platform/webrtc/sdp_helper.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <set>

using namespace webrtc;
using testing_support::runTask;

namespace {

// The limit only stops a wait that would never end; media on a loaded machine may be slow.
bool waitUntil(const std::function<bool()> &done, int ms = 60'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

void pump(int ms) {
    waitUntil([] { return false; }, ms);
}

kit::Task<> addTo(PeerConnectionPtr pc, IceCandidate c) {
    auto t = pc->addCandidate(std::move(c));
    co_await std::move(t);
}

double sumOf(const std::vector<StatsReport> &reports, const std::string &type,
             const std::string &key) {
    double total = 0;
    for (auto &r : reports)
        if (r.type == type && r.values.contains(key) && r.values[key].is_number())
            total += r.values[key].get<double>();
    return total;
}

struct Loopback : ::testing::Test {
    std::shared_ptr<Engine> engine = createGstEngine({.testSources = true});
    PeerConnectionPtr a, b;
    std::vector<TrackEvent> tracksAtB;
    std::vector<DataChannelPtr> channelsAtB;

    void SetUp() override {
        a = runTask(engine->createPeerConnection({{"sdpSemantics", "unified-plan"}}, {}));
        b = runTask(engine->createPeerConnection({{"sdpSemantics", "unified-plan"}}, {}));
        // Candidates travel only through the interface, with their m-line and mid.
        a->onIceCandidate = [this](const IceCandidate &c) { kit::launch(addTo(b, c), "b.add"); };
        b->onIceCandidate = [this](const IceCandidate &c) { kit::launch(addTo(a, c), "a.add"); };
        b->onTrack = [this](const TrackEvent &e) { tracksAtB.push_back(e); };
        b->onDataChannel = [this](const DataChannelPtr &dc) { channelsAtB.push_back(dc); };
    }
    void TearDown() override {
        runTask(a->dispose());
        runTask(b->dispose());
    }

    void negotiate() {
        auto offer = runTask(a->createOffer({}));
        runTask(a->setLocalDescription(offer));
        EXPECT_EQ(a->signalingState(), SignalingState::haveLocalOffer);
        runTask(b->setRemoteDescription(offer));
        auto answer = runTask(b->createAnswer({}));
        runTask(b->setLocalDescription(answer));
        runTask(a->setRemoteDescription(answer));
        EXPECT_EQ(a->signalingState(), SignalingState::stable);
    }
};

TEST_F(Loopback, ConnectsAndCarriesReliableAndLossyChannelsBothWays) {
    std::vector<PeerConnectionState> statesAtA;
    a->onConnectionState = [&](PeerConnectionState s) { statesAtA.push_back(s); };
    auto lossy = runTask(a->createDataChannel("_lossy", {.ordered = false, .maxRetransmits = 0}));
    auto reliable = runTask(a->createDataChannel("_reliable", {}));
    EXPECT_EQ(lossy->id(), -1);
    negotiate();

    ASSERT_TRUE(waitUntil([&] { return a->connectionState() == PeerConnectionState::connected; }));
    EXPECT_EQ(statesAtA.back(), PeerConnectionState::connected);
    ASSERT_TRUE(waitUntil([&] {
        return lossy->state() == DataChannelState::open &&
               reliable->state() == DataChannelState::open && channelsAtB.size() == 2;
    }));
    EXPECT_GE(lossy->id(), 0);

    std::map<std::string, std::vector<DataChannelMessage>> gotAtA, gotAtB;
    for (auto &dc : {lossy, reliable})
        dc->onMessage = [&gotAtA, label = dc->label()](const DataChannelMessage &m) {
            gotAtA[label].push_back(m);
        };
    for (auto &dc : channelsAtB) {
        ASSERT_TRUE(waitUntil([&] { return dc->state() == DataChannelState::open; }));
        dc->onMessage = [&gotAtB, label = dc->label()](const DataChannelMessage &m) {
            gotAtB[label].push_back(m);
        };
    }
    const QByteArray payload("\x00\x01\xfe\xff binary", 11);
    for (auto &dc : {lossy, reliable})
        runTask(dc->send({true, payload + dc->label().c_str()}));
    for (auto &dc : channelsAtB)
        runTask(dc->send({true, payload + "back" + dc->label().c_str()}));
    ASSERT_TRUE(waitUntil([&] {
        return gotAtA["_lossy"].size() == 1 && gotAtA["_reliable"].size() == 1 &&
               gotAtB["_lossy"].size() == 1 && gotAtB["_reliable"].size() == 1;
    }));
    for (const char *label : {"_lossy", "_reliable"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(gotAtB[label][0], (DataChannelMessage{true, payload + label}));
        EXPECT_EQ(gotAtA[label][0], (DataChannelMessage{true, payload + "back" + label}));
    }

    // A burst builds up the buffered amount; the low event follows once it drains.
    int lows = 0;
    reliable->onBufferedAmountLow = [&] { ++lows; };
    reliable->setBufferedAmountLowThreshold(1024);
    EXPECT_EQ(reliable->bufferedAmountLowThreshold(), 1024u);
    const QByteArray chunk(16 * 1024, 'x');
    std::uint64_t peak = 0;
    for (int i = 0; i < 16; ++i) {
        runTask(reliable->send({true, chunk}));
        peak = std::max(peak, reliable->bufferedAmount());
    }
    EXPECT_GT(peak, 1024u);
    ASSERT_TRUE(waitUntil([&] { return lows >= 1 && gotAtB["_reliable"].size() == 17; }));
    EXPECT_LE(reliable->bufferedAmount(), 1024u);

    auto stats = runTask(a->getStats());
    std::set<std::string> types;
    for (auto &r : stats) {
        for (auto it = r.values.begin(); it != r.values.end(); ++it)
            EXPECT_EQ(it.key().find('-'), std::string::npos) << r.type << " " << it.key();
        types.insert(r.type);
    }
    EXPECT_TRUE(types.count("peer-connection")) << ::testing::PrintToString(types);

    EXPECT_THROW(runTask(a->createOffer({{"iceRestart", true}})), kit::UnsupportedError);
    EXPECT_FALSE(engine->capabilities().supportsIceRestart);
    EXPECT_EQ(engine->capabilities().maxSendEncodings, 1);
}

struct Frames {
    int count = 0;
    QSize last;
};

TEST_F(Loopback, MediaTracksArriveWithMsidsRenderAndObeySenderControls) {
    auto mic = runTask(engine->getUserMedia({{"audio", true}, {"video", false}}));
    auto cam = runTask(engine->getUserMedia(
        {{"audio", false}, {"video", {{"width", 320}, {"height", 240}, {"frameRate", 30}}}}));
    ASSERT_EQ(mic->audioTracks().size(), 1u);
    ASSERT_EQ(cam->videoTracks().size(), 1u);
    EXPECT_EQ(cam->videoTracks()[0]->settings()["width"], 320);
    EXPECT_FALSE(cam->videoTracks()[0]->settings().contains("facingMode"));

    const std::string streamId = "PA_abc|TR_def";
    auto audioT = runTask(
        a->addTransceiver(MediaKind::audio, mic->audioTracks()[0],
                          {TransceiverDirection::sendonly, {{.maxBitrate = 48000}}, {streamId}}));
    auto videoT = runTask(a->addTransceiver(MediaKind::video, cam->videoTracks()[0],
                                            {TransceiverDirection::sendonly, {}, {streamId}}));
    auto caps = runTask(engine->receiverCapabilities(MediaKind::video));
    runTask(videoT->setCodecPreferences(caps));
    negotiate();

    ASSERT_TRUE(waitUntil([&] { return tracksAtB.size() == 2; }));
    std::map<MediaKind, std::string> trackIds;
    for (auto &e : tracksAtB) {
        ASSERT_EQ(e.streams.size(), 1u);
        EXPECT_EQ(e.streams[0]->id(), streamId);
        trackIds[e.track->kind()] = e.track->id();
    }
    EXPECT_EQ(trackIds[MediaKind::audio], mic->audioTracks()[0]->id());
    EXPECT_EQ(trackIds[MediaKind::video], cam->videoTracks()[0]->id());

    StreamPtr remoteVideo;
    for (auto &e : tracksAtB)
        if (e.track->kind() == MediaKind::video) remoteVideo = e.streams[0];
    auto renderer = engine->createVideoRenderer();
    runTask(renderer->initialize());
    Frames frames;
    renderer->onFrame = [&](const VideoFrame &f) {
        ++frames.count;
        frames.last = f.image.size();
    };
    renderer->setSource(remoteVideo);
    ASSERT_TRUE(waitUntil([&] { return frames.count >= 3; }));
    EXPECT_EQ(frames.last, QSize(320, 240));
    EXPECT_EQ(renderer->videoWidth(), 320);

    auto statsA = runTask(a->getStats());
    auto statsB = runTask(b->getStats());
    EXPECT_GT(sumOf(statsA, "outbound-rtp", "bytesSent"), 0);
    EXPECT_GT(sumOf(statsB, "inbound-rtp", "bytesReceived"), 0);

    // Inactive first encoding: the video of that sender stops reaching the far side.
    auto sender = videoT->sender();
    auto params = sender->getParameters();
    ASSERT_EQ(params.encodings.size(), 1u);
    params.encodings[0].active = false;
    EXPECT_TRUE(runTask(sender->setParameters(params)));
    pump(500);
    const int before = frames.count;
    pump(1000);
    EXPECT_LE(frames.count - before, 1);
    params.encodings[0].active = true;
    EXPECT_TRUE(runTask(sender->setParameters(params)));
    ASSERT_TRUE(waitUntil([&] { return frames.count > before + 3; }));
    // Two layers cannot be sent.
    auto two = params;
    two.encodings.push_back({});
    EXPECT_FALSE(runTask(sender->setParameters(two)));

    // Another source, no renegotiation: the far side sees the new picture size.
    auto small = runTask(engine->getUserMedia({{"video", {{"width", 160}, {"height", 120}}}}));
    runTask(sender->replaceTrack(small->videoTracks()[0]));
    EXPECT_EQ(sender->track(), small->videoTracks()[0]);
    ASSERT_TRUE(waitUntil([&] { return frames.last == QSize(160, 120); }));
    EXPECT_EQ(a->signalingState(), SignalingState::stable);
    EXPECT_EQ(tracksAtB.size(), 2u);

    // Renegotiation after adding a track brings a third track.
    auto second = runTask(engine->getUserMedia({{"video", {{"width", 176}, {"height", 144}}}}));
    runTask(a->addTransceiver(MediaKind::video, second->videoTracks()[0],
                              {TransceiverDirection::sendonly, {}, {"PA_second"}}));
    negotiate();
    ASSERT_TRUE(waitUntil([&] { return tracksAtB.size() == 3; }));
    EXPECT_EQ(tracksAtB[2].streams.at(0)->id(), "PA_second");
    EXPECT_EQ(tracksAtB[2].track->id(), second->videoTracks()[0]->id());

    renderer->setSource(nullptr);
    runTask(renderer->dispose());
    for (auto &s : {mic, cam, small, second})
        runTask(s->dispose());
}

} // namespace

// GLib drops its first quark table when it grows (by design, for lock-free readers); that block
// was allocated in GLib's library constructor. Full unwinding lets the narrow _dl_init
// suppression in testing/lsan.supp see that frame.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
