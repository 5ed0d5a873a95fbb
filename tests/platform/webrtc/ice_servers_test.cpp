#include "platform/webrtc/ice_servers.h"

#include <gtest/gtest.h>

namespace {

TEST(IceServers, TurnCredentialsCannotChangeWhereTheUriPoints) {
    struct Case {
        const char *url;
        const char *user;
        const char *password;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"turn:relay.example:3478?transport=udp", "u", "p",
         "turn://u:p@relay.example:3478?transport=udp"},
        {"turns://relay.example:5349", "u", "p", "turns://u:p@relay.example:5349"},
        // An "@" or ":" in the user would otherwise move the host; "/", "?" and "#" in the
        // password would cut the authority short.
        {"turn:relay.example:3478", "a@evil.example:1", "p/w?x#y%",
         "turn://a%40evil.example%3A1:p%2Fw%3Fx%23y%25@relay.example:3478"},
        {"turn:relay.example", "", "", "turn://:@relay.example"},
        {"stun:stun.example:3478", "u", "p", std::nullopt},
        {"turn:", "u", "p", std::nullopt},
        {"relay.example", "u", "p", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(webrtc::turnServerUri(c.url, c.user, c.password), c.expected);
    }
}

TEST(IceServers, StunUrlsTakeTheSchemeWebrtcbinReads) {
    EXPECT_EQ(webrtc::stunServerUri("stun:stun.example:3478"), "stun://stun.example:3478");
    EXPECT_EQ(webrtc::stunServerUri("stun://stun.example"), "stun://stun.example");
    EXPECT_EQ(webrtc::stunServerUri("turn:relay.example"), std::nullopt);
}

} // namespace
