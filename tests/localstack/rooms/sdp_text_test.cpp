// The session description text the room server reads (sections of a client's offer) and writes
// (the stream and track ids of the streams it offers).

#include "localstack/rooms/sdp_text.h"

#include <gtest/gtest.h>

namespace {

using namespace localstack::rooms;

// Parses one offer into its sections and rewrites the stream ids of a section picked by payload
// number. The three sections differ in what the tests look at: one sends, one is inactive with two
// payloads, and one has no payload numbers. The ssrc line also contains "msid:", to show that it
// is not taken for the section's own.
const std::string kOffer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                           "m=audio 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=sendonly\r\n"
                           "a=msid:stream-a cid-mic\r\na=ssrc:11 msid:x y\r\n"
                           "m=video 9 UDP/TLS/RTP/SAVPF 97 98\r\na=mid:1\r\na=inactive\r\n"
                           "a=msid:stream-v cid-cam\r\n"
                           "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:2\r\n";

TEST(SdpTextTest, SectionsOfAnOffer) {
    const auto s = sdp::parse(kOffer);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].kind, "audio");
    EXPECT_EQ(s[0].mid, "0");
    EXPECT_TRUE(s[0].sends());
    EXPECT_EQ(s[0].msidTrack, "cid-mic");
    EXPECT_EQ(s[1].payloads, (std::vector<int>{97, 98}));
    EXPECT_FALSE(s[1].sends());
    EXPECT_EQ(s[2].kind, "application");
    EXPECT_TRUE(s[2].payloads.empty());
    // 98 is the second payload of section 1, so any payload of a section finds it; an unknown one
    // gives -1.
    EXPECT_EQ(sdp::sectionOfPayload(s, 98), 1);
    EXPECT_EQ(sdp::sectionOfPayload(s, 99), -1);
}

TEST(SdpTextTest, OfferedStreamsCarryTheirIdsAndNothingElseChanges) {
    // The key 98 selects section 1, whose old msid line is replaced, not joined by a second one.
    const std::string out = sdp::withMsids(kOffer, {{98, {"PA_a|TR_v", "TR_v"}}});
    const auto s = sdp::parse(out);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].msidStream, "PA_a|TR_v");
    EXPECT_EQ(s[1].msidTrack, "TR_v");
    EXPECT_EQ(s[0].msidTrack, "cid-mic");
    EXPECT_EQ(out.find("a=msid:stream-v"), std::string::npos);
    EXPECT_NE(out.find("a=ssrc:11 msid:x y"), std::string::npos);
}

} // namespace
