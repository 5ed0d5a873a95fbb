// A published video track's reactions to the server: layers on and off, extra codecs, the
// degradation preference, and new media for the extra codecs.

#include "tests/roomwire/track/track_fixture.h"

#include "kit/errors.h"

using namespace roomwire;

namespace {

// Both fields are set even when `enabled` is false, so an entry for a layer that is off is an
// explicit order to pause it. That differs from leaving the layer out, which some tests below do
// on purpose.
roomproto::SubscribedQuality quality(roomproto::VideoQuality q, bool enabled) {
    roomproto::SubscribedQuality s;
    s.set_quality(q);
    s.set_enabled(enabled);
    return s;
}

// Takes the qualities by value and copies each into the message's repeated field, so their order
// is kept and one list such as `lowOnly` can serve several entries.
roomproto::SubscribedCodec codecEntry(const std::string &name,
                                      std::vector<roomproto::SubscribedQuality> qualities) {
    roomproto::SubscribedCodec c;
    c.set_codec(name);
    for (auto &q : qualities)
        *c.add_qualities() = q;
    return c;
}

// One flag per encoding, in the order the sender holds them. With the simulcast encodings used
// here, index 0 is the low layer, so `{true, false, false}` reads as low on, medium and high off.
std::vector<bool> activeFlags(const webrtc::RtpParameters &p) {
    std::vector<bool> out;
    for (const auto &e : p.encodings)
        out.push_back(e.active);
    return out;
}

// The members are initialised after the TrackFixture base, so the fake clock and `rtc` already
// exist when the camera is created. `cam` has no transceiver until a test calls `publish`.
class PublishingLayersTest : public TrackFixture {
protected:
    std::shared_ptr<LocalVideoTrack> cam = run(LocalVideoTrack::createCameraTrack(rtc));
    // A 1280x720 capture gives three encodings, lowest first, all active at the start. The
    // three-element flag vectors in the tests depend on that count and order.
    std::vector<webrtc::RtpEncoding> simulcast =
        computeVideoEncodings(false, {1280, 720}, VideoPublishOptions(), "vp8");
    // Names all three qualities, so medium and high are switched off explicitly instead of being
    // left unmentioned.
    const std::vector<roomproto::SubscribedQuality> lowOnly = {quality(roomproto::LOW, true),
                                                               quality(roomproto::MEDIUM, false),
                                                               quality(roomproto::HIGH, false)};
};

// Runs the static function directly on a bare sender, which checks the flag logic without a
// published track. The same update is given in each case; what varies is `svc` and `force`.
TEST_F(PublishingLayersTest, LayersFollowTheSubscribedQualities) {
    struct Case {
        const char *name;
        bool svc;
        bool force;
        std::vector<bool> active;
        std::size_t applied;
    };
    const std::vector<Case> cases = {
        {"simulcast turns h and f off", false, false, {true, false, false}, 1},
        {"svc keeps every layer on: nothing to apply", true, false, {true, true, true}, 0},
        {"svc, forced, applies unchanged", true, true, {true, true, true}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The script is shared by the cases, so its record is emptied first. Otherwise the svc
        // case, which expects 0 `setParameters` calls, would still count the one made by the
        // simulcast case.
        rtc->script->calls.clear();
        // A fresh sender starts again from the untouched encodings, so layers paused in one case
        // do not carry over to the next.
        auto sender = std::make_shared<testing_support::FakeSender>(
            rtc->script, nullptr, webrtc::RtpParameters{simulcast, std::nullopt});
        run(LocalVideoTrack::setPublishingLayersForSender(sender, simulcast, lowOnly, c.force,
                                                          c.svc));
        EXPECT_EQ(activeFlags(sender->getParameters()), c.active);
        // The flags alone cannot tell the two svc cases apart, as both end with every layer on.
        // The call count does: unforced, an unchanged set is not sent (0 calls); forced, it is
        // sent anyway (1 call).
        EXPECT_EQ(rtc->script->callsOf("setParameters").size(), c.applied);
    }
}

// The encoding without a rid follows the LOW entry and is turned off; the one with rid "x" follows
// HIGH and stays on.
TEST_F(PublishingLayersTest, RidlessAndUnknownRidsMapToLowAndHigh) {
    std::vector<webrtc::RtpEncoding> encodings = {{.rid = std::nullopt}, {.rid = "x"}};
    auto sender = std::make_shared<testing_support::FakeSender>(
        rtc->script, nullptr, webrtc::RtpParameters{encodings, std::nullopt});
    run(LocalVideoTrack::setPublishingLayersForSender(
        sender, encodings, {quality(roomproto::LOW, false), quality(roomproto::HIGH, true)}, false,
        false));
    EXPECT_EQ(activeFlags(sender->getParameters()), (std::vector<bool>{false, true}));
}

// Whatever the engine can send, the layer a server update asks for is the layer announced for
// that encoding: asking for exactly one announced layer leaves exactly its encoding on.
TEST_F(PublishingLayersTest, TheLayerAskedForIsTheLayerAnnouncedForTheEncoding) {
    // Each case names an engine limit and a capture size. Together they decide how many encodings
    // there are and which rids they carry, which is what the mapping from encoding to quality
    // depends on.
    struct Case {
        const char *name;
        int maxSendEncodings;
        VideoDimensions capture;
    };
    const Case cases[] = {
        {"simulcast engine", 3, {1280, 720}},
        {"one-encoding engine", 1, {1280, 720}},
        {"small capture, one named encoding", 3, {320, 240}},
    };
    const roomproto::VideoQuality all[] = {roomproto::LOW, roomproto::MEDIUM, roomproto::HIGH};
    for (const auto &c : cases) {
        webrtc::Capabilities caps;
        caps.maxSendEncodings = c.maxSendEncodings;
        // The encodings are cut to the engine's limit before the layers are computed, so the
        // announcement describes what is really handed to the sender. Computing the layers from
        // the uncut list would announce layers that have no encoding.
        const auto encodings = fitEncodingsToEngine(
            computeVideoEncodings(false, c.capture, VideoPublishOptions(), "vp8"), caps);
        const auto layers = computeVideoLayers(c.capture, encodings, false);
        // The loop uses one index for both lists and writes `expected[announced]`, so a difference
        // in length has to end the test here.
        ASSERT_EQ(layers.size(), encodings.size()) << c.name;
        for (std::size_t announced = 0; announced < layers.size(); ++announced) {
            SCOPED_TRACE(std::string(c.name) + ", asking for layer " +
                         roomproto::VideoQuality_Name(layers[announced].quality()));
            // An unset quality would read back as the enum's default value, and the request built
            // below would then ask for that layer without anyone noticing.
            ASSERT_TRUE(layers[announced].has_quality());
            std::vector<roomproto::SubscribedQuality> wanted;
            // Builds a complete update with one quality on. If the announced layer is HIGH, for
            // example, the list is LOW off, MEDIUM off, HIGH on.
            for (const auto q : all)
                wanted.push_back(quality(q, q == layers[announced].quality()));
            auto sender = std::make_shared<testing_support::FakeSender>(
                rtc->script, nullptr, webrtc::RtpParameters{encodings, std::nullopt});
            run(LocalVideoTrack::setPublishingLayersForSender(sender, encodings, wanted, false,
                                                              false));
            // Expects the flag at the announced layer's own index and no other. Two encodings that
            // mapped to the same quality would both come on and fail the comparison.
            std::vector<bool> expected(encodings.size(), false);
            expected[announced] = true;
            EXPECT_EQ(activeFlags(sender->getParameters()), expected);
        }
    }
}

// Covers two ways for `setParameters` to go wrong: it returns false, or it throws. Neither may
// escape from `setPublishingLayers`, since `run` would pass the exception on to the test.
TEST_F(PublishingLayersTest, RefusedOrFailingParametersOnlyWarn) {
    auto sender = publish(*cam, simulcast);
    // The fake sender now answers false without throwing, which gives the warning that carries no
    // detail.
    sender->setParametersResult = false;
    run(cam->setPublishingLayers(lowOnly, false));
    // The next `setParameters` call throws instead, and the warning then has the error text
    // appended.
    rtc->script->failNext("setParameters", kit::StateError("closed"));
    run(cam->setPublishingLayers(lowOnly, false));
    const auto warnings = log.messages(Level::WARNING);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Failed to update sender parameters");
    // `rfind` with position 0 is a starts-with check. The prefix ends in a space, so it matches
    // only the form followed by the error, not the bare message above.
    EXPECT_EQ(warnings[1].rfind("Failed to update sender parameters ", 0), 0u);
    // After both failures the sender still has its original flags; the pause was never applied.
    EXPECT_EQ(activeFlags(sender->getParameters()), (std::vector<bool>{true, true, true}));

    // No transceiver: nothing happens.
    auto other = run(LocalVideoTrack::createCameraTrack(rtc));
    run(other->setPublishingLayers(lowOnly, false));
    // The two calls are the refused one and the throwing one made for `cam`, as the script records
    // failed calls too. The unpublished track added none.
    EXPECT_EQ(rtc->script->callsOf("setParameters").size(), 2u);
}

// Entries are sorted by whether the track has a sender for the codec: those it can serve are
// applied at once, and a codec that is wanted but has no sender is returned so that the caller can
// add it.
TEST_F(PublishingLayersTest, CodecsTheTrackDoesNotSendYetAreReturned) {
    auto sender = publish(*cam, simulcast);
    // Set by hand because the fixture's `publish` attaches a transceiver but does not record a
    // codec. The server's "VP8" still matches, so case does not matter.
    cam->codec = "vp8";
    const std::vector<roomproto::SubscribedCodec> wanted = {
        codecEntry("VP8", lowOnly),
        codecEntry("h264", {quality(roomproto::LOW, false), quality(roomproto::HIGH, true)}),
        codecEntry("av1", {quality(roomproto::HIGH, false)})};
    // h264 is returned because one of its qualities is on and no sender exists. av1 has no sender
    // either, but with its single quality off there is nothing to publish, so it is left out.
    EXPECT_EQ(run(cam->setPublishingCodecs(wanted)), std::vector<std::string>{"h264"});
    EXPECT_EQ(activeFlags(sender->getParameters()), (std::vector<bool>{true, false, false}));
    // The whole update is remembered, including the entries that could not be applied yet, which
    // is what a later refresh works from.
    EXPECT_EQ(cam->subscribedCodecs().size(), 3u);

    // Once added with a sender, h264's layers are applied to that sender instead.
    auto &info = cam->addSimulcastTrack("h264", computeTrackBackupEncodings(*cam));
    auto extra = std::make_shared<testing_support::FakeSender>(
        rtc->script, cam->mediaStreamTrack(), webrtc::RtpParameters{info.encodings, std::nullopt});
    // `info` refers to the track's own record, so this assignment is what makes the next
    // `setPublishingCodecs` find a sender for h264.
    info.sender = extra;
    EXPECT_TRUE(run(cam->setPublishingCodecs(wanted)).empty());
    // The h264 entry turns LOW off and HIGH on but does not mention MEDIUM. The unmentioned middle
    // encoding keeps its earlier state, which was on.
    EXPECT_EQ(activeFlags(extra->getParameters()), (std::vector<bool>{false, true, true}));

    // A refresh applies again, forced, every entry with a paused layer.
    rtc->script->calls.clear();
    run(cam->refreshSubscribedCodecs());
    std::vector<std::string> targets;
    for (const auto &call : rtc->script->callsOf("setParameters"))
        targets.push_back(call.target);
    // Calls come in the order of the remembered entries: first the main sender for VP8, then the
    // extra one for h264. av1 also has a paused layer but no sender, so it makes no call.
    EXPECT_EQ(targets, (std::vector<std::string>{"sender:" + sender->senderId(),
                                                 "sender:" + extra->senderId()}));
}

// With `codec` still unset the entries cannot be matched by name. The first is taken to mean the
// main sender, h264 is not returned as missing, and nothing is stored for a refresh.
TEST_F(PublishingLayersTest, BeforeTheCodecIsKnownTheFirstEntryGoesToTheMainSender) {
    auto sender = publish(*cam, simulcast);
    EXPECT_TRUE(
        run(cam->setPublishingCodecs(
                {codecEntry("vp8", lowOnly), codecEntry("h264", {quality(roomproto::HIGH, true)})}))
            .empty());
    EXPECT_EQ(activeFlags(sender->getParameters()), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(cam->subscribedCodecs().empty());
}

// Follows one extra codec through its life: added, refused a second time, given a sender, updated
// with the main sender, handed new media after a restart and finally cleared.
TEST_F(PublishingLayersTest, ExtraCodecsDegradationAndNewMedia) {
    auto sender = publish(*cam, simulcast);
    auto &info = cam->addSimulcastTrack("vp8", computeTrackBackupEncodings(*cam));
    // The extra codec starts on the camera's existing media track; adding it does not capture
    // again.
    EXPECT_EQ(info.mediaTrack, cam->mediaStreamTrack());
    EXPECT_EQ(info.encodings.size(), 3u);
    try {
        // Adding the same codec twice must throw. ADD_FAILURE is reached only if it does not, and
        // the catch allows the message to be checked as well as the type.
        cam->addSimulcastTrack("vp8", {});
        ADD_FAILURE() << "added twice";
    } catch (const kit::StateError &e) {
        EXPECT_EQ(e.message(), "vp8 already added");
    }
    auto extra = std::make_shared<testing_support::FakeSender>(
        rtc->script, cam->mediaStreamTrack(), webrtc::RtpParameters{info.encodings, std::nullopt});
    // Looks the record up by codec name and gives it a sender. From here on, changes to the track
    // have to reach two senders.
    cam->simulcastCodec("vp8")->sender = extra;

    struct Case {
        std::string preference, applied;
    };
    // Three names pass through unchanged. Any other text, shown here by "anything", falls back to
    // maintainFramerateAndResolution.
    for (const auto &c : std::vector<Case>{{"maintainFramerate", "maintainFramerate"},
                                           {"maintainResolution", "maintainResolution"},
                                           {"balanced", "balanced"},
                                           {"anything", "maintainFramerateAndResolution"}}) {
        SCOPED_TRACE(c.preference);
        run(cam->setDegradationPreference(c.preference));
        EXPECT_EQ(sender->getParameters().degradationPreference, c.applied);
        EXPECT_EQ(extra->getParameters().degradationPreference, c.applied);
    }

    // A restart hands the new media track to the extra codec's sender as well.
    ASSERT_TRUE(run(cam->start()));
    // Muting releases the capture and unmuting takes a new one, so this pair replaces the camera's
    // media track.
    ASSERT_TRUE(run(cam->mute()));
    ASSERT_TRUE(run(cam->unmute()));
    // Lets work already queued on the fake clock run before the senders are inspected.
    testing_support::FakeClock::flush();
    EXPECT_EQ(extra->track(), cam->mediaStreamTrack());
    // The record has to move to the new track as well as the sender, or it would keep naming the
    // stopped one.
    EXPECT_EQ(cam->simulcastCodec("vp8")->mediaTrack, cam->mediaStreamTrack());

    cam->clearSimulcastState();
    EXPECT_TRUE(cam->simulcastCodecs().empty());
}

} // namespace
