/*
 * Checks how the gate decides whether an incoming message is shown, skipped or folded into a
 * summary, and the conversation keys, notification ids and payload text that go with it. Each test
 * has one gate, which remembers message ids and recent shows, so an answer depends on the
 * decisions before it. Time is passed in as a plain number, so no clock has to be faked.
 */
#include "app/desktop/notify_gate.h"
#include "app/services.h"

#include <gtest/gtest.h>

namespace {

using sarn::NotifyDecision;
using sarn::NotifyGate;
using sarn::NotifyInput;
using sarn::NotifyPayload;
using sarn::NotifyVerdict;

// A fixed base in milliseconds; tests add offsets to it, such as 5000 for five seconds.
constexpr std::int64_t kT0 = 1'765'000'000'000LL;

// The send time is kT0 whatever `now` a test passes later. An empty id leaves clientMsgID unset.
chatcore::Message msg(std::string id, std::string from = "u2", std::string group = {}) {
    chatcore::Message m;
    if (!id.empty()) m.clientMsgID = id;
    m.sendID = from;
    m.recvID = "u1";
    if (!group.empty()) m.groupID = group;
    m.contentType = 101;
    m.sendTime = kT0;
    m.textElem = chatcore::TextElem{};
    m.textElem->content = "hi";
    return m;
}

class NotifyGateTest : public ::testing::Test {
protected:
    void SetUp() override { sarn::Services::I().dropAll(); }
    void TearDown() override { sarn::Services::I().dropAll(); }
    NotifyDecision decide(const chatcore::Message &m, std::int64_t now, bool active = false) {
        // count() on a set gives 0 or 1, which serves as the yes or no to whether a key is muted.
        NotifyInput in{m, "u1", active, [this](const QString &k) { return mutedKeys.count(k); },
                       now};
        return gate.decide(in, sarn::DesktopPrefs::I());
    }
    NotifyGate gate;
    std::set<QString> mutedKeys;
    int next = 0;
    // A new id each time keeps the duplicate rule out of tests about other rules.
    chatcore::Message fresh() { return msg("m" + std::to_string(++next)); }
};

TEST_F(NotifyGateTest, EachRuleAnswersInItsOrder) {
    auto custom = msg("c1");
    custom.contentType = 110;
    auto revoke = msg("r1");
    revoke.contentType = 2101;
    auto groupNote = msg("n1", "u2", "g7");
    groupNote.contentType = 1501;
    auto mine = msg("s1", "u1");
    auto noSender = msg("x1", "");
    auto stale = msg("old");
    // At 91 s a message is stale, while exactly 90 s still passes. A send time one hour ahead is
    // not stale either.
    stale.sendTime = kT0 - 91'000;
    auto edge = msg("edge");
    edge.sendTime = kT0 - 90'000;
    auto future = msg("future");
    future.sendTime = kT0 + 3'600'000;
    auto groupMsg = msg("gm", "u3", "g7");
    mutedKeys.insert("u:u5");
    // The rows share one gate, so their ids differ, and only two of them are shown, which stays
    // below the flood limit.
    const struct {
        chatcore::Message m;
        bool active;
        const char *reason;
        const char *key;
    } cases[] = {
        {mine, false, "self", ""},
        {noSender, false, "self", ""},
        {revoke, false, "system", ""},
        {groupNote, false, "system", ""},
        {custom, false, "custom", ""},
        {stale, false, "stale", ""},
        {edge, false, "ok", "u:u2"},
        {future, true, "active", "u:u2"},
        {msg("mute", "u5"), false, "muted", "u:u5"},
        {groupMsg, false, "ok", "g:g7"},
    };
    for (const auto &c : cases) {
        const auto d = decide(c.m, kT0, c.active);
        EXPECT_EQ(d.reason, c.reason) << *c.m.clientMsgID;
        // Messages refused as self, system, custom or stale carry no key; those refused as active
        // or muted do.
        EXPECT_EQ(d.key, c.key) << *c.m.clientMsgID;
        EXPECT_EQ(d.verdict, d.reason == "ok" ? NotifyVerdict::show : NotifyVerdict::skip);
    }
}

TEST_F(NotifyGateTest, WithNotificationsOffNothingIsRecorded) {
    auto m = msg("same");
    sarn::DesktopPrefs::I().notifyEnabled = false;
    EXPECT_EQ(decide(m, kT0).reason, "disabled");
    EXPECT_EQ(decide(m, kT0).reason, "disabled");
    sarn::DesktopPrefs::I().notifyEnabled = true;
    EXPECT_EQ(decide(m, kT0).reason, "ok") << "the id was not remembered while off";
    EXPECT_EQ(decide(m, kT0).reason, "duplicate");
}

TEST_F(NotifyGateTest, SeenIdsAreForgottenOldestFirstPast600) {
    // With the window active nothing is shown, so the flood rule stays out of this test, yet the
    // id is recorded.
    EXPECT_EQ(decide(msg("first"), kT0, true).reason, "active");
    EXPECT_EQ(decide(msg("first"), kT0, true).reason, "duplicate");
    // "first" and these 599 make 600 ids, the most the gate holds.
    for (int i = 0; i < 599; ++i)
        decide(fresh(), kT0, true);
    // Being met again does not make an id newer: "first" is still the oldest, so the next new id
    // pushes it out.
    EXPECT_EQ(decide(msg("first"), kT0, true).reason, "duplicate") << "600 ids held";
    decide(fresh(), kT0, true);
    EXPECT_EQ(decide(msg("first"), kT0, true).reason, "active") << "the 601st pushed it out";
    EXPECT_EQ(decide(msg(""), kT0, true).reason, "active");
    EXPECT_EQ(decide(msg(""), kT0, true).reason, "active") << "an empty id is never a duplicate";
}

TEST_F(NotifyGateTest, AFloodIsSummarisedOnceThenMergedUntilItEnds) {
    // Five shows within 10 s use up what the gate allows; the sixth message starts the flood.
    for (int s = 0; s <= 4; ++s)
        EXPECT_EQ(decide(fresh(), kT0 + s * 1000).reason, "ok") << s;
    const auto summary = decide(fresh(), kT0 + 5000);
    EXPECT_EQ(summary.verdict, NotifyVerdict::summary);
    EXPECT_EQ(summary.reason, "flood");
    EXPECT_EQ(summary.key, "");
    // The count includes the message that triggered the summary; nothing had been folded before
    // it.
    EXPECT_EQ(summary.count, 1);
    // Only 3 s after the summary, so this message is folded silently instead of raising another
    // one.
    const auto merged = decide(fresh(), kT0 + 8000);
    EXPECT_EQ(merged.reason, "flood-merged");
    EXPECT_EQ(merged.key, "u:u2");
    EXPECT_EQ(gate.suppressed(), 1) << "kept for the next summary";
    // At 10.5 s the show at 0 s has left the window and those at 1 to 4 s remain, which makes room
    // for one more.
    EXPECT_EQ(decide(fresh(), kT0 + 10'500).reason, "ok") << "only 4 shows in the last 10 s";
}

TEST_F(NotifyGateTest, ASecondSummaryCountsTheMessagesFoldedSinceTheFirst) {
    // Shows at 0..4 s, then a steady stream: every 10 s one summary of what was folded.
    for (int s = 0; s <= 4; ++s)
        decide(fresh(), kT0 + s * 100);
    EXPECT_EQ(decide(fresh(), kT0 + 500).count, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decide(fresh(), kT0 + 600 + i * 100).reason, "flood-merged");
    // The shows of 0..0.4 s are past the window at 10.5 s; the next message shows again.
    EXPECT_EQ(decide(fresh(), kT0 + 10'401).reason, "ok");
    // Messages still waiting for a summary are forgotten by the reset as well.
    gate.reset();
    EXPECT_EQ(gate.suppressed(), 0);
}

TEST_F(NotifyGateTest, GroupReactionsAreCountedNotShownOneToOneOnesAreMessages) {
    auto reaction = msg("q1", "u2", "g7");
    reaction.contentType = 114;
    reaction.ex = R"({"k":"react","e":"👍"})";
    reaction.quoteElem = chatcore::QuoteElem{};
    reaction.quoteElem->text = "👍";
    reaction.quoteElem->quoteMessage = msg("orig");
    const auto d = decide(reaction, kT0);
    EXPECT_EQ(d.reason, "reaction");
    EXPECT_EQ(d.key, "g:g7");
    // The same reaction without a group is shown like a message. It gets its own id so that the
    // duplicate rule cannot answer first.
    auto direct = reaction;
    direct.groupID.reset();
    direct.clientMsgID = "q2";
    EXPECT_EQ(decide(direct, kT0).reason, "ok");
}

TEST(ConversationKey, MyMessageAndThePeersShareTheKey) {
    // The key names the other side: the receiver when u1 sent the message, the sender otherwise.
    // Both directions give "u:42".
    auto toPeer = msg("a", "u1");
    toPeer.recvID = "42";
    auto fromPeer = msg("b", "42");
    EXPECT_EQ(sarn::conversationKeyOf(toPeer, "u1"), "u:42");
    EXPECT_EQ(sarn::conversationKeyOf(fromPeer, "u1"), "u:42");
    // A group id decides the key whoever sent the message.
    EXPECT_EQ(sarn::conversationKeyOf(msg("c", "u1", "g9"), "u1"), "g:g9");
    // With neither sender nor receiver only the prefix is left, a key that NotifyPayload::decode
    // refuses.
    chatcore::Message bare;
    EXPECT_EQ(sarn::conversationKeyOf(bare, "u1"), "u:");
}

TEST(NotificationId, IsTheOneAtATimeHashInRange) {
    // A literal pins the hash itself. Comparing two calls would also pass for a hash that changes
    // from run to run.
    EXPECT_EQ(sarn::notificationIdFor("incoming-call"), 159487018);
    EXPECT_EQ(sarn::notificationIdFor("u:42"), sarn::notificationIdFor("u:42"));
    EXPECT_NE(sarn::notificationIdFor("u:42"), sarn::notificationIdFor("u:43"));
    EXPECT_EQ(sarn::notificationIdFor(""), 2) << "a hash of 0 counts as 1";
    // Keys outside ASCII have to stay in range too, including an emoji that takes two UTF-16
    // units.
    for (const char *k : {"summary", "g:群聊一", "u:😀", "u:a", "g:"}) {
        const int id = sarn::notificationIdFor(QString::fromUtf8(k));
        EXPECT_GE(id, 1) << k;
        EXPECT_LE(id, 1 << 30) << k;
    }
}

TEST(NotifyPayloadCodec, DecodesOnlyAKeyPastItsPrefix) {
    EXPECT_EQ(NotifyPayload({"g:g7", "Team"}).encode(), R"({"k":"g:g7","n":"Team"})");
    const struct {
        const char *text;
        // Empty where decoding must refuse the text.
        std::optional<std::pair<const char *, const char *>> decoded;
    } cases[] = {
        {R"({"k":"u:42","n":"Bob"})", {{"u:42", "Bob"}}},
        {R"({"k":"u:4"})", {{"u:4", ""}}},
        {R"({"k":"u:"})", std::nullopt},
        {R"({"k":"","n":"Bob"})", std::nullopt},
        {R"({"k":"u:42","n":7})", std::nullopt},
        {R"({"k":42})", std::nullopt},
        {R"(["u:42"])", std::nullopt},
        {"u:selftest1", std::nullopt},
        {"", std::nullopt},
    };
    // A missing n gives an empty name, but an n of the wrong type voids the whole payload, and so
    // does a key with nothing after its prefix.
    for (const auto &c : cases) {
        const auto p = NotifyPayload::decode(QString::fromUtf8(c.text));
        ASSERT_EQ(p.has_value(), c.decoded.has_value()) << c.text;
        if (!p) continue;
        EXPECT_EQ(p->key, c.decoded->first);
        EXPECT_EQ(p->name, c.decoded->second);
    }
    // Each accessor answers only for its own prefix: a "u:" key has no group.
    EXPECT_EQ(NotifyPayload({"u:42", ""}).userID(), "42");
    EXPECT_EQ(NotifyPayload({"u:42", ""}).groupID(), std::nullopt);
    EXPECT_EQ(NotifyPayload({"g:g7", ""}).groupID(), "g7");
}

} // namespace
