/*
 * Runs the announcements store against scripted replies and seeded preferences. A test prepares
 * the cache or the server, runs load() or refresh() to its end, and then reads the shared
 * instance. Read reports and saves are launched on the side, so checks on them come after
 * settle(). The store lives in Services, and dropping it there acts as an app restart: items in
 * memory and dismissals go, stored preferences stay.
 */
#include "app/services.h"
#include "app/stores/announcements.h"

#include "store_fixture.h"

namespace sarn {
namespace {

using testing_support::runTask;
using testing_support::ScriptedReply;

// Leaves out body, time, blocks and publisher, so the tests built on it also rely on those being
// optional. For example, item(7) is titled "T7", unread and not important.
kit::Value item(int id, bool read = false, bool important = false) {
    return {
        {"id", id}, {"title", "T" + std::to_string(id)}, {"important", important}, {"read", read}};
}

class AnnouncementsTest : public StoreFixture {
protected:
    // The store is one shared instance; without a drop, items, dismissals and listeners of one
    // test would reach the next.
    AnnouncementsTest() : StoreFixture([] { sarn::Services::I().drop<sarn::Announcements>(); }) {}

    // Scripts the list and, for each id in it, a read endpoint that accepts the report. A test
    // that wants a report to fail has to script that path after this call, since the later reply
    // is the one in force.
    void serverHas(const std::vector<kit::Value> &items) {
        const kit::Value list(items);
        server.on("GET", "/v1/announcements", ScriptedReply::json(200, {{"announcements", list}}));
        for (const auto &a : list)
            server.on("POST", readPath(a["id"].get<int>()),
                      ScriptedReply::json(200, kit::Value::object()));
    }
    static QString readPath(int id) { return QStringLiteral("/v1/announcements/%1/read").arg(id); }
    // Counts the requests that arrived, whatever they were answered with, so a failed report
    // counts too.
    std::size_t reports(int id) const { return server.requestsTo(readPath(id)).size(); }
    // Lets launched reports and saves finish.
    void settle() {
        // The condition never holds, so the wait runs to its limit of 300. That is what lets a
        // test show that no report was sent: there is no event to wait for in that case.
        testing_support::runLoopUntil([] { return false; }, 300);
    }
    std::vector<std::int64_t> ids() const {
        std::vector<std::int64_t> out;
        for (const auto &a : Announcements::I().items)
            out.push_back(a.id);
        return out;
    }
};

// Covers the lenient conversions in one record: 7.0 is accepted as a whole id and the number 5
// becomes the title "5".
TEST(AnnouncementRecord, ReadingRules) {
    const Announcement a = Announcement::fromJson(jsonText(R"({
        "id": 7.0, "title": 5, "important": "yes", "publishedAt": 1700000000, "read": true,
        "blocks": [{"type": "text", "text": "hi"}],
        "publisher": {"id": 3, "name": "Ops"}})"));
    EXPECT_EQ(a.id, 7);
    EXPECT_EQ(a.title, "5");
    EXPECT_EQ(a.body, "");
    EXPECT_FALSE(a.important) << "only the boolean true counts";
    EXPECT_TRUE(a.read);
    EXPECT_EQ(a.publishedAt, 1700000000);
    ASSERT_EQ(a.blocks.size(), 1u);
    EXPECT_EQ(a.publisherId, "3");
    EXPECT_EQ(a.publisherName, "Ops");
    // The round trip is compared as records, not as JSON: the publisher id came in as the number 3
    // and goes out as the string "3".
    EXPECT_EQ(Announcement::fromJson(a.toJson()), a);
    EXPECT_EQ(a.toJson()["publisher"], (kit::Value{{"id", "3"}, {"name", "Ops"}}));

    // Each of these has to throw rather than give a half-filled record. Signed 64-bit values end
    // near 9.22e18 on both sides of zero, so 9.3e18 and -9.3e18 lie just outside.
    for (const char *bad :
         {R"({"title": "no id"})", R"({"id": "7"})", R"({"id": 1, "publishedAt": "x"})",
          R"({"id": 1, "blocks": {}})", R"({"id": 1, "blocks": [1]})",
          // Out of the 64-bit range: converting these was undefined behaviour.
          R"({"id": 1e300})", R"({"id": -9.3e18})", R"({"id": 1, "publishedAt": 9.3e18})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Announcement::fromJson(jsonText(bad)), kit::FormatError);
    }
}

TEST_F(AnnouncementsTest, LoadShowsCacheThenServerListInItsLanguage) {
    ImService::I().lang = "th";
    // The cache entry is JSON text under a key that ends in the user id, hence the dump().
    prefs.seed("announcements_u1", list({item(1)}).dump());
    serverHas({item(2), item(3, false, true)});
    std::vector<std::vector<std::int64_t>> seen;
    // Records the ids at each notification, because the cached list is visible only until the
    // reply replaces it.
    Announcements::I().addListener([&] { seen.push_back(ids()); });

    runTask(Announcements::I().load());

    // Further notifications are allowed; what matters is that the first one already shows the
    // cache.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(server.requestsTo("/v1/announcements").at(0).query.queryItemValue("lang"), "th");
    EXPECT_EQ(Announcements::I().unread(), 2);
    settle();
    const kit::Value saved = jsonText(prefs.values.at("announcements_u1").get<std::string>());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1]["id"], 3);
}

TEST_F(AnnouncementsTest, ServerFailureOrBadReplyKeepsCache) {
    prefs.seed("announcements_u1", list({item(1)}).dump());
    struct Case {
        const char *name;
        ScriptedReply reply;
    };
    // In the last case a good element 2 stands before the bad one. The reply is rejected as a
    // whole, so 2 must not show up beside or instead of the cached 1.
    const std::vector<Case> cases{
        {"status 500", ScriptedReply::json(500, kit::Value::object())},
        {"no list", ScriptedReply::json(200, {{"items", kit::Value::array()}})},
        {"element without id",
         ScriptedReply::json(200, {{"announcements", list({item(2), {{"title", "x"}}})}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with empty memory, so id 1 can come only from the cache and not from
        // the case before.
        sarn::Services::I().drop<sarn::Announcements>();
        server.on("GET", "/v1/announcements", c.reply);
        runTask(Announcements::I().load());
        EXPECT_EQ(ids(), (std::vector<std::int64_t>{1}));
    }
}

TEST_F(AnnouncementsTest, BadCacheLoadsEmpty) {
    // One bad element discards the whole cache; the valid id 1 is not rescued.
    prefs.seed("announcements_u1", R"([{"id": 1}, {"title": "no id"}])");
    runTask(Announcements::I().load());
    EXPECT_TRUE(Announcements::I().items.empty());
}

TEST_F(AnnouncementsTest, LocalReadMarkSurvivesRefreshAndIsReported) {
    // The cache has 1 as read while the server has it unread, as after a report that never
    // arrived. The local mark wins and is reported; 2 is unread on both sides and needs no report.
    prefs.seed("announcements_u1", list({item(1, true), item(2)}).dump());
    serverHas({item(1, false), item(2, false)});
    runTask(Announcements::I().load());
    settle();
    EXPECT_TRUE(Announcements::I().items[0].read);
    EXPECT_FALSE(Announcements::I().items[1].read);
    EXPECT_EQ(Announcements::I().unread(), 1);
    EXPECT_EQ(reports(1), 1u);
    EXPECT_EQ(reports(2), 0u);
}

TEST_F(AnnouncementsTest, ReadReportIsSentOncePerAnnouncementNotOnEveryRefresh) {
    serverHas({item(1), item(2, true)});
    runTask(Announcements::I().load());
    Announcements::I().markRead(Announcements::I().items[0]);
    // The repeated call on the same item must not send a second report.
    Announcements::I().markRead(Announcements::I().items[0]);
    settle();
    EXPECT_EQ(reports(1), 1u);

    // The server's list lags behind and still shows 1 unread; 2 it already counts as read.
    for (int i = 0; i < 3; ++i) {
        // Each round again finds 1 read here and unread there. If the store did not remember the
        // accepted report, three rounds would bring the count from 1 to 4.
        runTask(Announcements::I().refresh());
        settle();
    }
    EXPECT_TRUE(Announcements::I().items[0].read);
    EXPECT_EQ(reports(1), 1u);
    EXPECT_EQ(reports(2), 0u);
}

TEST_F(AnnouncementsTest, FailedReportIsRetriedByTheNextRefresh) {
    serverHas({item(1)});
    // Replaces the accepting reply that serverHas() set for this path.
    server.on("POST", readPath(1), ScriptedReply::json(503, kit::Value::object()));
    runTask(Announcements::I().load());
    Announcements::I().markRead(Announcements::I().items[0]);
    settle();
    EXPECT_EQ(reports(1), 1u);

    server.on("POST", readPath(1), ScriptedReply::json(200, kit::Value::object()));
    runTask(Announcements::I().refresh());
    settle();
    // The refresh before this one resent the report and got a 200, so this one must send nothing:
    // one failed and one accepted report make 2.
    runTask(Announcements::I().refresh());
    settle();
    EXPECT_EQ(reports(1), 2u);
}

TEST_F(AnnouncementsTest, BannerSkipsReadAndDismissedUntilRestart) {
    // Item 1 is not important and item 2 is already read, so 3 is the first banner candidate and 4
    // the next.
    serverHas({item(1), item(2, true, true), item(3, false, true), item(4, false, true)});
    runTask(Announcements::I().load());
    ASSERT_TRUE(Announcements::I().banner());
    EXPECT_EQ(Announcements::I().banner()->id, 3);
    Announcements::I().dismissBanner(3);
    EXPECT_EQ(Announcements::I().banner()->id, 4);
    Announcements::I().markRead(Announcements::I().items[3]);
    EXPECT_EQ(Announcements::I().banner(), std::nullopt);
    settle();

    sarn::Services::I().drop<sarn::Announcements>(); // a restart
    // The dismissal of 3 was held in memory only, so 3 is offered first again.
    runTask(Announcements::I().load());
    ASSERT_TRUE(Announcements::I().banner());
    EXPECT_EQ(Announcements::I().banner()->id, 3);
}

TEST_F(AnnouncementsTest, ClearForgetsUserAndNotifies) {
    serverHas({item(1, false, true)});
    runTask(Announcements::I().load());
    Announcements::I().dismissBanner(1);
    int notified = 0;
    Announcements::I().addListener([&] { ++notified; });
    Announcements::I().clear();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(Announcements::I().items.empty());
    // clear() empties memory but leaves the stored list, which the load below depends on.
    EXPECT_EQ(prefs.values.count("announcements_u1"), 1u);

    // With the server failing, the banner can come only from the cache.
    server.on("GET", "/v1/announcements", ScriptedReply::json(500, kit::Value::object()));
    runTask(Announcements::I().load());
    ASSERT_TRUE(Announcements::I().banner()) << "the cache is read again, the dismissal is gone";
    EXPECT_EQ(Announcements::I().banner()->id, 1);
}

TEST_F(AnnouncementsTest, ReplyAfterUserSwitchIsDropped) {
    ScriptedReply slow = ScriptedReply::json(200, {{"announcements", list({item(9, true)})}});
    slow.delayMs = 1000;
    server.on("GET", "/v1/announcements", slow);
    auto refreshing = Announcements::I().refresh();
    // The request must be under way before the user changes; otherwise the test would not cover a
    // late reply.
    waitForRequests("/v1/announcements", 1);

    Announcements::I().clear();
    signIn("u2");
    // The reply is held back for 1000 ms of the fake clock, so it arrives only now, with u2 signed
    // in.
    clock.advance(1000);
    runTask(std::move(refreshing));
    settle();

    EXPECT_TRUE(Announcements::I().items.empty());
    // Neither user may get the list: u2 did not ask for it, and u1 is no longer signed in.
    EXPECT_EQ(prefs.values.count("announcements_u2"), 0u);
    EXPECT_EQ(prefs.values.count("announcements_u1"), 0u);
    EXPECT_EQ(reports(9), 0u);
}

} // namespace
} // namespace sarn
