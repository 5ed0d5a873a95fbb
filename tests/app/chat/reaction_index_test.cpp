// Folding reaction messages into chips: who counts once, what a withdrawal takes back, and which
// messages are reactions at all.
#include "app/chat/reaction_index.h"
#include "app/services.h"
#include "app/translation/remote_flags.h"
#include "testing/fake_prefs.h"
#include "testing/run_task.h"
#include "tests/app/chat/reaction_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace chat_test {
namespace {

using sarn::ReactionIndex;

// "👍[u2,u3]*" for a chip of u2 and u3 that holds the signed-in user ("*").
std::vector<std::string> describe(const std::vector<sarn::ReactionChip> &chips) {
    // The chips and the users inside them keep the order the index gives, so comparing these
    // strings checks order as well as content.
    std::vector<std::string> out;
    for (const auto &c : chips) {
        std::string s = c.emoji.toStdString() + "[";
        for (std::size_t i = 0; i < c.userIDs.size(); ++i)
            s += (i ? "," : "") + c.userIDs[i].toStdString();
        out.push_back(s + "]" + (c.mine ? "*" : ""));
    }
    return out;
}

class ReactionIndexTest : public ::testing::Test {
protected:
    // The fake prefs go in first, then a RemoteFlags left by an earlier test is dropped, so that
    // flags read during this test come from the fake store.
    ReactionIndexTest() {
        prefs.install();
        sarn::Services::I().drop<sarn::RemoteFlags>();
    }
    // This body runs before the members are destroyed, so the flags are gone before the prefs they
    // were loaded from.
    ~ReactionIndexTest() override { sarn::Services::I().drop<sarn::RemoteFlags>(); }

    // Sent by u1, the user whom the tests pass to build as signed in, at second 1, which is before
    // the reactions to it.
    const chatcore::Message target = text("t1", "u1", "lunch?", 1);
    testing_support::FakePrefs prefs;
};

TEST_F(ReactionIndexTest, ChipsFollowReactionsAndWithdrawalsInTimeOrder) {
    const auto &t = target;
    auto failed = reaction("r9", "u5", "👍", t, 9);
    // Status 3 marks a message whose sending failed.
    failed.status = 3;
    struct Case {
        const char *what;
        std::vector<chatcore::Message> oldestFirst;
        std::vector<std::string> chips;
    };
    // Users stand in the order of their reactions that still count. In the comeback case u2 and u3
    // react, the withdrawal leaves [u3], and the second reaction of u2 appends, giving [u3,u2]
    // rather than the old place. In the own-reaction case the thumb chip is [u1,u2]* until u1
    // withdraws; it then stays as [u2] without the star.
    const std::vector<Case> cases = {
        {"three users, one emoji",
         {reaction("r1", "u2", "👍", t, 2), reaction("r2", "u3", "👍", t, 3),
          reaction("r3", "u4", "👍", t, 4)},
         {"👍[u2,u3,u4]"}},
        {"a second emoji makes a second chip after the first",
         {reaction("r1", "u2", "❤", t, 2), reaction("r2", "u3", "👍", t, 3),
          reaction("r3", "u4", "❤", t, 4)},
         {"❤[u2,u4]", "👍[u3]"}},
        {"the same user twice counts once",
         {reaction("r1", "u2", "👍", t, 2), reaction("r2", "u2", "👍", t, 3)},
         {"👍[u2]"}},
        {"a withdrawal takes back that user only",
         {reaction("r1", "u2", "👍", t, 2), reaction("r2", "u3", "👍", t, 3),
          withdrawal("r3", "u2", "👍", t, 4)},
         {"👍[u3]"}},
        {"withdrawing the last user removes the chip",
         {reaction("r1", "u2", "👍", t, 2), reaction("r2", "u3", "❤", t, 3),
          withdrawal("r3", "u2", "👍", t, 4)},
         {"❤[u3]"}},
        {"a withdrawal without a matching reaction changes nothing",
         {reaction("r1", "u2", "👍", t, 2), withdrawal("r2", "u3", "👍", t, 3),
          withdrawal("r3", "u2", "❤", t, 4)},
         {"👍[u2]"}},
        {"a withdrawal with off true counts too",
         {reaction("r1", "u2", "👍", t, 2), reaction("r2", "u3", "👍", t, 3),
          reaction("r3", "u3", "👍", t, 4, R"({"k":"react","off":true})")},
         {"👍[u2]"}},
        {"a reaction after a withdrawal comes back at the end",
         {reaction("r1", "u2", "👍", t, 2), reaction("r2", "u3", "👍", t, 3),
          withdrawal("r3", "u2", "👍", t, 4), reaction("r4", "u2", "👍", t, 5)},
         {"👍[u3,u2]"}},
        {"the own reaction marks the chip, its withdrawal unmarks it",
         {reaction("r1", "u1", "👍", t, 2), reaction("r2", "u2", "👍", t, 3),
          reaction("r3", "u1", "❤", t, 4), withdrawal("r4", "u1", "👍", t, 5)},
         {"👍[u2]", "❤[u1]*"}},
        {"a failed reaction adds to no chip", {failed, reaction("r1", "u2", "👍", t, 2)}, {"👍[u2]"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // build expects newest first, while the cases are written oldest first for reading, hence
        // the reversal.
        const auto index = ReactionIndex::build(newestFirst(c.oldestFirst), QString("u1"), {});
        EXPECT_EQ(describe(index.chipsFor(target)), c.chips);
        // Every case above ends with at least one chip, so the target must have exactly one entry,
        // whatever the number of its chips.
        EXPECT_EQ(index.byTarget.count("t1"), c.chips.empty() ? 0u : 1u);
        // Withdrawals, repeats and failed reactions are counted here too: they add no chip, yet
        // none of them may show up as a row.
        EXPECT_EQ(index.reactionIds.size(), c.oldestFirst.size()) << "every reaction is hidden";
    }
}

TEST_F(ReactionIndexTest, RevokedAndFailedReactionsHideWithoutCountingAndBadOnesStayMessages) {
    // Each of these five breaks a single condition: ex that does not parse, ex that is JSON but no
    // object, another value of k, no emoji, and a target without an id.
    auto notJson = reaction("x1", "u2", "👍", target, 2, "react");
    auto notObject = reaction("x2", "u2", "👍", target, 3, R"(["react"])");
    auto otherKind = reaction("x3", "u2", "👍", target, 4, R"({"k":"like"})");
    auto noEmoji = reaction("x4", "u2", "", target, 5);
    auto noTarget = reaction("x5", "u2", "👍", text("", "u1", "x"), 6);
    auto failed = reaction("f1", "u3", "👍", target, 7);
    failed.status = 3;
    // Nothing in the message itself says it is revoked; only its id in the set passed to build
    // does.
    const auto revoked = reaction("v1", "u4", "👍", target, 8);
    const auto index = ReactionIndex::build(
        newestFirst({notJson, notObject, otherKind, noEmoji, noTarget, failed, revoked}),
        QString("u1"), {"v1"});
    EXPECT_TRUE(index.byTarget.empty());
    // The five malformed ones are missing from this set, which is what keeps them visible as
    // ordinary messages.
    EXPECT_EQ(index.reactionIds, (std::set<std::string>{"f1", "v1"}));
}

TEST_F(ReactionIndexTest, NamesAreTheNicknamesOrElseTheUserIDs) {
    auto unnamed = reaction("r2", "u7", "👍", target, 3);
    // With no nickname at all, the chip has to fall back to the sender's id, u7.
    unnamed.senderNickname.reset();
    const auto index = ReactionIndex::build(
        newestFirst({reaction("r1", "u2", "👍", target, 2), unnamed}), QString("u1"), {});
    ASSERT_EQ(index.chipsFor(target).size(), 1u);
    EXPECT_EQ(index.chipsFor(target)[0].names, (std::vector<QString>{"Bob", "u7"}));
    // A message nobody reacted to gives an empty list, so callers need no check of their own.
    EXPECT_TRUE(index.chipsFor(text("t2", "u1", "other")).empty());
}

// Live arrivals fold into the index one at a time; after every step it must equal a build over
// everything held, chips, hidden ids and the reaction list alike.
TEST_F(ReactionIndexTest, FoldingArrivalsOneByOneEqualsAFullBuild) {
    // The fixed seed repeats the same sequence on each run, so a failing arrival can be
    // reproduced. Another standard library may draw other values, because uniform_int_distribution
    // is not specified bit for bit.
    std::mt19937 random(7);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
    const std::vector<std::string> users = {"u1", "u2", "u3", "u4"};
    const std::vector<std::string> emoji = {"👍", "❤", "😂"};
    // Known from the start, so these messages are already revoked when they arrive, whatever kind
    // the draw gives them.
    const std::set<std::string> revoked = {"m7", "m19", "m40"};
    std::deque<chatcore::Message> held;
    std::vector<chatcore::Message> targets;
    ReactionIndex live;
    // Lists the reactions by id in their stored order, so a wrong position fails as well as a
    // missing entry.
    const auto ids = [](const ReactionIndex &index) {
        std::vector<std::string> out;
        for (const auto *m : index.reactions)
            out.push_back(m->clientMsgID.value_or(""));
        return out;
    };
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE("arrival " + std::to_string(i));
        const std::string id = "m" + std::to_string(i);
        const std::string &from = users[static_cast<std::size_t>(pick(0, 3))];
        chatcore::Message m;
        // Kind 0 is a plain text that later arrivals can react to, 1 to 3 a reaction, 4 a failed
        // reaction and 5 a withdrawal. The first arrival is forced to be a text: with no targets,
        // the pick below would get the invalid range 0 to -1.
        const int kind = targets.empty() ? 0 : pick(0, 5);
        if (kind == 0) {
            m = text(id, from, "text " + id, i);
            targets.push_back(m);
        } else {
            const auto &t = targets[static_cast<std::size_t>(pick(0, int(targets.size()) - 1))];
            const std::string &e = emoji[static_cast<std::size_t>(pick(0, 2))];
            m = kind == 5 ? withdrawal(id, from, e, t, i) : reaction(id, from, e, t, i);
            if (kind == 4) m.status = 3;
        }
        // The message is stored before it is folded in, and addNewest gets the stored one rather
        // than the local m, which dies with this pass. Pushing to the front of a deque keeps
        // references to its other elements valid, as the pointers in reactions need.
        held.push_front(m);
        live.addNewest(held.front(), QString("u1"), revoked);
        const ReactionIndex full = ReactionIndex::build(held, QString("u1"), revoked);
        ASSERT_EQ(live.reactionIds, full.reactionIds);
        ASSERT_EQ(ids(live), ids(full));
        ASSERT_EQ(live.byTarget.size(), full.byTarget.size());
        for (const auto &t : targets) {
            ASSERT_EQ(describe(live.chipsFor(t)), describe(full.chipsFor(t)));
            for (std::size_t c = 0; c < live.chipsFor(t).size(); ++c)
                ASSERT_EQ(live.chipsFor(t)[c].names, full.chipsFor(t)[c].names);
        }
    }
    // Guards against a hollow pass in which two empty indexes were compared all along.
    EXPECT_FALSE(live.byTarget.empty()) << "the sequence made no chips";
}

TEST_F(ReactionIndexTest, WithTheFoldFlagOffReactionsAreOrdinaryQuotes) {
    // The stored array names the features that are switched off. It has to be seeded before load
    // runs, since load is what brings it into effect.
    prefs.seed(sarn::RemoteFlags::kKey, kit::Value::array({"reactionFold"}));
    testing_support::runTask(sarn::RemoteFlags::I().load());
    const auto index =
        ReactionIndex::build({reaction("r1", "u2", "👍", target, 2)}, QString("u1"), {});
    EXPECT_TRUE(index.byTarget.empty());
    // The id is not hidden either, so the message stays in the list as a quote.
    EXPECT_TRUE(index.reactionIds.empty());
}

} // namespace
} // namespace chat_test
