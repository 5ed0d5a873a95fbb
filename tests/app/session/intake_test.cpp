#include "tests/app/session/session_fixture.h"

#include "app/services.h"
#include "app/calls/call_messages.h"

using namespace session_test;
using sarn::ImService;
using testing_support::FakeClock;
using testing_support::FakeImCore;
using testing_support::runLoopUntil;
using testing_support::runTask;

namespace {

class IntakeTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        signIn();
    }
};

std::string translationData(const std::string &origin, const std::string &text) {
    return R"({"type":"translation","origin":")" + origin +
           R"(","source":"zh","translations":{"en":")" + text + R"("}})";
}

chatcore::Message withServerId(chatcore::Message m, const std::string &serverId) {
    m.serverMsgID = serverId;
    return m;
}

// --- De-duplication and streams ---------------------------------------------------------------

TEST_F(IntakeTest, OfflineThenOnlineCopyIsPublishedOnceOnIncomingOnly) {
    Recorder<chatcore::Message> incoming(svc().incoming());
    Recorder<chatcore::Message> live(svc().liveIncoming());
    svc()._onMessage(message("m1", "u9"), true);
    svc()._onMessage(message("m1", "u9"), false);
    svc()._onMessage(message("m2", "u9"), false);
    FakeClock::flush();
    EXPECT_EQ(ids(incoming.seen), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(ids(live.seen), (std::vector<std::string>{"m2"}));
}

TEST_F(IntakeTest, RememberedIdsAreBoundedAndTheOldestHundredForgotten) {
    Recorder<chatcore::Message> incoming(svc().incoming());
    svc()._onMessage(message("first", "u9"));
    for (int i = 0; i < 301; ++i) {
        svc()._onMessage(message("other" + std::to_string(i), "u9"));
        ASSERT_LE(svc()._seenList().size(), ImService::kSeenMax);
    }
    // 302 ids in all: the first overflow forgot "first" and the 99 after it.
    EXPECT_EQ(svc()._seenList().size(), 202u);
    EXPECT_EQ(svc()._seenList().front(), "other99");
    svc()._onMessage(message("first", "u9"));
    svc()._onMessage(message("other100", "u9")); // still remembered
    FakeClock::flush();
    ASSERT_EQ(incoming.seen.size(), 303u);
    EXPECT_EQ(incoming.seen.back().clientMsgID, std::optional<std::string>("first"));
}

TEST_F(IntakeTest, MessagesWithoutClientIdAreNeverDeduplicated) {
    Recorder<chatcore::Message> incoming(svc().incoming());
    auto m = message("", "u9");
    m.clientMsgID.reset();
    svc()._onMessage(m);
    svc()._onMessage(m);
    FakeClock::flush();
    EXPECT_EQ(incoming.seen.size(), 2u);
    EXPECT_TRUE(svc()._seenList().empty());
}

TEST_F(IntakeTest, StreamListenersRunAfterTheHandlerReturned) {
    Recorder<chatcore::Message> incoming(svc().incoming());
    Recorder<std::string> revoked(svc().revoked());
    Recorder<std::vector<std::string>> receipts(svc().readReceipts());
    svc()._onMessage(message("m1", "u9"));
    EXPECT_TRUE(incoming.seen.empty());
    auto &im = chatcore::ChatCore::iMManager();
    ASSERT_TRUE(im.messageManager.msgListener.has_value());
    chatcore::RevokedInfo r;
    r.clientMsgID = "m1";
    im.messageManager.msgListener->newRecvMessageRevoked(r);
    chatcore::ReadReceiptInfo empty, full;
    full.msgIDList = std::vector<std::string>{"a", "b"};
    empty.msgIDList = std::vector<std::string>{};
    im.messageManager.msgListener->recvC2CReadReceipt({empty, full});
    EXPECT_TRUE(revoked.seen.empty());
    EXPECT_TRUE(receipts.seen.empty());
    FakeClock::flush();
    EXPECT_EQ(incoming.seen.size(), 1u);
    EXPECT_EQ(revoked.seen, (std::vector<std::string>{"m1"}));
    EXPECT_EQ(receipts.seen, (std::vector<std::vector<std::string>>{{"a", "b"}}));
}

TEST_F(IntakeTest, MessageFromAnotherUserMarksTheConnectionOnline) {
    svc()._setConn(sarn::ConnState::failed);
    svc()._onMessage(message("own", "u1"));
    EXPECT_EQ(svc().connState, sarn::ConnState::failed);
    svc()._onMessage(message("m1", "u9"));
    EXPECT_EQ(svc().connState, sarn::ConnState::connected);
    EXPECT_TRUE(svc().wasOnline);
}

// --- Routing -----------------------------------------------------------------------------------

TEST_F(IntakeTest, SystemAccountMessagesNeverReachTheStreams) {
    Recorder<chatcore::Message> incoming(svc().incoming());
    const int lists = count("getAllConversationList");
    svc()._onMessage(message("a1", "imAdmin"));
    svc()._onMessage(message("a1", "imAdmin"));
    FakeClock::flush();
    EXPECT_TRUE(incoming.seen.empty());
    EXPECT_TRUE(svc()._seenList().empty());
    EXPECT_EQ(count("getAllConversationList"), lists + 2);
}

TEST_F(IntakeTest, CallSignalsReachTheCallServicesAndAreNeverPublished) {
    Recorder<chatcore::Message> incoming(svc().incoming());
    svc().inForeground = [] { return true; };
    sarn::CallSignal invite;
    invite.op = "invite";
    invite.id = "call-1";
    sarn::GroupCallSignal start;
    start.op = "start";
    start.id = "g-call";
    start.group = "g1";
    start.inv = {"u1"};

    // From the own user on another device: dropped, no call.
    svc()._onMessage(custom("s0", "u1", invite.toData()));
    EXPECT_EQ(sarn::CallService::I().phase(), sarn::CallPhase::idle);
    EXPECT_TRUE(sarn::CallService::I().log().empty());

    auto signal = custom("s1", "u9", invite.toData());
    signal.sendTime = clock.now() - 1'500;
    svc()._onMessage(signal);
    svc()._onMessage(signal); // signals are not de-duplicated here
    EXPECT_EQ(sarn::CallService::I().phase(), sarn::CallPhase::incoming);
    EXPECT_EQ(sarn::CallService::I().peerID(), "u9");
    ASSERT_EQ(sarn::CallService::I().log().size(), 2u);
    EXPECT_NE(sarn::CallService::I().log()[0].find("age=1500ms"), std::string::npos);

    sarn::Services::I().drop<sarn::CallService>();
    auto inGroup = [&](const std::string &id, const std::string &group) {
        auto m = custom(id, "u8", start.toData());
        m.groupID = group;
        return m;
    };
    svc()._onMessage(inGroup("s2", "g1"));
    EXPECT_EQ(sarn::GroupCallService::I().phase(), sarn::GroupPhase::incoming);
    EXPECT_EQ(sarn::GroupCallService::I().groupID(), "g1");
    EXPECT_EQ(sarn::GroupCallService::I().starterID(), "u8");
    start.op = "end";
    svc()._onMessage(inGroup("s3", "g1"));
    EXPECT_EQ(sarn::GroupCallService::I().phase(), sarn::GroupPhase::idle);

    FakeClock::flush();
    EXPECT_TRUE(incoming.seen.empty());
    EXPECT_TRUE(svc()._seenList().empty());
}

// A call signal counts only from its sender and only where it belongs.
TEST_F(IntakeTest, CallSignalsAreBoundToTheirSenderAndTheirGroup) {
    svc().inForeground = [] { return true; };
    sarn::GroupCallSignal start;
    start.op = "start";
    start.id = "g-call";
    start.group = "g1";
    start.inv = {"u1"};
    struct Case {
        const char *name;
        std::optional<std::string> carrierGroup;
        bool rings;
    };
    const Case cases[] = {
        {"a message of the named group", std::string("g1"), true},
        {"a one-to-one message", std::nullopt, false},
        {"a message of another group", std::string("g2"), false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sarn::Services::I().drop<sarn::GroupCallService>();
        auto m = custom("gs" + std::to_string(++n), "u8", start.toData());
        m.groupID = c.carrierGroup;
        svc()._onMessage(m);
        EXPECT_EQ(sarn::GroupCallService::I().phase() == sarn::GroupPhase::incoming, c.rings);
    }
    // An end from outside the group leaves the call ringing.
    sarn::Services::I().drop<sarn::GroupCallService>();
    auto ring = custom("gs9", "u8", start.toData());
    ring.groupID = "g1";
    svc()._onMessage(ring);
    start.op = "end";
    auto foreignEnd = custom("gs10", "u7", start.toData());
    foreignEnd.groupID = "g2";
    svc()._onMessage(foreignEnd);
    EXPECT_EQ(sarn::GroupCallService::I().phase(), sarn::GroupPhase::incoming);

    // Only the called user accepts an outgoing call.
    sarn::CallService::I().setOutgoingForTest("call-9", "u9");
    sarn::CallSignal accept;
    accept.op = "accept";
    accept.id = "call-9";
    svc()._onMessage(custom("a1", "u7", accept.toData()));
    EXPECT_EQ(sarn::CallService::I().phase(), sarn::CallPhase::outgoing);
    svc()._onMessage(custom("a2", "u9", accept.toData()));
    EXPECT_EQ(sarn::CallService::I().phase(), sarn::CallPhase::connecting);
}

TEST_F(IntakeTest, CustomDataOfNoKnownKindIsPublished) {
    Recorder<chatcore::Message> incoming(svc().incoming());
    svc()._onMessage(custom("c1", "u9", R"({"t":"something"})"));
    svc()._onMessage(custom("c2", "u9", "not json"));
    FakeClock::flush();
    EXPECT_EQ(ids(incoming.seen), (std::vector<std::string>{"c1", "c2"}));
}

// --- Translations ------------------------------------------------------------------------------

TEST_F(IntakeTest, TranslationAttachesOnlyWithinTheOriginsConversation) {
    Recorder<chatcore::Message> incoming(svc().incoming());
    // The origin: u9 wrote to u1.
    svc()._onMessage(withServerId(message("m1", "u9"), "srv-1"));
    struct Case {
        const char *name;
        std::string from;
        std::string to;
        std::optional<std::string> group;
        bool stored;
    };
    const Case cases[] = {
        {"the peer, same chat", "u9", "u1", std::nullopt, true},
        {"own device, same chat", "u1", "u9", std::nullopt, true},
        {"a third user", "u7", "u1", std::nullopt, false},
        {"a group", "u9", "", std::string("g1"), false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto t = custom("t" + std::to_string(++n), c.from, translationData("srv-1", c.name));
        t.recvID = c.to;
        t.groupID = c.group;
        svc()._onMessage(t);
        const auto text = svc().translations.textFor("srv-1", "en");
        if (c.stored) {
            EXPECT_EQ(text, std::optional<QString>(c.name));
        } else {
            EXPECT_EQ(text, std::optional<QString>("own device, same chat"));
        }
    }
    FakeClock::flush();
    EXPECT_EQ(ids(incoming.seen), (std::vector<std::string>{"m1"}));
}

TEST_F(IntakeTest, FirstTranslationFromAnotherConversationIsRefusedForAKnownOrigin) {
    svc()._onMessage(withServerId(message("m5", "u9"), "srv-5"));
    svc()._onMessage(custom("t5", "u7", translationData("srv-5", "forged")));
    EXPECT_FALSE(svc().translations.textFor("srv-5", "en").has_value());
    // The origin's own conversation may still translate it afterwards.
    svc()._onMessage(custom("t6", "u9", translationData("srv-5", "real")));
    EXPECT_EQ(svc().translations.textFor("srv-5", "en"), std::optional<QString>("real"));
}

// About 14 KB of brackets was enough to overflow a 1 MiB main-thread stack while the payload's
// text forms were written, for every recipient and again in each history read.
TEST_F(IntakeTest, DeeplyNestedTranslationPayloadIsNoTranslationAndCrashesNothing) {
    const int depth = 100'000;
    const std::string deep = std::string(depth, '[') + "1" + std::string(depth, ']');
    const std::string data =
        R"({"type":"translation","origin":"srv-d","translations":{"en":)" + deep + "}}";
    Recorder<chatcore::Message> incoming(svc().incoming());
    svc()._onMessage(custom("d1", "u9", data));
    FakeClock::flush();
    EXPECT_FALSE(svc().translations.textFor("srv-d", "en").has_value());
    EXPECT_EQ(ids(incoming.seen), (std::vector<std::string>{"d1"}));

    kit::Value page = {{"messageList", kit::Value::array({custom("d2", "u9", data).toJson()})},
                       {"isEnd", true}};
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, asJsonText(page.dump()));
    const auto got = runTask(svc().history("si_u1_u9"));
    EXPECT_EQ(ids(got), (std::vector<std::string>{"d2"}));
}

// Reading an object's keys costs quadratic time in the ordered map: 40,000 keys in 430 KB held
// the event loop for seconds.
TEST_F(IntakeTest, TranslationPayloadWithTensOfThousandsOfKeysIsNoTranslation) {
    std::string languages;
    for (int i = 0; i < 40'000; ++i)
        languages += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"x\"";
    const std::string data =
        R"({"type":"translation","origin":"srv-k","translations":{)" + languages + "}}";
    svc()._onMessage(custom("k1", "u9", data));
    EXPECT_FALSE(svc().translations.textFor("srv-k", "0").has_value());
}

TEST_F(IntakeTest, EarlyTranslationIsKeptUntilItsOriginShowsElsewhere) {
    svc()._onMessage(custom("t1", "u9", translationData("srv-2", "early")));
    EXPECT_EQ(svc().translations.textFor("srv-2", "en"), std::optional<QString>("early"));
    // Another conversation cannot replace it.
    auto other = custom("t2", "u7", translationData("srv-2", "forged"));
    svc()._onMessage(other);
    EXPECT_EQ(svc().translations.textFor("srv-2", "en"), std::optional<QString>("early"));
    // The origin turns out to be in the same conversation: kept.
    svc()._onMessage(withServerId(message("m2", "u9"), "srv-2"));
    EXPECT_EQ(svc().translations.textFor("srv-2", "en"), std::optional<QString>("early"));

    // An early translation whose origin later shows in another conversation is void.
    auto forged = custom("t3", "u7", translationData("srv-3", "forged"));
    svc()._onMessage(forged);
    ASSERT_TRUE(svc().translations.textFor("srv-3", "en").has_value());
    auto origin = withServerId(message("m3", "u9"), "srv-3");
    origin.groupID = "g1";
    svc()._onMessage(origin);
    EXPECT_FALSE(svc().translations.textFor("srv-3", "en").has_value());
}

TEST_F(IntakeTest, HistoryStoresTranslationsAndLeavesOutSignalsAndTranslations) {
    sarn::CallSignal invite;
    invite.op = "invite";
    invite.id = "c";
    auto origin = withServerId(message("h1", "u9"), "srv-h");
    auto t = custom("h2", "u9", translationData("srv-h", "hello"));
    auto s = custom("h3", "u9", invite.toData());
    auto plain = message("h4", "u1");
    kit::Value page = {{"messageList", kit::Value::array({origin.toJson(), t.toJson(), s.toJson(),
                                                          plain.toJson()})},
                       {"isEnd", true}};
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, asJsonText(page.dump()));
    int notified = 0;
    svc().addListener([&] { ++notified; });
    const auto got = runTask(svc().history("si_u1_u9"));
    EXPECT_EQ(ids(got), (std::vector<std::string>{"h1", "h4"}));
    EXPECT_EQ(svc().translations.textFor("srv-h", "en"), std::optional<QString>("hello"));
    EXPECT_GE(notified, 1);
    EXPECT_EQ(sarn::CallService::I().phase(), sarn::CallPhase::idle);

    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 1, R"({"code":10000,"msg":"net"})");
    EXPECT_THROW(runTask(svc().history("si_u1_u9")), kit::PlatformException);
}

// --- Conversation list and badge ---------------------------------------------------------------

std::string conversationList(int adminUnread, int aUnread, int bUnread) {
    kit::Value list = kit::Value::array();
    list.push_back({{"conversationID", "si_a"}, {"userID", "a"}, {"unreadCount", aUnread}});
    list.push_back(
        {{"conversationID", "si_admin"}, {"userID", "imAdmin"}, {"unreadCount", adminUnread}});
    list.push_back({{"conversationID", "sg_g"}, {"groupID", "g"}, {"unreadCount", bUnread}});
    return asJsonText(list.dump());
}

TEST_F(IntakeTest, ConversationListLeavesOutTheSystemAccountAndMarksItRead) {
    answer("getAllConversationList", FakeImCore::sync, 0, conversationList(3, 2, 5));
    runTask(svc().refreshConversations());
    ASSERT_EQ(svc().conversations.size(), 2u);
    EXPECT_EQ(svc().conversations[0].conversationID, "si_a");
    EXPECT_EQ(svc().conversations[1].conversationID, "sg_g");
    EXPECT_EQ(svc().totalUnread(), 7);
    FakeClock::flush();
    EXPECT_EQ(count("markConversationMessageAsRead"), 1);
    ASSERT_TRUE(runLoopUntil([&] { return count("getTotalUnreadMsgCount") >= 2; }));

    // Read: no further marking.
    answer("getAllConversationList", FakeImCore::sync, 0, conversationList(0, 2, 5));
    runTask(svc().refreshConversations());
    FakeClock::flush();
    EXPECT_EQ(count("markConversationMessageAsRead"), 1);
}

TEST_F(IntakeTest, TotalUnreadFollowsTheCoresEvents) {
    auto &im = chatcore::ChatCore::iMManager();
    ASSERT_TRUE(im.conversationManager.listener.has_value());
    int notified = 0;
    svc().addListener([&] { ++notified; });
    // A change event's conversations are applied as they come, without a reload.
    const int reloads = count("getAllConversationList");
    const auto one = [](const std::string &id, std::int64_t unread) {
        chatcore::ConversationInfo c;
        c.conversationID = id;
        c.userID = "u-" + id;
        c.unreadCount = unread;
        return c;
    };
    im.conversationManager.listener->conversationChanged({one("si_a", 1), one("sg_g", 1)});
    EXPECT_EQ(svc().totalUnread(), 2);
    im.conversationManager.listener->newConversation({one("si_n", 3)});
    im.conversationManager.listener->conversationChanged({one("si_a", 2)});
    EXPECT_EQ(svc().totalUnread(), 6);
    EXPECT_EQ(svc().conversations.size(), 3u);
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(count("getAllConversationList"), reloads);
    answer("getAllConversationList", FakeImCore::sync, 0, conversationList(0, 4, 1));
    runTask(svc().refreshConversations());
    EXPECT_EQ(svc().totalUnread(), 5);

    // A failing reload keeps the list.
    answer("getAllConversationList", FakeImCore::sync, 1, R"({"code":1,"msg":"x"})");
    runTask(svc().refreshConversations());
    EXPECT_EQ(svc().totalUnread(), 5);

    // The core's total is handed back to it as the badge.
    const int badges = count("setAppBadge");
    im.conversationManager.listener->totalUnreadMessageCountChanged(9);
    ASSERT_TRUE(runLoopUntil([&] { return count("setAppBadge") == badges + 1; }));
    const std::string args = requests().back().args;
    EXPECT_NE(args.find("9"), std::string::npos);

    const auto ticks = svc().groupsTick.value();
    chatcore::GroupInfo g;
    g.groupID = "g";
    chatcore::ChatCore::iMManager().groupManager.listener->groupInfoChanged(g);
    EXPECT_EQ(svc().groupsTick.value(), ticks + 1);
}

// Every unread change syncs the badge: its line is for the developer, not for the terminal of
// an optimised build.
TEST_F(IntakeTest, TheBadgeTotalIsADevelopmentLine) {
    static std::vector<std::pair<std::string, QString>> seen;
    seen.clear();
    const QtMessageHandler outer =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &ctx, const QString &msg) {
            seen.emplace_back(ctx.category ? ctx.category : "", msg);
        });
    answer("getTotalUnreadMsgCount", FakeImCore::sync, 0, "3");
    answer("setAppBadge", FakeImCore::sync, 0, "null");
    runTask(svc().syncBadgeFromTotal());
    runTask(svc().syncBadgeFromTotal());
    qInstallMessageHandler(outer);
    std::vector<std::string> badgeLines;
    for (const auto &[category, text] : seen)
        if (text.startsWith("badge: total=")) badgeLines.push_back(category);
#ifdef NDEBUG
    EXPECT_EQ(badgeLines, std::vector<std::string>{});
#else
    // The sign-in may sync the badge once more meanwhile.
    EXPECT_GE(badgeLines.size(), 2u);
    EXPECT_EQ(std::count(badgeLines.begin(), badgeLines.end(), "sarn.badge"),
              std::ptrdiff_t(badgeLines.size()));
#endif
}

// A server that keeps refusing the badge is reported once per run of failures, not once per
// unread change.
TEST_F(IntakeTest, ABadgeSyncThatKeepsFailingIsReportedOnce) {
    static int failures = 0;
    failures = 0;
    const QtMessageHandler outer =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            if (msg.startsWith("badge server sync failed:")) ++failures;
        });
    answer("setAppBadge", FakeImCore::sync, 1, R"({"code":1,"msg":"x"})");
    for (int i = 0; i < 3; ++i)
        runTask(svc()._syncBadge(3));
    const int firstRun = failures;
    answer("setAppBadge", FakeImCore::sync, 0, "null");
    runTask(svc()._syncBadge(3));
    answer("setAppBadge", FakeImCore::sync, 1, R"({"code":1,"msg":"x"})");
    runTask(svc()._syncBadge(3));
    runTask(svc()._syncBadge(3));
    qInstallMessageHandler(outer);
    EXPECT_EQ(firstRun, 1);
    EXPECT_EQ(failures, 2) << "a new run of failures after a success is reported again";
}

TEST_F(IntakeTest, BadgeQueryRetriesFiveTimesTwoSecondsApartAndStopsAtSignOut) {
    answer("getTotalUnreadMsgCount", FakeImCore::sync, 1, R"({"code":1,"msg":"x"})");
    FakeClock::flush();
    const int before = count("getTotalUnreadMsgCount");
    kit::SharedFuture<> sync(svc().syncBadgeFromTotal());
    FakeClock::flush();
    EXPECT_EQ(count("getTotalUnreadMsgCount"), before + 1);
    for (int i = 2; i <= 5; ++i) {
        clock.advance(1'999);
        EXPECT_EQ(count("getTotalUnreadMsgCount"), before + i - 1);
        clock.advance(1);
        EXPECT_EQ(count("getTotalUnreadMsgCount"), before + i);
    }
    clock.advance(10'000);
    EXPECT_TRUE(sync.isCompleted());
    EXPECT_EQ(count("getTotalUnreadMsgCount"), before + 5);

    // Signed out during the wait: no further query.
    kit::SharedFuture<> again(svc().syncBadgeFromTotal());
    FakeClock::flush();
    svc().userID.reset();
    clock.advance(10'000);
    EXPECT_TRUE(again.isCompleted());
    EXPECT_EQ(count("getTotalUnreadMsgCount"), before + 6);
}

TEST_F(IntakeTest, ChimeOnlyForOtherUsersOrdinaryMessagesInTheForeground) {
    // The chime itself plays through the audio layer; here only its gate is checked through
    // the foreground question, which is asked only when the other conditions hold.
    int asked = 0;
    svc().inForeground = [&] {
        ++asked;
        return false;
    };
    svc()._onMessage(message("n1", "u1"));       // own
    svc()._onMessage(message("n2", "u9", 1501)); // system notice
    EXPECT_EQ(asked, 0);
    svc()._onMessage(message("n3", "u9"));
    svc()._onMessage(message("n4", "imAdmin"));
    EXPECT_EQ(asked, 2);
}

} // namespace
