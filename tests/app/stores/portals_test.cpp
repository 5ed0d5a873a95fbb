/*
 * Tests the portal list together with the admin flag, which come from two separate requests but
 * form one state. load() shows the cached pair first and then refreshes; refresh() notifies
 * listeners only on a real change, yet writes the cache each time. Either request may fail without
 * harming what is already known. Both values are stored under keys that end in the user id, so a
 * reply must not land under a user who signed in later.
 */
#include "app/services.h"
#include "app/stores/portals.h"

#include "store_fixture.h"

namespace sarn {
namespace {

using testing_support::runTask;
using testing_support::ScriptedReply;

kit::Value entry(const std::string &id, const std::string &logo = "") {
    return {{"id", id}, {"title", "T" + id}, {"url", "https://p/" + id}, {"logo", logo}};
}

class PortalsTest : public StoreFixture {
protected:
    PortalsTest() : StoreFixture([] { sarn::Services::I().drop<sarn::Portals>(); }) {}

    // An empty admin value makes the status request fail while the list still succeeds, which is
    // how a test gets an unknown flag.
    void serverHas(const kit::Value &list, std::optional<bool> admin = false) {
        server.on("GET", "/v1/portals", ScriptedReply::json(200, {{"portals", list}}));
        if (admin)
            server.on("GET", "/v1/me/status", ScriptedReply::json(200, {{"isAdmin", *admin}}));
        else
            server.on("GET", "/v1/me/status", ScriptedReply::json(500, kit::Value::object()));
    }
    std::vector<QString> ids() const {
        std::vector<QString> out;
        for (const auto &p : Portals::I().portals)
            out.push_back(p.id);
        return out;
    }
};

TEST_F(PortalsTest, LoadShowsCacheThenServerAndStoresBoth) {
    prefs.seed("portals_u1", R"([{"id":"a","title":"A","url":"https://a"}])");
    prefs.seed("is_admin_u1", true);
    serverHas(list({entry("b", "/logo.png")}), false);
    std::vector<std::pair<std::vector<QString>, bool>> seen;
    // Records list and flag as a pair, so a notification that showed the new list with the old
    // flag would be noticed.
    Portals::I().addListener([&] { seen.emplace_back(ids(), Portals::I().isAdmin); });

    runTask(Portals::I().load());

    // Exactly two: one for the cache and one for the server's list and flag together.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::vector<QString>{"a"}, true));
    EXPECT_EQ(seen[1], std::make_pair(std::vector<QString>{"b"}, false));
    EXPECT_EQ(Portals::I().portals[0].logo, server.baseUrl() + "/logo.png");
    // The relative logo was resolved against the server address before saving, so the cache holds
    // the full address and needs no second resolving.
    EXPECT_EQ(jsonText(prefs.values.at("portals_u1").get<std::string>()),
              list({{{"id", "b"},
                     {"title", "Tb"},
                     {"url", "https://p/b"},
                     {"logo", (server.baseUrl() + "/logo.png").toStdString()}}}));
    EXPECT_EQ(prefs.values.at("is_admin_u1"), false);
}

TEST_F(PortalsTest, ServerFailureKeepsCache) {
    prefs.seed("portals_u1", R"([{"id":"a","title":"A","url":"https://a"}])");
    prefs.seed("is_admin_u1", true);
    runTask(Portals::I().load()); // every request answers 404
    // Both requests failed, so the cached list and the cached admin flag have to survive.
    EXPECT_EQ(ids(), std::vector<QString>{"a"});
    EXPECT_TRUE(Portals::I().isAdmin);
    EXPECT_EQ(Portals::I().portals[0].logo, "");
}

TEST_F(PortalsTest, NotifiesOnlyWhenListOrAdminFlagChanged) {
    struct Case {
        const char *name;
        kit::Value second;
        std::optional<bool> admin;
        bool notifies;
    };
    // Order counts as a change, and so does a single field such as the logo. In the last case the
    // status request fails, the earlier flag false is kept, and with an equal list nothing has
    // changed.
    const std::vector<Case> cases{
        {"same entries, same order", {entry("a"), entry("b")}, false, false},
        {"same entries, other order", {entry("b"), entry("a")}, false, true},
        {"one entry fewer", list({entry("a")}), false, true},
        {"changed logo", {entry("a"), entry("b", "/l.png")}, false, true},
        {"admin now", {entry("a"), entry("b")}, true, true},
        {"status unknown", {entry("a"), entry("b")}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sarn::Services::I().drop<sarn::Portals>();
        // Sets the starting state of a, b and no admin. The listener is added only after this
        // first refresh, so the count covers the second one alone.
        serverHas({entry("a"), entry("b")}, false);
        runTask(Portals::I().refresh());
        serverHas(c.second, c.admin);
        int notified = 0;
        Portals::I().addListener([&] { ++notified; });
        prefs.writes.clear();
        runTask(Portals::I().refresh());
        EXPECT_EQ(notified, c.notifies ? 1 : 0);
        // One write is for the list and one for the flag.
        EXPECT_EQ(prefs.writes.size(), 2u) << "the cache is written either way";
    }
}

TEST_F(PortalsTest, ResetNotifiesAndNextLoadReadsCacheAgain) {
    prefs.seed("portals_u1", R"([{"id":"a","title":"A","url":"https://a","logo":null}])");
    runTask(Portals::I().load());
    EXPECT_EQ(Portals::I().portals.at(0).logo, "") << "a null logo is no address";
    int notified = 0;
    Portals::I().addListener([&] { ++notified; });
    Portals::I().reset();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(Portals::I().portals.empty());
    EXPECT_FALSE(Portals::I().isAdmin);
    // Clears the count so that the reads of the first load cannot satisfy the check below.
    prefs.reads = 0;
    runTask(Portals::I().load());
    EXPECT_GT(prefs.reads, 0);
    // No reply is scripted here, so the entry can come only from the stored list, which reset()
    // left in place.
    EXPECT_EQ(ids(), std::vector<QString>{"a"});
}

TEST_F(PortalsTest, ReplyAfterUserSwitchWritesNothingUnderTheNewUser) {
    ScriptedReply slow = ScriptedReply::json(200, {{"portals", list({entry("admin-console")})}});
    slow.delayMs = 1000;
    // Only the list is slow; the status reply has no delay. The refresh therefore hangs on the
    // list when the user changes, and a positive admin answer for the old user may already be in.
    server.on("GET", "/v1/portals", slow);
    server.on("GET", "/v1/me/status", ScriptedReply::json(200, {{"isAdmin", true}}));
    auto refreshing = Portals::I().refresh();
    waitForRequests("/v1/portals", 1);

    Portals::I().reset();
    signIn("u2");
    clock.advance(1000);
    runTask(std::move(refreshing));

    // Neither half of the late result may be applied: a portal or an admin flag of the previous
    // user would otherwise show up for u2.
    EXPECT_TRUE(Portals::I().portals.empty());
    EXPECT_FALSE(Portals::I().isAdmin);
    EXPECT_EQ(prefs.values.count("portals_u2"), 0u);
    EXPECT_EQ(prefs.values.count("is_admin_u2"), 0u);
}

} // namespace
} // namespace sarn
