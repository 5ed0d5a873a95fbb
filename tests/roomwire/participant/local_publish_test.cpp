/*
 * Drives a local participant's publish calls against a fake server and a fake WebRTC engine, and
 * compares the request the server receives, the transceiver the engine is asked for and the events
 * the room records. A publish cannot end before its track request is answered, so a test starts
 * the call, answers the request and only then waits for the outcome. Two of the failure tests hold
 * that answer back or close the publisher before it comes, then look for the error, the stopped
 * capture and an empty publication list.
 */
#include "tests/roomwire/participant/participant_fixture.h"

#include "roomwire/src/core/signal_events.h"
#include "roomwire/src/track/local_audio_track.h"
#include "roomwire/src/track/local_video_track.h"

using roomproto::SignalRequest;
using testing_support::pumpUntil;

namespace {

class LocalPublishTest : public ParticipantFixture {
public:
    // The publisher's addTransceiver calls, oldest first.
    std::vector<kit::Value> transceiverCalls() const {
        std::vector<kit::Value> out;
        // The fake engine logs its calls in one shared script, so the name picks out the
        // transceiver calls.
        for (const auto &c : rtc->script->callsOf("addTransceiver"))
            out.push_back(c.args);
        return out;
    }
};

TEST_F(LocalPublishTest, MicrophoneOnPublishesOnceThenOffMutesAndReleasesTheDevice) {
    connect();
    auto local = makeLocal();

    // The call is left pending here: it waits for the server's reply, which the next line gives.
    auto first = startValue(local->setMicrophoneEnabled(true));
    const auto request = answerAddTrack("TR_mic");
    finish(first);
    ASSERT_TRUE(*first->value);

    const auto mic = rtc->capturedTracks.at(0);
    // The cid is the id of the captured track, and the server's reply carries it back, which ties
    // the reply to this publish.
    EXPECT_EQ(request.cid(), mic->id());
    EXPECT_EQ(request.name(), "microphone");
    EXPECT_EQ(request.type(), roomproto::AUDIO);
    EXPECT_EQ(request.source(), roomproto::MICROPHONE);
    // An unset protobuf field reads as its default, false for a bool, so the value checks below
    // would also pass on a request that left the fields out. The presence check rules that out
    // first.
    ASSERT_TRUE(request.has_disable_dtx() && request.has_disable_red() && request.has_encryption());
    EXPECT_FALSE(request.disable_dtx());
    EXPECT_FALSE(request.disable_red());
    EXPECT_EQ(request.encryption(), roomproto::Encryption::NONE);
    EXPECT_FALSE(request.has_width());
    EXPECT_EQ(request.layers_size(), 0);

    const auto calls = transceiverCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["kind"], "audio");
    EXPECT_EQ(calls[0]["direction"], "sendonly");
    ASSERT_EQ(calls[0]["sendEncodings"].size(), 1u);
    // maxBitrate counts bits per second, so the microphone's single encoding is capped at 48
    // kbit/s.
    EXPECT_EQ(calls[0]["sendEncodings"][0]["maxBitrate"], 48000);
    EXPECT_EQ((*first->value)->sid(), "TR_mic");
    EXPECT_EQ(mic->stopCount, 0);

    // A second switch-on finds the publication: nothing is sent.
    auto second = startValue(local->setMicrophoneEnabled(true));
    finish(second);
    settle();
    // Shared pointers compare by address: the second call has to hand back the same publication
    // object, not an equal-looking new one.
    EXPECT_EQ(*second->value, *first->value);
    EXPECT_EQ(requests(SignalRequest::kAddTrack).size(), 1u);
    EXPECT_TRUE(requests(SignalRequest::kMute).empty());

    auto off = startValue(local->setMicrophoneEnabled(false));
    finish(off);
    settle();
    // The round trip just made brings frames still under way to the server, so a count of one
    // really excludes a second mute.
    const auto mutes = requests(SignalRequest::kMute);
    ASSERT_EQ(mutes.size(), 1u);
    EXPECT_EQ(mutes[0].mute().sid(), "TR_mic");
    EXPECT_TRUE(mutes[0].mute().muted());
    EXPECT_EQ(mic->stopCount, 1) << "the microphone is released";
    EXPECT_TRUE(pumpUntil([&] { return roomCount("TrackMutedEvent") == 1; }));
    // Still one after two switch-ons and a switch-off: muting keeps the publication, and finding
    // it again announces nothing.
    EXPECT_EQ(roomCount("LocalTrackPublishedEvent"), 1u);
    EXPECT_TRUE(local->isMuted());
}

// One row of the camera table: the limits of engine and server, the codec the track asks for, and
// the announcement that must follow. An empty enabledCodecs leaves the join response at its
// default.
struct CameraCase {
    const char *name;
    int maxSendEncodings;
    std::vector<std::string> enabledCodecs;
    std::string wantedCodec;
    std::vector<std::string> announcedCodecs; // simulcast codec names in order
    // Expected twice: as layers in the request and as sendEncodings on the transceiver.
    int layers;
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name on failure
// instead of the struct's raw bytes.
void PrintTo(const CameraCase &c, std::ostream *os) { *os << c.name; }

// The fixture already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CameraPublishTest : public LocalPublishTest,
                          public ::testing::WithParamInterface<CameraCase> {};

TEST_P(CameraPublishTest, AnnouncesWhatTheEngineCanSend) {
    const CameraCase &c = GetParam();
    // Set before the connection and the publish, so that both work with this row's limit.
    rtc->caps.maxSendEncodings = c.maxSendEncodings;
    if (c.enabledCodecs.empty())
        connect();
    else
        connectWithCodecs(c.enabledCodecs);
    auto local = makeLocal();
    auto track = testing_support::runTask(roomwire::LocalVideoTrack::createCameraTrack(rtc));
    track->publishOptions.videoCodec = c.wantedCodec;

    auto out = startValue(local->publishVideoTrack(track));
    const auto request = answerAddTrack("TR_cam");
    finish(out);

    EXPECT_EQ(request.name(), "camera");
    EXPECT_EQ(request.type(), roomproto::VIDEO);
    EXPECT_EQ(request.source(), roomproto::CAMERA);
    EXPECT_EQ(request.width(), 1280u);
    EXPECT_EQ(request.height(), 720u);
    EXPECT_EQ(request.encryption(), roomproto::Encryption::NONE);
    EXPECT_FALSE(request.has_disable_dtx());
    ASSERT_EQ(request.simulcast_codecs_size(), int(c.announcedCodecs.size()));
    // The order matters: the first codec is the one sent under the captured track's cid, and a
    // second one is the backup.
    for (std::size_t i = 0; i < c.announcedCodecs.size(); ++i) {
        EXPECT_EQ(request.simulcast_codecs(int(i)).codec(), c.announcedCodecs[i]);
        EXPECT_EQ(request.simulcast_codecs(int(i)).cid(), i == 0 ? track->getCid() : "");
    }
    EXPECT_EQ(request.layers_size(), c.layers);
    if (c.layers == 1) {
        // The one encoding sent is the full picture.
        EXPECT_EQ(request.layers(0).quality(), roomproto::HIGH);
        EXPECT_EQ(request.layers(0).width(), 1280u);
    }
    const auto calls = transceiverCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["kind"], "video");
    EXPECT_EQ(int(calls[0]["sendEncodings"].size()), c.layers)
        << "the layers announced are the encodings sent";
    EXPECT_EQ(track->degradationPreference(), "maintainFramerate");
    // The track records the codec that was settled on, not the one it wished for: in the
    // server_lists_only_vp8 row it asks for h264 and ends with vp8.
    EXPECT_EQ(track->codec, c.announcedCodecs.front());
    ASSERT_EQ(engine->publisher()->trackBitrates().size(), 1u);
    EXPECT_EQ(engine->publisher()->trackBitrates()[0].trackId, track->getCid());
    EXPECT_TRUE(track->isActive());
    // Holds in every row, even where vp8 alone is announced.
    EXPECT_TRUE((*out->value)->backupVideoCodec.has_value());
    // Delivered on a later turn of the event loop than the publish's end.
    EXPECT_TRUE(pumpUntil([&] { return roomCount("LocalTrackPublishedEvent") == 1; }));
}

// With vp8, a limit of 1 or 3 send encodings gives 1 or 3 layers. A codec the server does not list
// gives way: h264 against video/VP8 alone becomes vp8. If h264 is listed too, it comes first and
// vp8 follows. The row names become part of the test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Engines, CameraPublishTest,
    ::testing::Values(
        CameraCase{"one_encoding", 1, {}, "vp8", {"vp8"}, 1},
        CameraCase{"simulcast", 3, {}, "vp8", {"vp8"}, 3},
        // The engine keeps no scalability mode: one encoding, so one layer.
        CameraCase{"vp9_on_one_encoding", 1, {}, "vp9", {"vp9", "vp8"}, 1},
        CameraCase{"server_lists_only_vp8", 1, {"video/VP8"}, "h264", {"vp8"}, 1},
        CameraCase{
            "h264_keeps_a_vp8_backup", 1, {"video/VP8", "video/H264"}, "h264", {"h264", "vp8"}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LocalPublishTest, WithoutTheServersAnswerThePublishFailsAfterTenSecondsAndStopsTheTrack) {
    connect();
    auto local = makeLocal();
    auto out = startValue(local->setMicrophoneEnabled(true));
    ASSERT_TRUE(pumpUntil([&] { return !requests(SignalRequest::kAddTrack).empty(); }));
    // Time moves only after the request has arrived, when the publish has reached its wait. The
    // limit is pinned to the millisecond: 9999 leaves it pending and one more ends it.
    clock.advance(9'999);
    // Gives a publish that ended too early the chance to show it.
    testing_support::pumpFor(5);
    EXPECT_FALSE(out->done);
    clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    ASSERT_TRUE(out->error);
    EXPECT_EQ(kit::describe(out->error),
              "Roomwire Exception: [TrackPublishException] Failed to publish track");
    EXPECT_EQ(rtc->capturedTracks.at(0)->stopCount, 1);
    EXPECT_TRUE(local->trackPublications().empty());
    EXPECT_EQ(roomCount("LocalTrackPublishedEvent"), 0u);
}

// The server answered, but the publisher went away meanwhile: a publication without a
// transceiver would send no audio, so the publish fails and releases the microphone.
TEST_F(LocalPublishTest, AnAudioPublishWithoutATransceiverFails) {
    connect();
    auto local = makeLocal();
    auto out = startValue(local->setMicrophoneEnabled(true));
    ASSERT_TRUE(pumpUntil([&] { return !requests(SignalRequest::kAddTrack).empty(); }));
    const auto request = requests(SignalRequest::kAddTrack).at(0).add_track();
    testing_support::runTask(engine->cleanUp());
    ASSERT_FALSE(engine->publisher());

    roomproto::TrackInfo info;
    info.set_sid("TR_mic");
    info.set_type(roomproto::AUDIO);
    // Emitted directly on the signal client, so the answer arrives after the clean-up without
    // depending on the socket. It must carry the request's cid to be taken for this publish.
    engine->signalClient().events()->emit(
        roomwire::SignalLocalTrackPublishedEvent(request.cid(), info));
    ASSERT_TRUE(pumpUntil([&] { return out->done; }));
    ASSERT_TRUE(out->error) << "reported a publication that carries nothing";
    // The fake clock has not moved, so this cannot be the ten-second timeout; the closed publisher
    // ends the publish.
    EXPECT_EQ(kit::describe(out->error),
              "Roomwire Exception: [UnexpectedConnectionState] publisher is closed");
    EXPECT_EQ(rtc->capturedTracks.at(0)->stopCount, 1);
    EXPECT_TRUE(local->trackPublications().empty());
}

TEST_F(LocalPublishTest, PublishingTheSameTrackTwiceFails) {
    connect();
    auto local = makeLocal();
    // The track is made by hand because a repeated setMicrophoneEnabled would return the existing
    // publication instead of publishing again.
    auto track = testing_support::runTask(roomwire::LocalAudioTrack::create(rtc));
    auto first = startValue(local->publishAudioTrack(track));
    answerAddTrack("TR_mic");
    finish(first);
    auto again = startValue(local->publishAudioTrack(track));
    // An error is expected, which finish would report as a failure. No second answer is sent
    // either: the refusal does not wait for the server.
    ASSERT_TRUE(pumpUntil([&] { return again->done; }));
    EXPECT_EQ(kit::describe(again->error),
              "Roomwire Exception: [TrackPublishException] track already exists");
}

} // namespace
