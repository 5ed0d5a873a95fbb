/*
 * Feeds JSON event envelopes through the fake native library and checks which app callbacks fire,
 * with what decoded value, and what gets logged. The fixture fills the connect, message,
 * conversation and group listeners with lambdas that append strings to a shared hits list, while
 * the log capture shows how failures were reported. An event goes in as text, runs when the fake
 * clock is flushed, and ends as a hit, a failure line or neither. Hits and captured log lines pile
 * up across events, so a test that sends several clears them or accounts for the earlier ones.
 */
#include "tests/app/imapi/im_api_fixture.h"

#include <functional>

using imapi_test::asJsonText;
using imapi_test::ImApiTest;

namespace {

// Every slot the app sets, recording what reached it as "slot:value".
class DispatchTest : public ImApiTest {
protected:
    // The base set-up runs first because the listeners are registered further down through members
    // this class inherits. The listener structs are filled completely before registration, since
    // they are moved away there.
    void SetUp() override {
        ImApiTest::SetUp();
        chatcore::OnConnectListener connect;
        // Both arguments are optional, and absence is written as "none" so that it can be told
        // from a real value. Code 1001 with "net down" records "onConnectFailed:1001,net down",
        // and an event with neither field records "onConnectFailed:none,none". The code is tested
        // for presence, not for being non-zero, so a code of 0 would be recorded as "0".
        connect.onConnectFailed = [this](std::optional<std::int64_t> code,
                                         std::optional<std::string> msg) {
            hit("onConnectFailed",
                (code ? std::to_string(*code) : "none") + "," + msg.value_or("none"));
        };
        connect.onConnecting = [this] { hit("onConnecting", ""); };
        connect.onConnectSuccess = [this] { hit("onConnectSuccess", ""); };
        connect.onKickedOffline = [this] { hit("onKickedOffline", ""); };
        connect.onUserTokenExpired = [this] { hit("onUserTokenExpired", ""); };
        connect.onUserTokenInvalid = [this] { hit("onUserTokenInvalid", ""); };

        chatcore::OnAdvancedMsgListener msg;
        // A missing id is recorded as "-", which keeps it apart from an id that is present but
        // empty.
        msg.onNewRecvMessageRevoked = [this](const chatcore::RevokedInfo &r) {
            hit("onNewRecvMessageRevoked", r.clientMsgID.value_or("-"));
        };
        // A ";" follows each id, so the number of receipts can be read from the string: two
        // receipts give "u1;u2;" and an empty list gives an empty value.
        msg.onRecvC2CReadReceipt = [this](const std::vector<chatcore::ReadReceiptInfo> &l) {
            std::string ids;
            for (const auto &r : l)
                ids += r.userID.value_or("-") + ";";
            hit("onRecvC2CReadReceipt", ids);
        };
        msg.onRecvNewMessage = [this](const chatcore::Message &m) {
            hit("onRecvNewMessage", m.clientMsgID.value_or("-"));
        };
        msg.onRecvOfflineNewMessage = [this](const chatcore::Message &m) {
            hit("onRecvOfflineNewMessage", m.clientMsgID.value_or("-"));
        };
        msg.onRecvOnlineOnlyMessage = [this](const chatcore::Message &m) {
            hit("onRecvOnlineOnlyMessage", m.clientMsgID.value_or("-"));
        };
        // This slot is filled although the tests expect the event never to reach it. A recording
        // lambda makes a wrong call visible as a hit, where an empty slot could hide it.
        msg.onMsgDeleted = [this](const chatcore::Message &) { hit("onMsgDeleted", ""); };

        chatcore::OnConversationListener conv;
        // The lambdas below capture this helper by value because they outlive SetUp, where it is a
        // local. An empty list gives an empty string, so "onNewConversation:" still proves that
        // the slot was called.
        auto convIds = [](const std::vector<chatcore::ConversationInfo> &l) {
            std::string ids;
            for (const auto &c : l)
                ids += c.conversationID + ";";
            return ids;
        };
        conv.onConversationChanged = [this, convIds](const auto &l) {
            hit("onConversationChanged", convIds(l));
        };
        conv.onNewConversation = [this, convIds](const auto &l) {
            hit("onNewConversation", convIds(l));
        };
        conv.onTotalUnreadMessageCountChanged = [this](std::int64_t n) {
            hit("onTotalUnreadMessageCountChanged", std::to_string(n));
        };
        // Keeps three outcomes apart: true, false and no value at all. A null in the event has to
        // arrive as "none" and must not turn into "false".
        conv.onSyncServerFinish = [this](std::optional<bool> f) {
            hit("onSyncServerFinish", f ? (*f ? "true" : "false") : "none");
        };
        // The start, failed, progress and input-status slots record a bare name, because the tests
        // expect no hit from them at all and the value would never be compared.
        conv.onSyncServerStart = [this](std::optional<bool>) { hit("onSyncServerStart", ""); };
        conv.onSyncServerFailed = [this](std::optional<bool>) { hit("onSyncServerFailed", ""); };
        conv.onSyncServerProgress = [this](std::optional<std::int64_t>) {
            hit("onSyncServerProgress", "");
        };
        conv.onConversationUserInputStatusChanged = [this](const auto &) {
            hit("onConversationUserInputStatusChanged", "");
        };

        chatcore::OnGroupListener group;
        group.onGroupInfoChanged = [this](const chatcore::GroupInfo &g) {
            hit("onGroupInfoChanged", g.groupID);
        };
        group.onJoinedGroupAdded = [this](const chatcore::GroupInfo &g) {
            hit("onJoinedGroupAdded", g.groupID);
        };
        group.onJoinedGroupDeleted = [this](const chatcore::GroupInfo &g) {
            hit("onJoinedGroupDeleted", g.groupID);
        };
        // The three group slots from here on are filled so that a call would leave a hit; the test
        // for unused events sends their events and expects none.
        group.onGroupMemberAdded = [this](const auto &) { hit("onGroupMemberAdded", ""); };
        group.onGroupDismissed = [this](const auto &) { hit("onGroupDismissed", ""); };
        group.onGroupApplicationAdded = [this](const auto &) {
            hit("onGroupApplicationAdded", "");
        };

        // The first request attaches the bridge, which from then on carries the events.
        run(im->initSDK("a", "d/", std::move(connect), "d/", "w"));
        run(im->messageManager.setAdvancedMsgListener(std::move(msg)));
        run(im->conversationManager.setConversationListener(std::move(conv)));
        run(im->groupManager.setGroupListener(std::move(group)));
        // Drops what the four requests above logged, so that a test's first look at the log sees
        // only its own events.
        imapi_test::logLines().clear();
    }

    // Appends in call order. Tests compare the whole list, so a second call, a missing call or a
    // wrong order fails the comparison.
    void hit(const std::string &slot, const std::string &value) {
        hits.push_back(slot + ":" + value);
    }

    // Delivers one event as the library does and lets the event loop run it.
    void event(const std::string &method, const kit::Value &arguments) {
        // The listener's name travels as "method", while the event's own name sits inside the
        // arguments as "type". The whole envelope is dumped to text, so the decoding of the outer
        // JSON is exercised too.
        kit::Value payload = {{"method", method}, {"arguments", arguments}};
        fake->invoke(0, 2, payload.dump());
        testing_support::FakeClock::flush();
    }
    // Takes the envelope as finished text, for tests that want to spell out its exact form, such
    // as arguments that are a string or a list.
    void eventText(const std::string &payload) {
        fake->invoke(0, 2, payload);
        testing_support::FakeClock::flush();
    }

    // Returns the failure lines logged since the last clear, in log order. The marker is searched
    // for anywhere in a line, so tests that care about the position check the start of the line
    // themselves.
    std::vector<std::string> failures() {
        std::vector<std::string> out;
        for (const auto &line : logTexts())
            if (line.find("回调失败了。") != std::string::npos) out.push_back(line);
        return out;
    }

    // Starts empty in every test, as the framework builds a new fixture object for each one.
    // Within a test it has to be cleared by hand between table rows.
    std::vector<std::string> hits;
};

// Wraps a payload the way the message, conversation and group events carry it, under "data" beside
// "type". Connect events put their fields directly next to "type" and are written out by hand.
// Passing nullptr gives a "data" key holding null, which is not the same as leaving the key out.
kit::Value withData(const char *type, kit::Value data) {
    return {{"type", type}, {"data", std::move(data)}};
}
// The record stays a string inside the map and is not parsed here, so it is JSON text within JSON
// and the dispatch has to decode it a second time. A nested map in its place is one of the failing
// payloads tested below.
kit::Value msgData(const char *key, const std::string &json) { return {{key, kit::Value(json)}}; }

// One table row: the listener becomes the envelope's "method", and expected is the full
// "slot:value" string. The table of unused events leaves expected empty and its loop does not read
// it.
struct SlotCase {
    const char *listener;
    kit::Value arguments;
    const char *expected;
};

} // namespace

// Sends well-formed events and expects one hit, no failure line and nothing in the default log for
// each row.
TEST_F(DispatchTest, EveryEventReachesItsSlotWithTheDecodedPayload) {
    const std::string m1 = R"({"clientMsgID":"m1"})";
    const std::string convs =
        R"([{"conversationID":"c1","unreadCount":0},{"conversationID":"c2","unreadCount":3}])";
    const std::string g = R"({"groupID":"g9"})";
    // Some rows pin decoding rules and not just routing. A receipt with "uid" is read like one
    // with "userID", so the pair gives "u1;u2;". An unread total without "data" arrives as 0,
    // whereas a sync flag of null arrives as no value. Conversation and group records are JSON
    // text directly under "data", while message records sit one key deeper.
    const SlotCase cases[] = {
        {"connectListener",
         {{"type", "onConnectFailed"}, {"errCode", 1001}, {"errMsg", "net down"}},
         "onConnectFailed:1001,net down"},
        {"connectListener", {{"type", "onConnectFailed"}}, "onConnectFailed:none,none"},
        {"connectListener", {{"type", "onConnecting"}}, "onConnecting:"},
        {"connectListener", {{"type", "onConnectSuccess"}}, "onConnectSuccess:"},
        {"connectListener", {{"type", "onKickedOffline"}}, "onKickedOffline:"},
        {"connectListener", {{"type", "onUserTokenExpired"}}, "onUserTokenExpired:"},
        {"connectListener", {{"type", "onUserTokenInvalid"}}, "onUserTokenInvalid:"},
        {"advancedMsgListener",
         withData("onNewRecvMessageRevoked",
                  msgData("messageRevoked", R"({"clientMsgID":"r1","revokerID":"u"})")),
         "onNewRecvMessageRevoked:r1"},
        {"advancedMsgListener",
         withData("onRecvC2CReadReceipt",
                  msgData("msgReceiptList", R"([{"userID":"u1"},{"uid":"u2"}])")),
         "onRecvC2CReadReceipt:u1;u2;"},
        {"advancedMsgListener", withData("onRecvNewMessage", msgData("message", m1)),
         "onRecvNewMessage:m1"},
        {"advancedMsgListener", withData("onRecvOfflineNewMessage", msgData("message", m1)),
         "onRecvOfflineNewMessage:m1"},
        {"advancedMsgListener", withData("onRecvOnlineOnlyMessage", msgData("message", m1)),
         "onRecvOnlineOnlyMessage:m1"},
        {"conversationListener", withData("onConversationChanged", convs),
         "onConversationChanged:c1;c2;"},
        {"conversationListener", withData("onNewConversation", "[]"), "onNewConversation:"},
        {"conversationListener", withData("onTotalUnreadMessageCountChanged", 17),
         "onTotalUnreadMessageCountChanged:17"},
        {"conversationListener",
         {{"type", "onTotalUnreadMessageCountChanged"}},
         "onTotalUnreadMessageCountChanged:0"},
        {"conversationListener", withData("onSyncServerFinish", true), "onSyncServerFinish:true"},
        {"conversationListener", withData("onSyncServerFinish", nullptr),
         "onSyncServerFinish:none"},
        {"groupListener", withData("onGroupInfoChanged", g), "onGroupInfoChanged:g9"},
        {"groupListener", withData("onJoinedGroupAdded", g), "onJoinedGroupAdded:g9"},
        {"groupListener", withData("onJoinedGroupDeleted", g), "onJoinedGroupDeleted:g9"},
    };
    // Both records are emptied per row, otherwise the whole-list comparisons below would also see
    // the previous row's results.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.listener) + " " + c.arguments.dump());
        hits.clear();
        imapi_test::logLines().clear();
        event(c.listener, c.arguments);
        EXPECT_EQ(hits, std::vector<std::string>{c.expected});
        EXPECT_EQ(failures(), std::vector<std::string>{});
        // The arrival line names the listener and the event, and nothing of the payload; it
        // has a category of its own, off in an optimised build (a line per event floods the
        // terminal there).
        EXPECT_EQ(logTexts(), std::vector<std::string>{});
        const auto lines = logTexts("chatcore_kit.events");
#ifdef NDEBUG
        EXPECT_EQ(lines, std::vector<std::string>{});
#else
        // For the first row the expected line is "** Vantle : connectListener onConnectFailed":
        // the code and the message text must not appear in it.
        EXPECT_EQ(lines, std::vector<std::string>{"** Vantle : " + std::string(c.listener) + " " +
                                                  c.arguments["type"].get<std::string>()});
#endif
    }
}

// An empty hits list means something here because SetUp filled slots for several of these events,
// such as onGroupMemberAdded and onSyncServerStart. An unknown listener or an unknown event type
// is treated the same way: it passes without a failure line.
TEST_F(DispatchTest, DecodedButUnusedEventsReachNoSlotAndLogNoFailure) {
    const std::string member = R"({"groupID":"g","userID":"u"})";
    const std::string app = R"({"groupID":"g","userID":"u"})";
    // The payloads are well formed on purpose, since a broken one is logged as a failure even when
    // its event has no use, as the next test shows. An empty progress map passes, so its fields
    // may be absent, while the upload "open" event carries both "id" and "size" because leaving
    // out "size" fails.
    const SlotCase cases[] = {
        {"groupListener", withData("onGroupMemberAdded", member), ""},
        {"groupListener", withData("onGroupMemberDeleted", member), ""},
        {"groupListener", withData("onGroupMemberInfoChanged", member), ""},
        {"groupListener", withData("onGroupDismissed", R"({"groupID":"g"})"), ""},
        {"groupListener", withData("onGroupApplicationAdded", app), ""},
        {"groupListener", withData("onGroupApplicationRejected", app), ""},
        {"advancedMsgListener", withData("onMsgDeleted", msgData("message", "{}")), ""},
        {"conversationListener", withData("onSyncServerStart", true), ""},
        {"conversationListener", withData("onSyncServerProgress", 40), ""},
        {"conversationListener", withData("onSyncServerFailed", nullptr), ""},
        {"conversationListener",
         withData("onConversationUserInputStatusChanged",
                  R"({"userID":"u","conversationID":"c","platformIDs":[3]})"),
         ""},
        {"msgSendProgressListener", withData("onProgress", kit::Value::object()), ""},
        {"msgSendProgressListener",
         withData("onProgress", {{"clientMsgID", "m"}, {"progress", 50}}), ""},
        {"customBusinessListener", withData("onRecvCustomBusinessMessage", "x"), ""},
        {"listenerForService", withData("onRecvNewMessage", R"({"clientMsgID":"m"})"), ""},
        {"listenerForService", withData("onFriendApplicationAdded", R"({"fromUserID":"u"})"), ""},
        {"uploadLogsListener", withData("onProgress", {{"size", 10}, {"current", 5}}), ""},
        {"uploadFileListener",
         withData("complete", {{"id", "f"}, {"size", 1}, {"url", "https://u"}, {"type", 2}}), ""},
        {"uploadFileListener", withData("open", {{"id", "f"}, {"size", 1}}), ""},
        {"uploadFileListener", withData("uploadID", {{"id", "f"}, {"uploadID", "x"}}), ""},
        {"somebodyElsesListener", withData("onWhatever", 1), ""},
        {"groupListener", withData("onUnknownEvent", 1), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.listener) + " " + c.arguments.dump());
        hits.clear();
        imapi_test::logLines().clear();
        event(c.listener, c.arguments);
        EXPECT_EQ(hits, std::vector<std::string>{});
        EXPECT_EQ(failures(), std::vector<std::string>{});
        EXPECT_EQ(logTexts(), std::vector<std::string>{});
#ifdef NDEBUG
        // Only the number of arrival lines is checked here; their wording is compared in the test
        // above.
        EXPECT_EQ(logTexts("chatcore_kit.events").size(), 0u);
#else
        EXPECT_EQ(logTexts("chatcore_kit.events").size(), 1u) << "only the arrival line";
#endif
    }
}

// Each row must give exactly one failure line and no hit, and a good connect event sent straight
// afterwards must still get through.
TEST_F(DispatchTest, BadPayloadsAndUnsetListenersAreLoggedAndTheNextEventStillArrives) {
    struct Case {
        const char *name;
        const char *listener;
        kit::Value arguments;
        // What the failure line must name.
        const char *names;
    };
    // The rows fail for two reasons. Most have a value of the wrong kind or a missing field, such
    // as "1001" as text where the number 1001 is accepted, or 1 where a flag is needed. The last
    // three are sent to the friend and user listeners, which SetUp never sets. The group member
    // and progress rows also show that events reaching no slot are still decoded, because their
    // good forms pass silently.
    const Case cases[] = {
        {"message not json", "advancedMsgListener",
         withData("onRecvNewMessage", msgData("message", "{not json")),
         "advancedMsgListener onRecvNewMessage"},
        {"message not text", "advancedMsgListener",
         withData("onRecvNewMessage", {{"message", {{"clientMsgID", "m"}}}}),
         "advancedMsgListener onRecvNewMessage"},
        {"data not a map", "advancedMsgListener", withData("onRecvNewMessage", "x"),
         "advancedMsgListener onRecvNewMessage"},
        {"code of the wrong kind",
         "connectListener",
         {{"type", "onConnectFailed"}, {"errCode", "1001"}},
         "connectListener onConnectFailed"},
        {"unread total not an integer", "conversationListener",
         withData("onTotalUnreadMessageCountChanged", "3"),
         "conversationListener onTotalUnreadMessageCountChanged"},
        {"sync flag not a flag", "conversationListener", withData("onSyncServerFinish", 1),
         "conversationListener onSyncServerFinish"},
        {"group member record broken", "groupListener", withData("onGroupMemberAdded", "[]"),
         "groupListener onGroupMemberAdded"},
        {"progress not an integer", "msgSendProgressListener",
         withData("onProgress", {{"progress", "50"}}), "msgSendProgressListener onProgress"},
        {"upload field missing", "uploadFileListener", withData("open", {{"id", "f"}}),
         "uploadFileListener open"},
        {"friend event without listener", "friendListener",
         withData("onFriendAdded", R"({"userID":"u"})"), "friendListener onFriendAdded"},
        {"user command without listener", "userListener", withData("onUserCommandAdd", "c"),
         "userListener onUserCommandAdd"},
        {"status without listener", "userListener",
         withData("onUserStatusChanged", R"({"userID":"u","platformIDs":[]})"),
         "userListener onUserStatusChanged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hits.clear();
        imapi_test::logLines().clear();
        event(c.listener, c.arguments);
        auto lines = failures();
        // Stops here on any other count, since lines[0] below would not exist in an empty list.
        ASSERT_EQ(lines.size(), 1u);
        // Searching backwards from position 0 matches only at the start of the line, so this is a
        // prefix test. The added space makes the event name match in full, and the error text
        // after it is left open.
        EXPECT_EQ(lines[0].rfind(std::string("** 回调失败了。") + c.names + " ", 0), 0u)
            << lines[0];
        EXPECT_EQ(hits, std::vector<std::string>{});
        // The hits were just found empty and are not cleared again, so the list must hold this one
        // event and nothing late from the broken one.
        event("connectListener", {{"type", "onConnectSuccess"}});
        EXPECT_EQ(hits, std::vector<std::string>{"onConnectSuccess:"});
    }
}

// Covers an exception thrown by the app's own callback, after decoding has succeeded, as opposed
// to a payload that cannot be decoded.
TEST_F(DispatchTest, AFailingSlotIsLoggedAndDoesNotStopTheNextEvent) {
    // Setting this listener replaces the one from SetUp, which is why the expected hits begin with
    // "slot:" and no "onRecvNewMessage:" entry appears.
    chatcore::OnAdvancedMsgListener msg;
    msg.onRecvNewMessage = [this](const chatcore::Message &m) {
        // The hit is recorded before the throw, so the list shows that the failing call did reach
        // the slot. A message without an id compares unequal to "bad" and would not throw.
        hit("slot", m.clientMsgID.value_or("-"));
        if (m.clientMsgID == "bad") throw kit::StateError("slot broke");
    };
    run(im->messageManager.setAdvancedMsgListener(std::move(msg)));
    imapi_test::logLines().clear();

    event("advancedMsgListener",
          withData("onRecvNewMessage", msgData("message", R"({"clientMsgID":"bad"})")));
    event("advancedMsgListener",
          withData("onRecvNewMessage", msgData("message", R"({"clientMsgID":"ok"})")));
    EXPECT_EQ(hits, (std::vector<std::string>{"slot:bad", "slot:ok"}));
    auto lines = failures();
    ASSERT_EQ(lines.size(), 1u);
    // The whole line is compared, which also pins how a StateError is worded: "Bad state: "
    // followed by its message.
    EXPECT_EQ(lines[0],
              "** 回调失败了。advancedMsgListener onRecvNewMessage Bad state: slot broke");
}

TEST_F(DispatchTest, EventsBeforeTheirListenerIsSetAreLoggedAsFailures) {
    // A fresh manager on the same (attached) bridge: no listener is set yet.
    chatcore::ChatCore::resetForTest();
    // The resets come before the binding is initialised again, and the manager pointer is fetched
    // only after that, because the one from SetUp belongs to the instance that was reset.
    kit::Binding::resetForTest();
    sarn::SarnDesktopBinding::ensureInitialized();
    im = &chatcore::ChatCore::iMManager();
    // A request is needed before events can flow. Logout serves here because it takes no listener,
    // whereas initSDK would set the connect listener and spoil the case. Its reply is scripted
    // before the call is run.
    fake->script("logout", testing_support::FakeImCore::sync, 0, "null");
    run(im->logout());
    imapi_test::logLines().clear();

    event("connectListener", {{"type", "onConnecting"}});
    event("groupListener", withData("onJoinedGroupAdded", R"({"groupID":"g"})"));
    event("advancedMsgListener", withData("onRecvNewMessage", msgData("message", "{}")));
    event("conversationListener", withData("onTotalUnreadMessageCountChanged", 1));
    // One failure per event, four in all: each of the four listeners that SetUp had filled is now
    // unset and reports it separately.
    EXPECT_EQ(failures().size(), 4u);
    EXPECT_EQ(hits, std::vector<std::string>{}) << "the old listeners are gone";
}

// Fixes the order of two steps: the record is stored first and the user listener is called second.
// SetUp sets no user listener, so the second step fails, yet the nickname "Bo" must already be
// readable from the manager.
TEST_F(DispatchTest, SelfInfoUpdateStoresTheRecordThenFailsAtTheUnsetUserListener) {
    event("userListener", withData("onSelfInfoUpdated", R"({"userID":"me","nickname":"Bo"})"));
    // Guards the dereference on the next line, which needs a stored record.
    ASSERT_TRUE(im->userInfo);
    EXPECT_EQ(im->userInfo->nickname, "Bo");
    auto lines = failures();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("** 回调失败了。userListener onSelfInfoUpdated ", 0), 0u);
}

// With a string or a list as arguments there is no "type" to read, but the failure must still be
// logged under the listener's name and later events must still arrive.
TEST_F(DispatchTest, ArgumentsThatAreNoMapStillGetTheirFailureLine) {
    eventText(R"({"method":"advancedMsgListener","arguments":"oops"})");
    eventText(R"({"method":"connectListener","arguments":[1,2]})");
    auto lines = failures();
    ASSERT_EQ(lines.size(), 2u);
    // The two spaces are intended: the event name between them is empty, so "advancedMsgListener"
    // is followed by its own separator and then the one before the error text.
    EXPECT_EQ(lines[0].rfind("** 回调失败了。advancedMsgListener  ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("** 回调失败了。connectListener  ", 0), 0u) << lines[1];
    event("connectListener", {{"type", "onConnecting"}});
    EXPECT_EQ(hits, std::vector<std::string>{"onConnecting:"});
}

// Sends the same two messages twice, first with the payload category left alone and then with it
// switched on, and counts the log lines that hold the message text.
TEST_F(DispatchTest, PayloadsAreLoggedOnlyWhenThePayloadCategoryIsOn) {
    const std::string secret = R"({"clientMsgID":"m","textElem":{"content":"my secret text"}})";
    // Goes through all captured lines whatever their category, unlike the failure helper, so text
    // that slipped into another category would be counted as well.
    auto leaks = [&] {
        int n = 0;
        for (const auto &l : imapi_test::logLines())
            if (l.text.find("my secret") != std::string::npos) ++n;
        return n;
    };
    // Here "textElem" is a string where a map is needed, so decoding fails on the very value that
    // holds the text. That is the case in which an error message could quote it.
    auto brokenSecret = R"({"clientMsgID":"m","textElem":"my secret text"})";

    event("advancedMsgListener", withData("onRecvNewMessage", msgData("message", secret)));
    event("advancedMsgListener", withData("onRecvNewMessage", msgData("message", brokenSecret)));
    // Confirms that exactly one of the two messages failed, so the zero below covers both the
    // normal path and the failure path.
    EXPECT_EQ(failures().size(), 1u);
    EXPECT_EQ(leaks(), 0) << "a normal run writes no message text, not even in a failure";

    // Qt applies filter rules to the whole process, including categories already in use, so the
    // same events can be sent again without building the listeners anew.
    QLoggingCategory::setFilterRules("chatcore_kit.payload.debug=true");
    imapi_test::logLines().clear();
    event("advancedMsgListener", withData("onRecvNewMessage", msgData("message", secret)));
    event("advancedMsgListener", withData("onRecvNewMessage", msgData("message", brokenSecret)));
    // Two is a lower bound, at least one line per message on average, so the dispatch may log a
    // payload at more than one stage.
    EXPECT_GE(leaks(), 2);
    // Even with the category on, the text may appear under that category alone, so the failure
    // line for the broken message must still be free of it.
    for (const auto &l : imapi_test::logLines()) {
        if (l.text.find("my secret") != std::string::npos) {
            EXPECT_EQ(l.category, "chatcore_kit.payload");
        }
    }
}
