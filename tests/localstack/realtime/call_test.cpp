// Calls of two and three participants, each a room client in its own process, through the room
// server on loopback: media both ways (decoded frames counted), mute, a data packet to one of
// them, a late joiner, a leave, a killed client, a cut signalling connection and refused tokens.

#include "tests/localstack/realtime/call_fixture.h"

namespace {

using namespace calls_test;

// Waits until `who` decoded audio and video of each of `from`.
void expectMediaFrom(ProbeProcess &who, const std::vector<std::string> &from,
                     std::size_t after = 0) {
    for (auto &f : from) {
        who.waitFor("frames " + f + " video 10", after);
        who.waitFor("frames " + f + " audio 10", after);
    }
}

TEST_F(CallTest, ThreeParticipantsSeeAndHearEachOtherTalkAndLeave) {
    auto alice = probe("alice");
    auto bob = probe("bob");
    ASSERT_TRUE(alice->waitFor("joined"));
    ASSERT_TRUE(bob->waitFor("joined"));
    expectMediaFrom(*alice, {"bob"});
    expectMediaFrom(*bob, {"alice"});

    // Carol comes late: she gets the tracks published before her, and they get hers.
    auto carol = probe("carol");
    ASSERT_TRUE(carol->waitFor("joined"));
    expectMediaFrom(*carol, {"alice", "bob"});
    expectMediaFrom(*alice, {"carol"});
    expectMediaFrom(*bob, {"carol"});

    alice->command("mute");
    bob->waitFor("muted alice");
    carol->waitFor("muted alice");

    bob->command("send carol for carol only");
    carol->waitFor("data bob for carol only");
    bob->command("send * for everyone");
    alice->waitFor("data bob for everyone");
    EXPECT_FALSE(alice->saw("data bob for carol only"));

    ASSERT_TRUE(carol->finish());
    alice->waitFor("participant carol left");
    bob->waitFor("participant carol left");
    if (HasFailure()) ADD_FAILURE() << alice->dump() << bob->dump() << carol->dump();
}

TEST_F(CallTest, AKilledClientLeavesTheRoomForTheOthersWithinTheGrace) {
    auto alice = probe("alice");
    auto bob = probe("bob");
    ASSERT_TRUE(bob->waitFor("joined"));
    ASSERT_TRUE(alice->waitFor("track bob"));
    bob->kill();
    // The grace is 3 s; the loss is seen at once on loopback.
    EXPECT_TRUE(alice->waitFor("participant bob left", 0, 10'000));
}

TEST_F(CallTest, ACutSignallingConnectionRestartsAndMediaFlowsAgain) {
    auto alice = probe("alice");
    auto bob = probe("bob");
    ASSERT_TRUE(alice->waitFor("joined"));
    ASSERT_TRUE(bob->waitFor("joined"));
    expectMediaFrom(*bob, {"alice"});
    const std::size_t mark = bob->lines().size();
    const std::size_t aliceMark = alice->lines().size();

    ASSERT_TRUE(server->dropSignalling("r1", "bob"));

    // The engine cannot restart ICE, so it comes back by joining again: media flows anew.
    ASSERT_TRUE(bob->waitFor("frames alice video 10", mark));
    expectMediaFrom(*alice, {"bob"}, aliceMark);
    if (HasFailure()) ADD_FAILURE() << alice->dump() << bob->dump();
}

TEST_F(CallTest, TokensThatDoNotOpenTheRoomAreRefused) {
    const struct {
        const char *what;
        QString url;
        std::string token;
        const char *shown;
    } cases[] = {
        {"expired", url(), token("alice", "r1", -10), "token is expired"},
        {"other room", url("r2"), token("alice", "r1"), "another room"},
        {"other secret", url(), localstack::RoomTokenSigner("not-the-secret").sign([] {
             localstack::RoomClaims c;
             c.identity = "alice";
             c.room = "r1";
             c.expiresAt = QDateTime::currentSecsSinceEpoch() + 60;
             return c;
         }()),
         "signature is invalid"},
    };
    for (const auto &c : cases) {
        ProbeProcess p(c.what, c.url, c.token, {"320", "180", "15"});
        ASSERT_TRUE(p.waitFor("error")) << c.what;
        EXPECT_TRUE(p.sawPrefix("error")) << c.what;
        bool named = false;
        for (auto &l : p.lines())
            if (l.rfind("error", 0) == 0 && l.find(c.shown) != std::string::npos) named = true;
        EXPECT_TRUE(named) << c.what << "\n" << p.dump();
        EXPECT_FALSE(p.sawPrefix("joined")) << c.what;
    }
    EXPECT_EQ(server->roomCount(), 0u);
}

} // namespace
