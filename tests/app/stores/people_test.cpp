/*
 * Checks how the people directory is fetched, replaced and rate-limited. refresh() asks the server
 * only when the last successful load is long enough ago, and a good reply replaces the whole
 * member map. feed() fills the map without a request and counts as a load, while reset() empties
 * it and lifts the limit. Time comes from the fake clock, so gaps and slow replies are exact.
 */
#include "app/services.h"
#include "app/stores/people.h"

#include "store_fixture.h"

namespace sarn {
namespace {

using testing_support::runTask;
using testing_support::ScriptedReply;

class PeopleTest : public StoreFixture {
protected:
    PeopleTest() : StoreFixture([] { sarn::Services::I().drop<sarn::People>(); }) {}

    void directoryHas(const kit::Value &users) {
        server.on("GET", "/v1/directory", ScriptedReply::json(200, {{"users", users}}));
    }
    std::size_t fetches() const { return server.requestsTo("/v1/directory").size(); }
};

TEST_F(PeopleTest, RefreshFillsMembersAndFaces) {
    // Three entries carry two ids, so two members result. The empty address of b reads as having
    // no face at all.
    directoryHas(list({{{"userID", "a"}, {"faceURL", "https://f/a.png"}},
                       {{"userID", "b"}, {"faceURL", ""}},
                       {{"userID", "a"}, {"faceURL", "https://f/a2.png"}}}));
    int notified = 0;
    People::I().addListener([&] { ++notified; });
    runTask(People::I().refresh());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(People::I().members.size(), 2u);
    EXPECT_EQ(People::I().face("a"), "https://f/a2.png") << "a later duplicate replaces";
    EXPECT_EQ(People::I().face("b"), std::nullopt);
    EXPECT_EQ(People::I().face("nobody"), std::nullopt);
    EXPECT_EQ(People::I().face(""), std::nullopt);
}

TEST_F(PeopleTest, RefreshesAtMostOncePerTwentyWholeSeconds) {
    struct Case {
        std::int64_t gapMs;
        std::size_t fetches;
    };
    // The gap is counted in whole seconds: 19,999 ms is still 19, and 20,000 ms is the first gap
    // that fetches again. A longer gap gives 2 as well, since each case refreshes just twice.
    for (const Case c : {Case{19'000, 1}, Case{19'999, 1}, Case{20'000, 2}, Case{45'000, 2}}) {
        SCOPED_TRACE(c.gapMs);
        // The drop forgets the last load time and the next line the counted requests; either would
        // distort the following case.
        sarn::Services::I().drop<sarn::People>();
        server.clearRequests();
        directoryHas(list({{{"userID", "a"}}}));
        runTask(People::I().refresh());
        clock.advance(c.gapMs);
        runTask(People::I().refresh());
        EXPECT_EQ(fetches(), c.fetches);
    }
}

TEST_F(PeopleTest, FailedFetchKeepsMembersAndRetriesAtOnce) {
    People::I().feed({Member{.userID = "a", .faceURL = "https://f/a.png"}});
    // feed() has started the interval, so it must run out before the refresh can reach the server.
    clock.advance(20'000);
    server.on("GET", "/v1/directory", ScriptedReply::json(500, kit::Value::object()));
    runTask(People::I().refresh());
    EXPECT_EQ(People::I().face("a"), "https://f/a.png");

    directoryHas(list({{{"userID", "b"}}}));
    // The clock has not moved since the failure, so this fetch shows that a failed one does not
    // start a new interval.
    runTask(People::I().refresh());
    EXPECT_EQ(fetches(), 2u);
    // The reply replaces the map rather than adding to it, so the fed member is gone.
    EXPECT_EQ(People::I().members.count("a"), 0u);
    EXPECT_EQ(People::I().members.count("b"), 1u);
}

TEST_F(PeopleTest, FeedCountsAsLoadAndResetAllowsRefreshAtOnce) {
    directoryHas(list({{{"userID", "b"}}}));
    People::I().feed({Member{.userID = "a"}});
    runTask(People::I().refresh());
    EXPECT_EQ(fetches(), 0u);

    int notified = 0;
    People::I().addListener([&] { ++notified; });
    People::I().reset();
    // reset() empties the map silently; listeners hear nothing of it.
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(People::I().members.empty());
    runTask(People::I().refresh());
    EXPECT_EQ(fetches(), 1u);
}

TEST_F(PeopleTest, OverlappingRefreshFetchesOnce) {
    ScriptedReply slow = ScriptedReply::json(200, {{"users", list({{{"userID", "a"}}})}});
    slow.delayMs = 500;
    server.on("GET", "/v1/directory", slow);
    auto first = People::I().refresh();
    waitForRequests("/v1/directory", 1);
    // This call finishes while the first reply is still held back by the standing clock, so it
    // neither sends a request nor waits for the running one.
    runTask(People::I().refresh());
    clock.advance(500);
    runTask(std::move(first));
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(People::I().members.count("a"), 1u);
}

TEST_F(PeopleTest, DirectoryArrivingAfterSignOutIsNotCached) {
    ScriptedReply slow = ScriptedReply::json(200, {{"users", list({{{"userID", "a"}}})}});
    slow.delayMs = 500;
    server.on("GET", "/v1/directory", slow);
    auto refreshing = People::I().refresh();
    waitForRequests("/v1/directory", 1);
    // Signs out in mid-request: the map is emptied first and then the user id goes, before the
    // clock lets the reply through. Storing it would leave one user's directory behind for the
    // next.
    People::I().reset();
    ImService::I().userID.reset();
    clock.advance(500);
    runTask(std::move(refreshing));
    EXPECT_TRUE(People::I().members.empty());
}

} // namespace
} // namespace sarn
