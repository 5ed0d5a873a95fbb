/*
 * Covers two stores that keep small per-user values in preferences. Drafts works on a copy in
 * memory: ensureLoaded() fills it for the current user, set() changes it and starts a delay on the
 * fake clock, and a flush writes the whole set as one JSON object. Edits made before loading are
 * ignored, so most tests begin with loaded(). The last test turns to ReactionSeen, which keeps a
 * base time per user and a mark per conversation.
 */
#include "app/services.h"
#include "app/stores/drafts.h"
#include "app/stores/reaction_seen.h"
#include "app/translation/remote_flags.h"

#include "store_fixture.h"

namespace sarn {
namespace {

using testing_support::FakeClock;
using testing_support::runTask;

class DraftsTest : public StoreFixture {
protected:
    DraftsTest()
        : StoreFixture([] {
              // RemoteFlags goes as well, because one test switches drafts off and that must not
              // carry over into others.
              sarn::Services::I().drop<sarn::Drafts>();
              sarn::Services::I().drop<sarn::ReactionSeen>();
              sarn::Services::I().drop<sarn::RemoteFlags>();
          }) {}

    // Gives null when the key is absent, which keeps "removed" apart from "stored as an empty
    // object".
    kit::Value stored(const std::string &uid = "u1") {
        const auto it = prefs.values.find("drafts." + uid);
        if (it == prefs.values.end()) return nullptr;
        return jsonText(it->second.get<std::string>());
    }
    // Relies on the parsed object keeping its keys in stored order; sorted keys would put u:0
    // first and make the edit order invisible.
    std::vector<std::string> storedKeys() {
        std::vector<std::string> out;
        const kit::Value drafts = stored();
        for (const auto &[k, v] : drafts.items())
            out.push_back(k);
        return out;
    }
    void loaded() { runTask(Drafts::I().ensureLoaded()); }
};

TEST_F(DraftsTest, FlushesHalfASecondAfterTheLastEdit) {
    loaded();
    int notified = 0;
    Drafts::I().addListener([&] { ++notified; });
    Drafts::I().set("u:a", "h");
    clock.advance(400);
    Drafts::I().set("u:a", "he");
    // The clock now stands at 899 ms. The first edit's deadline of 500 has passed without a write,
    // and the second edit, made at 400, is due at 900.
    clock.advance(499);
    EXPECT_TRUE(prefs.writes.empty()) << "each edit restarts the 500 ms";
    EXPECT_EQ(notified, 0) << "set alone does not notify";
    clock.advance(1);
    FakeClock::flush();
    EXPECT_EQ(prefs.writes.size(), 1u);
    EXPECT_EQ(stored(), (kit::Value{{"u:a", "he"}}));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(Drafts::I().text("u:a"), "he");
}

TEST_F(DraftsTest, LongTextIsCutToFiveThousandUtf16Units) {
    loaded();
    const QString emoji = QStringLiteral("😀"); // two UTF-16 units
    struct Case {
        const char *name;
        QString text;
        QString kept;
    };
    // In the last case the emoji takes units 5000 and 5001. A plain cut at 5000 would keep half of
    // the pair, so the whole emoji goes and 4999 units remain.
    const std::vector<Case> cases{
        {"6000 letters", QString(6000, 'x'), QString(5000, 'x')},
        {"exactly 5000", QString(5000, 'y'), QString(5000, 'y')},
        {"pair across the cut", QString(4999, 'z') + emoji + "tail", QString(4999, 'z')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Drafts::I().set("g:1", c.text);
        EXPECT_EQ(Drafts::I().text("g:1"), c.kept);
    }
    // All cases share the key g:1, so only the text of the last one is left to be stored.
    runTask(Drafts::I().flush());
    EXPECT_EQ(QString::fromStdString(stored()["g:1"].get<std::string>()), QString(4999, 'z'));
}

TEST_F(DraftsTest, KeepsHundredDraftsInEditOrder) {
    loaded();
    for (int i = 0; i < 100; ++i)
        Drafts::I().set(QStringLiteral("u:%1").arg(i), "t");
    Drafts::I().set("u:0", "edited again"); // now the newest
    Drafts::I().set("u:100", "t");          // the 101st drops the oldest: u:1
    runTask(Drafts::I().flush());

    // What remains is u:2 to u:99 at indexes 0 to 97, then u:0 at 98 and u:100 at 99.
    const auto keys = storedKeys();
    ASSERT_EQ(keys.size(), 100u);
    EXPECT_EQ(keys.front(), "u:2");
    EXPECT_EQ(keys[98], "u:0");
    EXPECT_EQ(keys.back(), "u:100");
    EXPECT_EQ(Drafts::I().text("u:1"), std::nullopt);
}

TEST_F(DraftsTest, BlankTextDeletesAndLastDeletionRemovesTheKey) {
    loaded();
    Drafts::I().set("u:a", "draft");
    runTask(Drafts::I().flush());
    // Forgets the write made during setup, so the counts below cover only what follows.
    prefs.writes.clear();

    Drafts::I().set("u:b", "   "); // nothing to delete: no change
    runTask(Drafts::I().flush());
    EXPECT_TRUE(prefs.writes.empty());

    Drafts::I().set("u:a", " \n ");
    EXPECT_EQ(Drafts::I().text("u:a"), std::nullopt);
    runTask(Drafts::I().flush());
    ASSERT_EQ(prefs.writes.size(), 1u);
    // A recorded write without a value stands for a removal.
    EXPECT_EQ(prefs.writes[0].second, std::nullopt) << "removed, not written as {}";
    EXPECT_EQ(prefs.values.count("drafts.u1"), 0u);
}

TEST_F(DraftsTest, RemoteFlagOffHidesAndIgnoresDraftsButLeavesThemStored) {
    prefs.seed("drafts.u1", R"({"u:a":"kept"})");
    prefs.seed("remoteflags.off", kit::Value::array({"drafts"}));
    // The flags have to be loaded first, so that drafts are already off when the store is used.
    runTask(RemoteFlags::I().load());
    loaded();
    EXPECT_EQ(Drafts::I().text("u:a"), std::nullopt);
    Drafts::I().set("u:b", "new");
    // Passes the 500 ms delay and then flushes by hand, so neither way of writing may touch the
    // stored drafts.
    clock.advance(1000);
    runTask(Drafts::I().flush());
    EXPECT_TRUE(prefs.writes.empty());
    EXPECT_EQ(stored(), (kit::Value{{"u:a", "kept"}}));
}

TEST_F(DraftsTest, LoadSkipsEntriesOfOtherKindsAndIgnoresEditsBeforeLoad) {
    // Only u:a holds a non-empty string. The empty string, the number and the null are skipped one
    // by one without losing u:a.
    prefs.seed("drafts.u1", R"({"u:a":"ok","u:b":"","u:c":5,"u:d":null})");
    Drafts::I().set("u:z", "before load");
    loaded();
    EXPECT_EQ(Drafts::I().drafts(), (std::vector<std::pair<QString, QString>>{{"u:a", "ok"}}));

    sarn::Services::I().drop<sarn::Drafts>();
    // Text that does not parse has to give an empty set, not an exception out of loaded().
    prefs.seed("drafts.u1", "not json");
    loaded();
    EXPECT_TRUE(Drafts::I().drafts().empty());
}

TEST_F(DraftsTest, SwitchingUserWritesPendingEditsUnderThePreviousUser) {
    loaded();
    Drafts::I().set("u:a", "from u1");
    signIn("u2");
    // The clock has not moved, so the delayed flush cannot have run; loading for u2 is what writes
    // the pending edit, and it must go under u1.
    loaded();
    EXPECT_EQ(stored("u1"), (kit::Value{{"u:a", "from u1"}}));
    EXPECT_EQ(Drafts::I().text("u:a"), std::nullopt);
    EXPECT_EQ(Drafts::I().loadedFor(), "u2");
}

TEST_F(DraftsTest, ClearAllErasesAndSameUserStartsEmpty) {
    loaded();
    Drafts::I().set("u:a", "secret");
    runTask(Drafts::I().flush());
    // This edit is still waiting for its flush when clearAll() runs.
    Drafts::I().set("u:b", "pending");
    int notified = 0;
    Drafts::I().addListener([&] { ++notified; });

    runTask(Drafts::I().clearAll());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prefs.values.count("drafts.u1"), 0u);
    clock.advance(1000); // the cancelled flush must not write the old edits back
    FakeClock::flush();
    EXPECT_EQ(prefs.values.count("drafts.u1"), 0u);

    loaded(); // sign-in of the same user
    EXPECT_EQ(Drafts::I().text("u:a"), std::nullopt);
    EXPECT_EQ(Drafts::I().text("u:b"), std::nullopt);
}

TEST_F(DraftsTest, FailingWriteIsSwallowed) {
    loaded();
    prefs.failWrites = true;
    Drafts::I().set("u:a", "x");
    EXPECT_NO_THROW(runTask(Drafts::I().flush()));
    // The failed write costs only the stored copy; the text stays available in memory.
    EXPECT_EQ(Drafts::I().text("u:a"), "x");
}

TEST_F(DraftsTest, ReactionSeenUsesBaseMarkAndNeverGoesBack) {
    auto &rs = ReactionSeen::I();
    const std::int64_t t0 = clock.now();
    EXPECT_EQ(runTask(rs.seenAt("c1")), t0) << "the first look sets the base";
    EXPECT_EQ(prefs.values.at("rxseen.base.u1"), t0);

    clock.advance(60'000);
    EXPECT_EQ(runTask(rs.seenAt("c2")), t0) << "a new conversation uses the base, not now";

    runTask(rs.markSeen("c1", t0 + 5000));
    // An older time must not lower the mark, which stays at t0 + 5000.
    runTask(rs.markSeen("c1", t0 + 1000));
    EXPECT_EQ(runTask(rs.seenAt("c1")), t0 + 5000);
    EXPECT_EQ(prefs.values.at("rxseen.u1.c1"), t0 + 5000);

    signIn("u2");
    // For u2 this is a first look, so it sets a new base at the current time, a minute after t0.
    EXPECT_EQ(runTask(rs.seenAt("c1")), clock.now()) << "marks are per user";

    prefs.failReads = true;
    // One millisecond separates the current time from the base u2 has just received. With reads
    // failing, the answer must be the current time and not that base.
    clock.advance(1);
    EXPECT_EQ(runTask(rs.seenAt("c1")), clock.now());
    EXPECT_NO_THROW(runTask(rs.markSeen("c1", 1)));
}

} // namespace
} // namespace sarn
