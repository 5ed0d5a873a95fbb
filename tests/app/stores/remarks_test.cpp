/*
 * Checks how the remarks store settles differences between the server's map, the cached map and
 * edits not yet sent, with a scripted side server and in-memory preferences. A load fetches the
 * server's map, offers local leftovers by PUT while the user is not yet marked as synced, and
 * writes the outcome under keys that end in the user id. Seeds and scripted replies must therefore
 * be in place before load runs. Dropping the singleton stands for an app restart, whereas reset
 * keeps the object and only makes it forget the user.
 */
#include "app/services.h"
#include "app/stores/remarks.h"

#include "store_fixture.h"

namespace sarn {
namespace {

using testing_support::runTask;
using testing_support::ScriptedReply;

class RemarksTest : public StoreFixture {
protected:
    RemarksTest() : StoreFixture([] { sarn::Services::I().drop<sarn::Remarks>(); }) {}

    void serverHas(const kit::Value &remarks) {
        server.on("GET", "/v1/remarks", ScriptedReply::json(200, {{"remarks", remarks}}));
    }
    kit::Value stored(const std::string &key) { return jsonText(prefs.values.at(key)); }
    // A load sends its GET to the same path, so without the method filter the loads would be
    // counted as writes.
    std::vector<kit::Value> putBodies() {
        std::vector<kit::Value> out;
        for (const auto &r : server.requestsTo("/v1/remarks"))
            if (r.method == "PUT") out.push_back(r.json()["remarks"]);
        return out;
    }
};

TEST_F(RemarksTest, LoadMergesLocalRemarksTheServerLacksOnlyUntilSynced) {
    // No remarks_synced_u1 is seeded, so this counts as the first merge for u1, the one state in
    // which "b" may be offered.
    prefs.seed("remarks_u1", R"({"a":"Ann","b":"Bob"})");
    serverHas({{"a", "Anna"}, {"c", "Cy"}});
    server.on("PUT", "/v1/remarks", ScriptedReply::json(200, kit::Value::object()));

    runTask(Remarks::I().load());

    // The server wins for "a"; "b" was only here and is offered; "c" comes from the server.
    EXPECT_EQ(Remarks::I().name("a", "?"), "Anna");
    EXPECT_EQ(Remarks::I().name("b", "?"), "Bob");
    EXPECT_EQ(Remarks::I().name("c", "?"), "Cy");
    EXPECT_EQ(Remarks::I().name("zz", "fallback"), "fallback");
    EXPECT_EQ(Remarks::I().of(""), std::nullopt);
    ASSERT_EQ(putBodies().size(), 1u);
    EXPECT_EQ(putBodies()[0], (kit::Value{{"b", "Bob"}}));
    EXPECT_TRUE(Remarks::I().pending().empty());
    EXPECT_EQ(prefs.values.at("remarks_synced_u1"), true);
    EXPECT_EQ(stored("remarks_u1"), (kit::Value{{"a", "Anna"}, {"b", "Bob"}, {"c", "Cy"}}));
    EXPECT_EQ(stored("remarks_pending_u1"), kit::Value::object());

    // Once synced, a local remark the server lacks is the server's removal, not an offer.
    Remarks::I().reset();
    serverHas({{"a", "Anna"}});
    // Removes the first load's PUT, so that putBodies reports on the second load alone.
    server.clearRequests();
    runTask(Remarks::I().load());
    EXPECT_TRUE(putBodies().empty());
    EXPECT_EQ(Remarks::I().of("b"), std::nullopt);
}

TEST_F(RemarksTest, LoadRunsOncePerUser) {
    serverHas(kit::Value::object());
    runTask(Remarks::I().load());
    runTask(Remarks::I().load());
    EXPECT_EQ(server.requestsTo("/v1/remarks").size(), 1u);
}

TEST_F(RemarksTest, ServerDownKeepsCacheAndPendingEditSurvivesUntilNextSignIn) {
    prefs.seed("remarks_u1", R"({"a":"Ann"})");
    // Marks the first merge as done, so the PUT expected later can only come from the pending edit
    // and not from an offer of local leftovers.
    prefs.seed("remarks_synced_u1", true);
    // No script: every side-server request answers 404.
    runTask(Remarks::I().load());
    EXPECT_EQ(Remarks::I().of("a"), "Ann");

    runTask(Remarks::I().set("b", "  Bob  "));
    EXPECT_EQ(Remarks::I().of("b"), "Bob") << "shown at once, trimmed";
    EXPECT_EQ(stored("remarks_pending_u1"), (kit::Value{{"b", "Bob"}}));

    // A restart: the pending edit comes back from the store and reaches the server.
    sarn::Services::I().drop<sarn::Remarks>();
    serverHas({{"a", "Ann"}});
    server.on("PUT", "/v1/remarks", ScriptedReply::json(200, kit::Value::object()));
    server.clearRequests();
    runTask(Remarks::I().load());
    ASSERT_EQ(putBodies().size(), 1u);
    EXPECT_EQ(putBodies()[0], (kit::Value{{"b", "Bob"}}));
    // The server's map lacks "b" and the user is already synced, which would count as a removal;
    // "b" stays because the pending edit is applied over that map.
    EXPECT_EQ(Remarks::I().of("b"), "Bob");
    EXPECT_EQ(stored("remarks_pending_u1"), kit::Value::object());
}

TEST_F(RemarksTest, BlankRemarkRemovesAtOnceAndSendsEmptyText) {
    prefs.seed("remarks_u1", R"({"a":"Ann"})");
    prefs.seed("remarks_synced_u1", true);
    serverHas({{"a", "Ann"}});
    server.on("PUT", "/v1/remarks", ScriptedReply::json(200, kit::Value::object()));
    runTask(Remarks::I().load());

    runTask(Remarks::I().set("a", "   "));
    EXPECT_EQ(Remarks::I().of("a"), std::nullopt);
    ASSERT_EQ(putBodies().size(), 1u);
    // The removal travels as an empty string under the key. Leaving the key out would tell the
    // server nothing about "a".
    EXPECT_EQ(putBodies()[0], (kit::Value{{"a", ""}}));
    EXPECT_TRUE(Remarks::I().pending().empty());
    EXPECT_EQ(stored("remarks_u1"), kit::Value::object());
}

TEST_F(RemarksTest, FailingStoreEmptiesBothMapsAndSkipsMerge) {
    prefs.seed("remarks_u1", R"({"b":"Bob"})");
    // The seeded "b" can't be read, so there is nothing local to offer and only the server's "a"
    // shows.
    prefs.failReads = true;
    serverHas({{"a", "Ann"}});
    runTask(Remarks::I().load());
    EXPECT_EQ(Remarks::I().of("a"), "Ann");
    EXPECT_EQ(Remarks::I().of("b"), std::nullopt);
    EXPECT_TRUE(putBodies().empty());
}

TEST_F(RemarksTest, ResetForgetsUserWithoutNotifying) {
    serverHas({{"a", "Ann"}});
    runTask(Remarks::I().load());
    int notified = 0;
    // Added after the load, so the count covers reset alone.
    Remarks::I().addListener([&] { ++notified; });
    Remarks::I().reset();
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(Remarks::I().of("a"), std::nullopt);
    EXPECT_EQ(prefs.values.count("remarks_u1"), 1u) << "the stored remarks stay";
}

TEST_F(RemarksTest, ReplyAfterUserSwitchIsNotSavedUnderTheNewUser) {
    ScriptedReply slow = ScriptedReply::json(200, {{"remarks", {{"x", "Old user's"}}}});
    slow.delayMs = 1000;
    server.on("GET", "/v1/remarks", slow);
    auto loading = Remarks::I().load();
    // The request must be at the server before the user changes; otherwise the case would not
    // exercise a reply that arrives late.
    waitForRequests("/v1/remarks", 1);

    Remarks::I().reset();
    signIn("u2");
    // Drops the writes made under u1, so that the loop below sees only those made after the
    // switch.
    prefs.writes.clear();
    clock.advance(1000);
    runTask(std::move(loading));

    EXPECT_EQ(Remarks::I().of("x"), std::nullopt);
    for (const auto &[key, value] : prefs.writes)
        ADD_FAILURE() << "wrote " << key << " after the user changed";
}

} // namespace
} // namespace sarn
