#include "kit/errors.h"
#include "platform/webrtc/sdp_helper.h"

#include <gtest/gtest.h>

namespace {

const std::string kOffer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=sendonly\r\n"
                           "a=msid:stream track-a\r\na=rtpmap:111 opus/48000/2\r\n"
                           "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=rtpmap:96 VP8/90000\r\n";

TEST(SdpHelper, ReadsEachSectionWithItsMidDirectionAndMsid) {
    const auto sections = webrtc::sdp::parse(kOffer);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].kind, "audio");
    EXPECT_EQ(sections[0].mid, "0");
    EXPECT_EQ(sections[0].direction, "sendonly");
    EXPECT_EQ(sections[0].msid, (webrtc::sdp::Msid{"stream", "track-a"}));
    EXPECT_EQ(sections[0].rtpmaps, std::vector<std::string>{"111 opus/48000/2"});
    EXPECT_EQ(sections[1].direction, "sendrecv");
    EXPECT_EQ(webrtc::sdp::indexOfMid(kOffer, "1"), 1);
}

// A text the parser refuses still had a message made for it; an empty one (or one starting with
// NUL) used to leave that message behind, which the leak check of this build reports.
TEST(SdpHelper, TextsThatAreNoSessionDescriptionFailAndLeaveNothingBehind) {
    const std::string cases[] = {"", std::string("\0v=0\r\n", 6), "hello", "m=audio 9 RTP 0\r\n"};
    for (const auto &text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(webrtc::sdp::parse(text), kit::FormatError);
        EXPECT_THROW(webrtc::sdp::indexOfMid(text, "0"), kit::FormatError);
    }
}

} // namespace
