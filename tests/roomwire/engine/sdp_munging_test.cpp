// Offer rewriting on the structured session description: start bitrate and the
// dependency-descriptor extension, and a writer that leaves untouched lines as they were.

#include "roomwire/src/core/sdp_munging.h"

#include "kit/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace roomwire;

namespace {

// A camera section (VP8 with rtcp-fb and fmtp interleaved per payload), an audio section and a
// data section, as an offer of a sending client has them.
const std::string kOffer = "v=0\r\n"
                           "o=- 46117 2 IN IP4 127.0.0.1\r\n"
                           "s=-\r\n"
                           "t=0 0\r\n"
                           "a=group:BUNDLE 0 1 2\r\n"
                           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                           "c=IN IP4 0.0.0.0\r\n"
                           "a=mid:0\r\n"
                           "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
                           "a=sendonly\r\n"
                           "a=msid:- mic-1\r\n"
                           "a=rtpmap:111 opus/48000/2\r\n"
                           "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
                           "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98\r\n"
                           "c=IN IP4 0.0.0.0\r\n"
                           "a=mid:1\r\n"
                           "a=extmap:2 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
                           "a=extmap:4/sendonly http://www.webrtc.org/experiments/rtp-hdrext/"
                           "abs-send-time\r\n"
                           "a=sendonly\r\n"
                           "a=msid:- cam-1\r\n"
                           "a=rtpmap:96 VP8/90000\r\n"
                           "a=rtcp-fb:96 nack\r\n"
                           "a=rtpmap:97 rtx/90000\r\n"
                           "a=fmtp:97 apt=96\r\n"
                           "a=rtpmap:98 H264/90000\r\n"
                           "a=rtcp-fb:98 nack pli\r\n"
                           "a=fmtp:98 packetization-mode=1;profile-level-id=42e01f\r\n"
                           "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                           "c=IN IP4 0.0.0.0\r\n"
                           "a=mid:2\r\n"
                           "a=sctp-port:5000\r\n";

// Returns a reference into the parsed structure, so a change made through it shows up in a later
// writeSdp. Index 1 is where kOffer has its camera section, after the audio; a description with
// another order of sections has to be indexed by hand.
kit::Value &videoOf(kit::Value &structure) { return structure["media"][1]; }

TEST(SdpMungingTest, ParsesTheNamedKeysAndWritesAnUntouchedOfferBackByteForByte) {
    kit::Value s = parseSdp(kOffer);
    EXPECT_EQ(writeSdp(s), kOffer);
    ASSERT_EQ(s["media"].size(), 3u);
    const kit::Value &video = videoOf(s);
    EXPECT_EQ(video["type"], "video");
    EXPECT_EQ(video["direction"], "sendonly");
    EXPECT_EQ(video["msid"], "- cam-1");
    EXPECT_EQ(video["payloads"], "96 97 98");
    // Entries follow the order of the rtpmap lines, so index 2 is payload 98. Payload and rate are
    // compared as numbers, while the m-line's payload list above stays one string.
    EXPECT_EQ(video["rtp"][2], (kit::Value{{"payload", 98}, {"codec", "H264"}, {"rate", 90000}}));
    // The first fmtp entry belongs to payload 97, not 96, because 96 has no fmtp line in kOffer.
    // The lists hold one entry per line, so an index in one says nothing about the same index in
    // another.
    EXPECT_EQ(video["fmtp"][0], (kit::Value{{"payload", 97}, {"config", "apt=96"}}));
    // This is the direction written after the slash in "extmap:4/sendonly". It belongs to the
    // extension and is separate from the section's own direction checked above.
    EXPECT_EQ(video["ext"][1]["direction"], "sendonly");
    // Without extmap lines the key is absent, not an empty list. The last check of the
    // dependency-descriptor test relies on the same distinction.
    EXPECT_FALSE(s["media"][2].contains("ext"));
    // Text that opens with an m= line, with no v= line before it, is rejected as a whole instead
    // of being parsed in part.
    EXPECT_THROW(parseSdp("m=video 9 RTP 96\r\n"), kit::FormatError);
}

TEST(SdpMungingTest, StartBitrateCapFollowsTheSetUpTime) {
    // The values fit a straight line from 1000 at 1500 ms down to 300 at 3500 ms: 2500 ms gives
    // 1000 - 700 * 1000 / 2000 = 650. Outside that range the cap stays flat, and a missing or
    // negative time counts as a fast set-up.
    const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> cases = {
        {std::nullopt, 1000}, {0, 1000},   {1000, 1000}, {1500, 1000},
        {2500, 650},          {3500, 300}, {4000, 300},  {-5000, 1000},
    };
    for (const auto &[setup, cap] : cases)
        EXPECT_EQ(computeStartBitrateCap(setup), cap) << (setup ? *setup : -1);
}

TEST(SdpMungingTest, ConnectionStartBitratePerTrack) {
    struct Case {
        const char *what;
        TrackBitrateInfo track;
        std::optional<std::int64_t> setupMs;
        std::optional<std::int64_t> expected;
    };
    // Expected values are nine tenths of the track's kbps, then the cap for the set-up time unless
    // it is a screen share. 1700 gives 1530, cut to 1000; 2500 gives 2250, cut to 650 at 2500 ms
    // but kept whole for the screen; 800 gives 720, which is under the cap. Cases that match no
    // section, or fall below 300 kbps, must give no value instead of 0.
    const std::vector<Case> cases = {
        {"camera 1700 kbps, fast set-up: 1530 capped", {"cam-1", "vp8", 1700, false}, 800, 1000},
        {"screen 2500 kbps: never capped", {"cam-1", "vp8", 2500, true}, 4000, 2250},
        {"camera 2500 kbps, 2500 ms set-up", {"cam-1", "vp8", 2500, false}, 2500, 650},
        {"camera below 300 kbps", {"cam-1", "vp8", 299, false}, 0, std::nullopt},
        {"codec the section lacks", {"cam-1", "av1", 1700, false}, 0, std::nullopt},
        {"track the section does not carry", {"cam-9", "vp8", 1700, false}, 0, std::nullopt},
        {"codec name in another case", {"cam-1", "h264", 800, false}, std::nullopt, 720},
    };
    const kit::Value s = parseSdp(kOffer);
    for (const auto &c : cases)
        EXPECT_EQ(computeConnectionStartBitrate(s["media"], {c.track}, c.setupMs), c.expected)
            << c.what;

    // A section that only receives asks for nothing.
    kit::Value recvonly = parseSdp(kOffer);
    // Only the direction differs from a case that would give 1000, so the empty result can come
    // from nothing else.
    videoOf(recvonly)["direction"] = "recvonly";
    EXPECT_EQ(computeConnectionStartBitrate(recvonly["media"], {{"cam-1", "vp8", 1700, false}}, 0),
              std::nullopt);
}

TEST(SdpMungingTest, StartBitrateGoesIntoThePayloadsFmtpLine) {
    kit::Value s = parseSdp(kOffer);
    // Payload 98 already has an fmtp line, so the parameter is joined to its end with a semicolon
    // and the existing settings stay in front.
    applyVideoStartBitrate(videoOf(s), 98, 1000);
    // Applying twice does not add a second parameter.
    applyVideoStartBitrate(videoOf(s), 98, 800);
    applyVideoStartBitrate(videoOf(s), 96, 700);
    const std::string out = writeSdp(s);
    EXPECT_NE(out.find("a=fmtp:98 packetization-mode=1;profile-level-id=42e01f;"
                       "x-google-start-bitrate=1000\r\n"),
              std::string::npos)
        << out;
    // The first value wins: the second call with 800 neither replaces the 1000 nor stands beside
    // it.
    EXPECT_EQ(out.find("x-google-start-bitrate=800"), std::string::npos);
    // Payload 96 had no fmtp line: one is added after the section's codec lines.
    EXPECT_NE(out.find("a=fmtp:98 packetization-mode=1;profile-level-id=42e01f;"
                       "x-google-start-bitrate=1000\r\na=fmtp:96 x-google-start-bitrate=700\r\n"
                       "m=application"),
              std::string::npos)
        << out;

    // A section without any fmtp line gets a list of its own.
    kit::Value bare = parseSdp("v=0\r\nm=video 9 RTP 96\r\na=msid:- t\r\na=rtpmap:96 VP8/90000\r\n"
                               "a=rtcp-fb:96 nack\r\na=ssrc:1 cname:x\r\n");
    // This section has rtpmap and rtcp-fb lines but no fmtp line, so there is no existing entry
    // whose position could be reused.
    applyVideoStartBitrate(bare["media"][0], 96, 500);
    // Comparing the whole text pins the position too: the new line follows the last codec line and
    // precedes a=ssrc, instead of landing at the end of the section.
    EXPECT_EQ(writeSdp(bare), "v=0\r\nm=video 9 RTP 96\r\na=msid:- t\r\na=rtpmap:96 VP8/90000\r\n"
                              "a=rtcp-fb:96 nack\r\na=fmtp:96 x-google-start-bitrate=500\r\n"
                              "a=ssrc:1 cname:x\r\n");
}

TEST(SdpMungingTest, ScalableCodecsGainTheDependencyDescriptorWithTheNextFreeId) {
    struct Case {
        const char *codec;
        bool hasDescriptor;
        bool expectAdded;
    };
    const std::vector<Case> cases = {
        {"VP9", false, true}, {"AV1", false, true}, {"VP9", true, false}, {"H264", false, false}};
    for (const auto &c : cases) {
        // Ids 3 and 7 leave gaps on purpose. The expected id is 8, one above the highest, and not
        // 1 or 4, which are free as well.
        std::string sdp = "v=0\r\nm=video 9 RTP 100\r\na=extmap:3 urn:a\r\na=extmap:7 urn:b\r\n";
        if (c.hasDescriptor) sdp += "a=extmap:5 " + std::string(kDependencyDescriptorUri) + "\r\n";
        sdp += "a=rtpmap:100 " + std::string(c.codec) + "/90000\r\n";
        kit::Value s = parseSdp(sdp);
        ensureVideoDDExtensionForSVC(s["media"][0]);
        // Including the urn:b line in the searched text checks that the new extension directly
        // follows the last existing one, besides checking its id.
        const std::string added =
            "a=extmap:7 urn:b\r\na=extmap:8 " + std::string(kDependencyDescriptorUri) + "\r\n";
        if (c.expectAdded) {
            EXPECT_NE(writeSdp(s).find(added), std::string::npos) << c.codec << writeSdp(s);
        } else {
            // Both an existing descriptor and a codec outside the scalable ones must leave the
            // text identical to the input, byte for byte.
            EXPECT_EQ(writeSdp(s), sdp) << c.codec;
        }
    }
    // A section that lists no extensions is left alone.
    kit::Value none = parseSdp("v=0\r\nm=video 9 RTP 100\r\na=rtpmap:100 VP9/90000\r\n");
    // VP9 alone is not enough to add the extension. The key must not appear as a side effect
    // either, since its presence is what marks a section that lists extensions.
    ensureVideoDDExtensionForSVC(none["media"][0]);
    EXPECT_FALSE(none["media"][0].contains("ext"));
}

} // namespace
