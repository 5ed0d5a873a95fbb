// Send encodings and announced layers of published video: the preset choice, simulcast layers,
// SVC, the start bitrate, codec names, and what an engine with fewer layers gets.

#include "roomwire/src/track/video_encodings.h"

#include "kit/errors.h"
#include "tests/roomwire/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace roomwire;

namespace {

// Expected values for one send encoding. A null rid means the encoding must carry none. The fields
// that don't vary between the tests (active, priority, no temporal layer count) are checked inside
// expectEncodings, so they are not listed here.
struct Enc {
    std::optional<std::string> rid;
    int bitrate;
    double fps;
    double scale;
};

// Expected announced layer. The numbers are plain ints so that the tables read easily, and
// expectLayers casts them to the unsigned protobuf type before comparing.
struct Layer {
    roomproto::VideoQuality quality;
    int width, height, bitrate;
};

// Compares in order, so a right set of encodings in the wrong order fails. A failed ASSERT leaves
// this helper but not the calling test, which goes on to its next check.
void expectEncodings(const std::vector<webrtc::RtpEncoding> &got, const std::vector<Enc> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].rid, want[i].rid);
        EXPECT_TRUE(got[i].active);
        EXPECT_EQ(got[i].maxBitrate, want[i].bitrate);
        EXPECT_EQ(got[i].maxFramerate, want[i].fps);
        // The scale is optional, so its presence is asserted before the next line dereferences it.
        ASSERT_TRUE(got[i].scaleResolutionDownBy);
        // Scales such as 640/240 = 2.6667 have no exact binary form, hence the tolerance. Bitrates
        // and frame rates are compared exactly.
        EXPECT_NEAR(*got[i].scaleResolutionDownBy, want[i].scale, 0.001);
        EXPECT_EQ(got[i].priority, "low");
        // Video encodings leave the temporal layer count unset, while the audio encoding checked
        // in CodecNames sets it to 1.
        EXPECT_FALSE(got[i].numTemporalLayers);
    }
}

// Order matters here too: simulcast layers are expected from the smallest up, SVC layers from the
// largest down.
void expectLayers(const std::vector<roomproto::VideoLayer> &got, const std::vector<Layer> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].quality(), want[i].quality);
        EXPECT_EQ(got[i].width(), static_cast<std::uint32_t>(want[i].width));
        EXPECT_EQ(got[i].height(), static_cast<std::uint32_t>(want[i].height));
        EXPECT_EQ(got[i].bitrate(), static_cast<std::uint32_t>(want[i].bitrate));
        // The announced layer is identified by its quality; neither an ssrc nor a rid is filled in
        // at this stage.
        EXPECT_FALSE(got[i].has_ssrc());
        EXPECT_FALSE(got[i].has_rid());
    }
}

TEST(VideoEncodingsTest, Camera720pVp8GivesThreeSimulcastLayers) {
    const VideoDimensions d{1280, 720};
    const VideoPublishOptions options;
    const auto enc = computeVideoEncodings(false, d, options, "vp8");
    expectEncodings(enc, {{"q", 160000, 15, 4.0}, {"h", 450000, 20, 2.0}, {"f", 1700000, 30, 1.0}});
    for (const auto &e : enc)
        EXPECT_FALSE(e.scalabilityMode);
    // Each layer's size is the capture size divided by the encoding's scale: 1280x720 at 4.0 gives
    // 320x180. The bitrate is taken over from the encoding, and the rid decides the quality: q, h
    // and f become LOW, MEDIUM and HIGH.
    expectLayers(computeVideoLayers(d, enc, false), {{roomproto::LOW, 320, 180, 160000},
                                                     {roomproto::MEDIUM, 640, 360, 450000},
                                                     {roomproto::HIGH, 1280, 720, 1700000}});
    // Simulcast sends all three encodings at once, so the start target is their sum, 2310000.
    EXPECT_EQ(computeStartTargetBitrate("vp8", options, enc), 160000 + 450000 + 1700000);
}

TEST(VideoEncodingsTest, Vp9WithL3T3KeyIsOneSvcEncoding) {
    const VideoDimensions d{1280, 720};
    const auto options = VideoPublishOptions().copyWith("vp9", "L3T3_KEY");
    const auto enc = computeVideoEncodings(false, d, options, "vp9");
    // The same capture takes 1700000 in VP8. VP9 gets 0.85 of that, 1445000, and the AV1 check
    // below gets 0.7, 1190000.
    expectEncodings(enc, {{std::nullopt, 1445000, 30, 1.0}});
    EXPECT_EQ(enc[0].scalabilityMode, "L3T3_KEY");
    // One SVC encoding still announces three layers. From the top down each side halves and the
    // bitrate is divided by three: 1445000, then 481666.67 given as 481667, then 160555.56 given
    // as 160556.
    expectLayers(computeVideoLayers(d, enc, true), {{roomproto::HIGH, 1280, 720, 1445000},
                                                    {roomproto::MEDIUM, 640, 360, 481667},
                                                    {roomproto::LOW, 320, 180, 160556}});
    EXPECT_EQ(computeStartTargetBitrate("vp9", options, enc), 1445000);

    const auto av1 = VideoPublishOptions().copyWith("av1", "L3T3_KEY");
    EXPECT_EQ(computeVideoEncodings(false, d, av1, "av1")[0].maxBitrate, 1190000);

    // One spatial layer: SVC simulcast, whose start bitrate sums every encoding.
    const auto l1t3 = VideoPublishOptions().copyWith("vp9", "L1T3");
    const std::vector<webrtc::RtpEncoding> two = {{.maxBitrate = 100}, {.maxBitrate = 200}};
    EXPECT_EQ(computeStartTargetBitrate("vp9", l1t3, two), 300);
    // With three spatial layers the first encoding already carries them all, so the second one's
    // 200 is not added. An empty list gives 0 instead of reading a first element.
    EXPECT_EQ(computeStartTargetBitrate("vp9", options, two), 100);
    EXPECT_EQ(computeStartTargetBitrate("vp8", options, {}), 0);
}

// Capture size, screen share, codec → encodings (and the layers they announce).
TEST(VideoEncodingsTest, EdgeCases) {
    // One row of the table below. The name goes into the failure trace, and a null codec stands
    // for a publication that names none.
    struct Case {
        const char *name;
        bool screen;
        VideoDimensions d;
        std::optional<std::string> codec;
        // Screen share derives its low layer from the full one: half of each side and a quarter of
        // the bitrate, so 2500000 gives 625000. For 640x360 a quarter of 200000 would be 50000,
        // which is lifted to the floor of 150000.
        std::vector<Enc> encodings;
        // Sides that don't divide evenly are cut down, not rounded: 2160 / 12.8 = 168.75 is
        // announced as 168, and 2160 / 6.4 = 337.5 as 337.
        std::vector<Layer> layers;
    };
    // The scale is the capture's longer side over the preset's longer side: 640 / 240 = 2.667 for
    // 640x480, and 1280 / 320 = 4 for the portrait row. Smaller captures get fewer layers and drop
    // from the top, so a lone layer keeps rid q and is announced as LOW.
    const std::vector<Case> cases = {
        {"640x480 camera, 4:3 table, two layers",
         false,
         {640, 480},
         "vp8",
         {{"q", 125000, 15, 640.0 / 240}, {"h", 500000, 20, 1.0}},
         {{roomproto::LOW, 240, 180, 125000}, {roomproto::MEDIUM, 640, 480, 500000}}},
        {"320x240 camera, one layer with rid q",
         false,
         {320, 240},
         "vp8",
         {{"q", 140000, 15, 1.0}},
         {{roomproto::LOW, 320, 240, 140000}}},
        {"1920x1080 screen share",
         true,
         {1920, 1080},
         "vp8",
         {{"q", 625000, 15, 2.0}, {"h", 2500000, 15, 1.0}},
         {{roomproto::LOW, 960, 540, 625000}, {roomproto::MEDIUM, 1920, 1080, 2500000}}},
        {"640x360 screen share, low layer raised to 150000",
         true,
         {640, 360},
         "vp8",
         {{"q", 150000, 3, 2.0}, {"h", 200000, 3, 1.0}},
         {{roomproto::LOW, 320, 180, 150000}, {roomproto::MEDIUM, 640, 360, 200000}}},
        {"wider than every row uses the last",
         false,
         {4096, 2160},
         "vp8",
         {{"q", 160000, 15, 4096.0 / 320}, {"h", 450000, 20, 6.4}, {"f", 8000000, 30, 1.0}},
         {{roomproto::LOW, 320, 168, 160000},
          {roomproto::MEDIUM, 640, 337, 450000},
          {roomproto::HIGH, 4096, 2160, 8000000}}},
        {"portrait 720x1280 compares the longer side",
         false,
         {720, 1280},
         "vp8",
         {{"q", 160000, 15, 4.0}, {"h", 450000, 20, 2.0}, {"f", 1700000, 30, 1.0}},
         {{roomproto::LOW, 180, 320, 160000},
          {roomproto::MEDIUM, 360, 640, 450000},
          {roomproto::HIGH, 720, 1280, 1700000}}},
        {"no codec: no bitrate factor",
         false,
         {320, 180},
         std::nullopt,
         {{"q", 160000, 15, 1.0}},
         {{roomproto::LOW, 320, 180, 160000}}},
        // A zero side: the 4:3 table, and scales that stay finite.
        {"1280x0 camera",
         false,
         {1280, 0},
         "vp8",
         {{"q", 125000, 15, 1280.0 / 240},
          {"h", 330000, 20, 1280.0 / 480},
          {"f", 2300000, 30, 1.0}},
         {{roomproto::LOW, 240, 0, 125000},
          {roomproto::MEDIUM, 480, 0, 330000},
          {roomproto::HIGH, 1280, 0, 2300000}}},
        {"0x0 camera",
         false,
         {0, 0},
         "vp8",
         {{"q", 70000, 15, 1.0}},
         {{roomproto::LOW, 0, 0, 70000}}},
        {"0x0 screen share",
         true,
         {0, 0},
         "vp8",
         {{"q", 200000, 3, 1.0}},
         {{roomproto::LOW, 0, 0, 200000}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto enc = computeVideoEncodings(c.screen, c.d, VideoPublishOptions(), c.codec);
        expectEncodings(enc, c.encodings);
        // A scale found by dividing by a zero side would be infinite or NaN. The 0x0 rows expect
        // 1.0 instead.
        for (const auto &e : enc)
            EXPECT_TRUE(std::isfinite(*e.scaleResolutionDownBy));
        expectLayers(computeVideoLayers(c.d, enc, false), c.layers);
    }
}

// The rid normally decides a layer's quality. A single encoding without one counts as HIGH,
// because it is the whole picture; among several, a missing or unknown rid leaves the quality
// unset.
TEST(VideoEncodingsTest, LayerQualityWithoutRid) {
    const VideoDimensions d{640, 360};
    const auto one = computeVideoLayers(d, {{.maxBitrate = 5}}, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].quality(), roomproto::HIGH);
    const auto two = computeVideoLayers(d, {{}, {.rid = "x"}}, false);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_FALSE(two[0].has_quality());
    EXPECT_FALSE(two[1].has_quality());
    // An encoding without a maximum bitrate is announced with 0.
    EXPECT_EQ(two[0].bitrate(), 0u);
    // No encoding: three SVC layers from the default mode at bitrate 0.
    EXPECT_EQ(computeVideoLayers(d, {}, true).size(), 3u);
}

TEST(VideoEncodingsTest, ScalabilityModes) {
    // Here printed can differ from text, because parsing ignores what follows a recognised mode.
    struct Case {
        std::string text;
        int spatial, temporal;
        std::optional<std::string> suffix;
        std::string printed;
    };
    // The longest known suffix has to win, or L3T3_KEY_SHIFT would be read as _KEY. In L1T2h_more
    // the h is kept and the rest dropped; in L2T1_other nothing after the digits is known, so the
    // suffix stays null.
    for (const auto &c : std::vector<Case>{{"L3T3_KEY", 3, 3, "_KEY", "L3T3_KEY"},
                                           {"L1T3", 1, 3, std::nullopt, "L1T3"},
                                           {"L2T2h", 2, 2, "h", "L2T2h"},
                                           {"L3T3_KEY_SHIFT", 3, 3, "_KEY_SHIFT", "L3T3_KEY_SHIFT"},
                                           {"L1T2h_more", 1, 2, "h", "L1T2h"},
                                           {"L2T1_other", 2, 1, std::nullopt, "L2T1"}}) {
        SCOPED_TRACE(c.text);
        const auto m = ScalabilityMode::parse(c.text);
        EXPECT_EQ(m.spatial, c.spatial);
        EXPECT_EQ(m.temporal, c.temporal);
        EXPECT_EQ(m.suffix, c.suffix);
        EXPECT_EQ(m.toString(), c.printed);
    }
    // The start of the text must match exactly: lower case letters, another first letter, an empty
    // text and a missing digit are each rejected.
    for (const auto *bad : {"l3t3", "S3T3", "", "LxT3"}) {
        SCOPED_TRACE(bad);
        try {
            ScalabilityMode::parse(bad);
            // Reached when parse returns normally, so that a missing exception fails the test.
            ADD_FAILURE() << "parsed";
        } catch (const kit::FormatError &e) {
            EXPECT_EQ(e.message(), "invalid scalability mode");
        }
    }
}

TEST(VideoEncodingsTest, CodecNames) {
    // Must exist before the first call that may log, since the warnings are read back from it
    // below.
    LogCapture log;
    EXPECT_EQ(mimeTypeToVideoCodecString("video/VP8"), "vp8");
    EXPECT_EQ(mimeTypeToVideoCodecString("video/AV1"), "av1");
    // An unknown codec is tolerated with an empty name and one warning, whereas a text that is no
    // video MIME type, such as the bare "vp8" below, throws.
    EXPECT_EQ(mimeTypeToVideoCodecString("video/theora"), "");
    EXPECT_EQ(log.messages(Level::WARNING),
              std::vector<std::string>{"Video codec not supported: theora"});
    try {
        mimeTypeToVideoCodecString("vp8");
        ADD_FAILURE() << "accepted";
    } catch (const kit::FormatError &e) {
        EXPECT_EQ(e.message(), "Invalid mimeType: vp8");
    }
    // Codec names are matched without regard to case.
    EXPECT_TRUE(isSVCCodec("VP9"));
    EXPECT_TRUE(isSVCCodec("av1"));
    EXPECT_FALSE(isSVCCodec("h264"));
    EXPECT_TRUE(isVideoCodec("H265"));
    EXPECT_FALSE(isVideoCodec("opus"));
    // SVC simulcast needs both an SVC codec and a mode with one spatial layer. Each of these two
    // calls lacks one of them.
    EXPECT_FALSE(isSVCSimulcast("vp9", VideoPublishOptions()));
    EXPECT_FALSE(isSVCSimulcast("vp8", VideoPublishOptions().copyWith({}, "L1T3")));
    EXPECT_EQ(videoQualityForRid("h"), roomproto::MEDIUM);
    // An unknown rid gives null, not a default quality, which lets computeVideoLayers leave the
    // field unset.
    EXPECT_EQ(videoQualityForRid("x"), std::nullopt);
    EXPECT_EQ(videoQualityForRid(std::nullopt), std::nullopt);

    const auto audio = audioEncodingToRtcRtpEncoding();
    // Comparing whole records also proves that fields not named here, such as the rid, keep their
    // defaults.
    EXPECT_EQ(audio, (webrtc::RtpEncoding{.active = true,
                                          .maxBitrate = 48000,
                                          .scaleResolutionDownBy = 1.0,
                                          .priority = "low",
                                          .numTemporalLayers = 1}));
}

TEST(VideoEncodingsTest, EngineWithOneEncodingSendsTheLargestWithoutRid) {
    const VideoDimensions d{1280, 720};
    webrtc::Capabilities single; // one encoding, no scalability modes
    const auto fitted =
        fitEncodingsToEngine(computeVideoEncodings(false, d, VideoPublishOptions(), "vp8"), single);
    // Of q, h and f the full-size encoding is kept, and its rid goes, as there is nothing left to
    // tell apart. Without a rid, the single layer is then announced as HIGH.
    expectEncodings(fitted, {{std::nullopt, 1700000, 30, 1.0}});
    expectLayers(computeVideoLayers(d, fitted, false), {{roomproto::HIGH, 1280, 720, 1700000}});

    const auto svc =
        computeVideoEncodings(false, d, VideoPublishOptions().copyWith("vp9", "L3T3_KEY"), "vp9");
    // An engine that lists no scalability modes must not be handed one, so the mode is removed.
    EXPECT_FALSE(fitEncodingsToEngine(svc, single)[0].scalabilityMode);
    webrtc::Capabilities full;
    full.maxSendEncodings = 3;
    full.scalabilityModes = {"L3T3_KEY"};
    // With the mode listed and room for three encodings, fitting changes nothing.
    EXPECT_EQ(fitEncodingsToEngine(svc, full), svc);
    EXPECT_EQ(
        fitEncodingsToEngine(computeVideoEncodings(false, d, VideoPublishOptions(), "vp8"), full)
            .size(),
        3u);
}

TEST(VideoEncodingsTest, RecordsCompareAndPrint) {
    // The bitrate is compared first and the frame rate breaks ties, so c is the largest in spite
    // of its 5 frames per second.
    const VideoEncoding a{15, 100, {}, {}}, b{30, 100, {}, {}}, c{5, 200, {}, {}};
    EXPECT_LT(a.compareTo(b), 0);
    EXPECT_LT(b.compareTo(c), 0);
    // The first argument of copyWith is the bitrate, although the frame rate comes first in the
    // record. Were 100 taken as the frame rate, the two would differ.
    EXPECT_EQ(a.compareTo(a.copyWith(100)), 0);
    EXPECT_EQ(a.toString(),
              "VideoEncoding(maxFramerate: 15, maxBitrate: 100, bitratePriority: null, "
              "networkPriority: null)");
    // An empty argument keeps the old value, so the width stays 1.
    EXPECT_EQ((VideoDimensions{1, 2}.copyWith({}, 5).toString()), "VideoDimensions(1x5)");
    // The dimensions outrank the encoding: small has the higher bitrate, 200 against 100, and
    // still sorts first.
    const VideoParameters small{{100, 100}, c}, big{{200, 100}, a};
    EXPECT_LT(small.compareTo(big), 0);
    // The bitrate is left out, as it is no capture constraint. The comparison is on text, so the
    // key order counts as well.
    EXPECT_EQ(big.toMediaConstraintsMap().dump(), R"({"width":200,"height":100,"frameRate":15})");
    EXPECT_EQ(VideoPublishOptions().toString(),
              "VideoPublishOptions(videoEncoding: null, simulcast: true)");
}

} // namespace
