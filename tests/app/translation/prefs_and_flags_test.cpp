/*
 * Checks two small services that read their state from the preferences: the display mode for
 * translations and the list of switched-off features. Each test works on a fake store that can be
 * seeded or told to fail, and drops the service so that the next I() starts fresh and has to read
 * again. Both services must fall back to their defaults, mode "both" and every feature on, when
 * the stored value is absent, of the wrong kind or unreadable.
 */
#include "app/services.h"
#include "app/translation/remote_flags.h"
#include "app/translation/trans_prefs.h"
#include "testing/fake_prefs.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace sarn {
namespace {

using testing_support::runTask;

class PrefsAndFlagsTest : public ::testing::Test {
protected:
    // The fake store is installed first, so the services made after the drop work on it.
    PrefsAndFlagsTest() {
        prefs.install();
        sarn::Services::I().drop<sarn::TransPrefs>();
        sarn::Services::I().drop<sarn::RemoteFlags>();
    }
    // Drops the services while the fake store still exists, as members are destroyed after this
    // body.
    ~PrefsAndFlagsTest() override {
        sarn::Services::I().drop<sarn::TransPrefs>();
        sarn::Services::I().drop<sarn::RemoteFlags>();
    }
    testing_support::FakePrefs prefs;
};

// The two functions are not inverses: toString() gives the qualified name, while transModeNamed()
// takes only the bare one.
TEST_F(PrefsAndFlagsTest, TransModeNames) {
    EXPECT_EQ(toString(TransMode::both), "TransMode.both");
    EXPECT_EQ(toString(TransMode::translated), "TransMode.translated");
    EXPECT_EQ(toString(TransMode::original), "TransMode.original");
    EXPECT_EQ(transModeNamed("original"), TransMode::original);
    EXPECT_EQ(transModeNamed("TransMode.original"), std::nullopt);
}

TEST_F(PrefsAndFlagsTest, TransPrefsInitRestoresKnownModesOnly) {
    struct Case {
        const char *name;
        std::optional<kit::Value> stored;
        bool failReads;
        TransMode expected;
    };
    // The last case seeds "original", which a working read would restore, so "both" shows that the
    // failed read was swallowed.
    const Case cases[] = {
        {"translated", kit::Value("translated"), false, TransMode::translated},
        {"original", kit::Value("original"), false, TransMode::original},
        {"unknown", kit::Value("sideways"), false, TransMode::both},
        {"other kind", kit::Value(1), false, TransMode::both},
        {"absent", std::nullopt, false, TransMode::both},
        {"store fails", kit::Value("original"), true, TransMode::both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without the drop, the mode restored by one case would still be set in the next.
        sarn::Services::I().drop<sarn::TransPrefs>();
        prefs.values.clear();
        if (c.stored) prefs.seed("trans_mode", *c.stored);
        prefs.failReads = c.failReads;
        runTask(TransPrefs::I().init());
        EXPECT_EQ(TransPrefs::I().mode(), c.expected);
    }
}

TEST_F(PrefsAndFlagsTest, TransPrefsSetNotifiesThenStores) {
    // The listener holds a reference to this list, so the mode must not change after the test body
    // ends.
    std::vector<std::pair<TransMode, bool>> seen; // mode, already stored
    TransPrefs::I().addListener(
        [&] { seen.emplace_back(TransPrefs::I().mode(), prefs.values.count("trans_mode") > 0); });
    // "both" is already the mode of a fresh service, so nothing is announced or written.
    runTask(TransPrefs::I().set(TransMode::both));
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(prefs.writes.empty());

    runTask(TransPrefs::I().set(TransMode::original));
    ASSERT_EQ(seen.size(), 1u);
    // The false says that listeners ran before the value reached the store.
    EXPECT_EQ(seen[0], std::make_pair(TransMode::original, false));
    EXPECT_EQ(prefs.values.at("trans_mode"), "original");

    // A failed write raises no error, and the new mode stays in force in memory.
    prefs.failWrites = true;
    EXPECT_NO_THROW(runTask(TransPrefs::I().set(TransMode::translated)));
    EXPECT_EQ(TransPrefs::I().mode(), TransMode::translated);
}

TEST_F(PrefsAndFlagsTest, RemoteFlagsEveryFeatureOnUnlessListed) {
    struct Case {
        const char *name;
        std::optional<kit::Value> stored;
        bool failReads;
        std::vector<const char *> off;
    };
    // The failing case has "drafts" in its list, yet "drafts" must stay on because the list can't
    // be read.
    const Case cases[] = {
        {"absent", std::nullopt, false, {}},
        {"stickers and an unknown name",
         kit::Value::array({"stickers", "teleport"}),
         false,
         {"stickers"}},
        {"all three",
         kit::Value::array({"drafts", "reactionFold", "stickers"}),
         false,
         {"drafts", "reactionFold", "stickers"}},
        {"not a list", kit::Value("drafts"), false, {}},
        {"store fails", kit::Value::array({"drafts"}), true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sarn::Services::I().drop<sarn::RemoteFlags>();
        prefs.values.clear();
        if (c.stored) prefs.seed("remoteflags.off", *c.stored);
        prefs.failReads = c.failReads;
        runTask(RemoteFlags::I().load());
        for (const char *f : {"drafts", "reactionFold", "stickers"}) {
            // One side is made a std::string because comparing two char pointers would compare
            // addresses, not texts.
            const bool listed = std::find_if(c.off.begin(), c.off.end(), [&](const char *o) {
                                    return std::string(o) == f;
                                }) != c.off.end();
            EXPECT_EQ(RemoteFlags::I().on(f), !listed) << f;
        }
        // A name that isn't a known feature counts as on, even in the case that lists it as off.
        EXPECT_TRUE(RemoteFlags::I().on("teleport"));
        EXPECT_TRUE(prefs.writes.empty()) << "the list is only read";
    }
}

} // namespace
} // namespace sarn
