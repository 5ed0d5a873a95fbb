// Every IM method of the app's IM API layer, through the real bridge and the stand-in IM core
// library, against a local server: each reply decodes into its record, and what a call changes
// is seen by the next one.

#include "app/desktop/desktop_binding.h"
#include "app/desktop/imcore_ffi.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/binding.h"
#include "tests/localstack/stack/stack_fixture.h"

#include <QImage>

#include <functional>
#include <set>
#include <string>

using chatcore::IMManager;
using chatcore::Message;
using testing_support::runTask;

namespace {

// Users of the seeded data. The client under test signs in as the first; the others take part as
// receivers or act directly through the server.
constexpr char kMe[] = "10001";
constexpr char kLiNa[] = "10002";
constexpr char kWangFang[] = "10003";

// What the core reported through the listeners while the table ran.
struct Events {
    std::vector<Message> received;
    std::vector<std::string> revoked;
    std::vector<std::string> readByPeer;
    std::vector<std::int64_t> totals;
    std::vector<std::string> groupsAdded;
    int connected = 0;
};

// Builds the whole client side anew for each test, over a core library and singletons that belong
// to the process.
class ImApiTableTest : public stack_test::StackTest {
protected:
    void SetUp() override {
        StackTest::SetUp();
        // Names the core library to load, and so is set before the binding is brought up. The
        // final 1 replaces a value already in the environment.
        setenv("SARN_IMCORE_LIB", SARN_STACK_IMCORE, 1);
        // Order matters: old bridge and binding are dropped, the binding is set up again, then the
        // chat core is reset on top of it. The manager's address is taken last, so that it belongs
        // to the fresh core.
        sarn::ImCoreBridge::resetForTest();
        kit::Binding::resetForTest();
        sarn::SarnDesktopBinding::ensureInitialized();
        chatcore::ChatCore::resetForTest();
        im = &chatcore::ChatCore::iMManager();
    }
    void TearDown() override {
        // The library lives on in the process; it is left signed out for the next test.
        try {
            // Sign-out needs the bridge and so comes before the resets. It may throw when the test
            // has already signed out, as the long test below does, and that must not fail the
            // test.
            runTask(im->logout());
        } catch (const std::exception &) {
        }
        chatcore::ChatCore::resetForTest();
        kit::Binding::resetForTest();
        sarn::ImCoreBridge::resetForTest();
        unsetenv("SARN_IMCORE_LIB");
    }

    // Runs the event loop until `done` holds (events cross from the core's thread).
    static bool waitFor(const std::function<bool()> &done, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // Another user acts through the server, as a second client would.
    Message sendAs(const char *from, const char *to, const std::string &text) {
        // Sending only stores the message and lists who should hear of it; deliver is what hands
        // the pushes to connected clients. Without it the client under test would get no event.
        std::vector<localstack::Push> pushes;
        // The counter gives each message its own id, ext_1, ext_2 and so on, as a reused id could
        // be refused.
        const localstack::Json m = {{"clientMsgID", "ext_" + std::to_string(++_ext)},
                                    {"contentType", 101},
                                    {"textElem", {{"content", text}}}};
        const auto stored = server->im().send(from, m, to, {}, pushes);
        server->gateway().deliver(pushes);
        // The server and the client layer use different JSON types, so the record crosses over as
        // text.
        return Message::fromJson(kit::Value::parse(stored.dump()));
    }

    // Not owned; it points into the chat core and is good until the next reset.
    IMManager *im = nullptr;
    Events events;

private:
    int _ext = 0;
};

// Gives an empty string for a message without a text part, so a comparison fails cleanly instead
// of reading an absent value.
std::string textOf(const Message &m) {
    return m.textElem ? m.textElem->content.value_or("") : std::string();
}

// The 8 by 6 size is known on purpose: the image step expects width 8 in the message that comes
// back.
QString writePng(const QString &path) {
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    img.save(path);
    return path;
}

} // namespace

// One long test in place of many small ones, because each step builds on the state left by those
// before it: the sign-in, the messages sent, the groups made. Moving, adding or removing a step
// can change the counts that later steps expect.
TEST_F(ImApiTableTest, EveryMethodAnswersInItsRecordAndItsChangeIsSeenByTheNextCall) {
    std::set<std::string> covered;
    const std::string single = std::string("si_") + kMe + "_" + kLiNa;
    // The first text message as the server stored it. The sending step sets it; quoting,
    // forwarding, reverse paging and revoking all dereference it and so must come later.
    std::optional<Message> first;
    // groupID is the group made by the createGroup step, demoGroup the seeded one found in the
    // conversation list. Both are empty until those steps have run.
    std::string groupID, demoGroup;

    // The names serve the count at the end and the failure trace; they are not checked against
    // what run really calls, so the two have to be kept in step by hand.
    struct Step {
        std::vector<const char *> methods;
        std::function<void()> run;
    };
    // The lambdas hold references to the locals above and to the fixture, and run later in list
    // order. Before initSDK the status is already 1, the same value that the last step expects
    // after signing out.
    const std::vector<Step> steps = {
        {{"getLoginStatus"},
         [&] { EXPECT_EQ(runTask(im->getLoginStatus()), std::optional<std::int64_t>(1)); }},
        {{"initSDK"},
         [&] {
             chatcore::OnConnectListener l;
             l.onConnectSuccess = [&] { ++events.connected; };
             const std::string base = server->baseUrl().toStdString();
             const std::string ws = "ws" + base.substr(4);
             EXPECT_EQ(runTask(im->initSDK(base, dir.path().toStdString(), l, "", ws)),
                       kit::Value(true));
         }},
        {{"setAdvancedMsgListener", "setConversationListener", "setGroupListener"},
         [&] {
             // All three listeners are in place before the login step, so events that come with
             // the first connection are not lost.
             chatcore::OnAdvancedMsgListener msg;
             msg.onRecvNewMessage = [&](const Message &m) { events.received.push_back(m); };
             msg.onNewRecvMessageRevoked = [&](const chatcore::RevokedInfo &r) {
                 events.revoked.push_back(r.clientMsgID.value_or(""));
             };
             // One event carries several receipts and each receipt several message ids; a receipt
             // without a list counts as empty.
             msg.onRecvC2CReadReceipt = [&](const std::vector<chatcore::ReadReceiptInfo> &list) {
                 for (const auto &r : list)
                     for (const auto &id : r.msgIDList.value_or(std::vector<std::string>{}))
                         events.readByPeer.push_back(id);
             };
             runTask(im->messageManager.setAdvancedMsgListener(msg));
             chatcore::OnConversationListener conv;
             conv.onTotalUnreadMessageCountChanged = [&](std::int64_t t) {
                 events.totals.push_back(t);
             };
             runTask(im->conversationManager.setConversationListener(conv));
             chatcore::OnGroupListener group;
             group.onJoinedGroupAdded = [&](const chatcore::GroupInfo &g) {
                 events.groupsAdded.push_back(g.groupID);
             };
             runTask(im->groupManager.setGroupListener(group));
         }},
        {{"login", "getSelfUserInfo"},
         [&] {
             // Gives an empty record. Had login fallen back on it, the checks of user id and
             // nickname below would fail, so they also show that the real record was fetched.
             auto fallback = []() -> kit::Task<chatcore::UserInfo> {
                 co_return chatcore::UserInfo{};
             };
             const auto me = runTask(im->login(kMe, tokenOf(kMe).toStdString(), fallback));
             EXPECT_EQ(me.userID, std::optional<std::string>(kMe));
             EXPECT_EQ(me.nickname, std::optional<std::string>("张伟"));
             EXPECT_TRUE(waitFor([&] { return events.connected == 1; }));
             // Signed in is 3, against the 1 seen at the start.
             EXPECT_EQ(runTask(im->getLoginStatus()), std::optional<std::int64_t>(3));
         }},
        {{"setSelfInfo"},
         [&] {
             runTask(im->userManager.setSelfInfo("张伟 (研发)", std::nullopt, std::nullopt));
             // Reads the record back through another call rather than trusting that the first one
             // returned. The new nickname stays for the rest of the table.
             EXPECT_EQ(runTask(im->userManager.getSelfUserInfo()).nickname,
                       std::optional<std::string>("张伟 (研发)"));
         }},
        {{"getUsersInfo"},
         [&] {
             const auto users = runTask(im->userManager.getUsersInfo({kLiNa, "10004", "nobody"}));
             ASSERT_EQ(users.size(), 2u) << "unknown ids are left out";
             EXPECT_EQ(users[0].nickname, std::optional<std::string>("李娜"));
             EXPECT_EQ(users[1].nickname, std::optional<std::string>("Anna de Vries"));
         }},
        {{"networkStatusChanged"}, [&] { runTask(im->networkStatusChanged()); }},
        {{"getConversationIDBySessionType"},
         [&] {
             // Session type 1 is a one-to-one conversation; the id is worked out from the two
             // users, here si_10001_10002.
             EXPECT_EQ(runTask(im->conversationManager.getConversationIDBySessionType(kLiNa, 1)),
                       single);
         }},
        {{"getAllConversationList"},
         [&] {
             const auto list = runTask(im->conversationManager.getAllConversationList());
             std::set<std::string> ids;
             for (const auto &c : list) {
                 ids.insert(c.conversationID);
                 // Type 3 is a group conversation. Its group id is kept for the getGroupsInfo
                 // step, which would otherwise have nothing to ask for.
                 if (c.conversationType == 3) demoGroup = c.groupID.value_or("");
             }
             EXPECT_TRUE(ids.count(single)) << "the seeded history";
             EXPECT_FALSE(demoGroup.empty()) << "the seeded group";
         }},
        {{"getOneConversation"},
         [&] {
             // Takes the other user's id, not a conversation id; the record shows that user's
             // nickname as the conversation's name.
             const auto c = runTask(im->conversationManager.getOneConversation(kWangFang));
             EXPECT_EQ(c.conversationID, std::string("si_") + kMe + "_" + kWangFang);
             EXPECT_EQ(c.showName, std::optional<std::string>("王芳"));
             EXPECT_EQ(c.unreadCount, 0);
         }},
        {{"createTextMessage", "sendMessage", "getAdvancedHistoryMessageList"},
         [&] {
             auto m = runTask(im->messageManager.createTextMessage("你好，李娜"));
             // A message that was only created has status 1; once sent it has 2. The client's id
             // stays the same through both, and the server's id is there after sending.
             EXPECT_EQ(m.status, std::optional<std::int64_t>(1));
             const auto sent =
                 runTask(im->messageManager.sendMessage(m, {}, kLiNa, std::nullopt, std::nullopt));
             EXPECT_EQ(sent.clientMsgID, m.clientMsgID);
             EXPECT_FALSE(sent.serverMsgID.value_or("").empty());
             EXPECT_EQ(sent.status, std::optional<std::int64_t>(2));
             const auto page = runTask(
                 im->messageManager.getAdvancedHistoryMessageList(single, std::nullopt, 20));
             // Stops the step before back() is called on a missing or empty list.
             ASSERT_TRUE(page.messageList && !page.messageList->empty());
             EXPECT_EQ(page.messageList->back().clientMsgID, m.clientMsgID) << "newest last";
             EXPECT_EQ(textOf(page.messageList->back()), "你好，李娜");
             // Keeps the record from the history rather than the one created locally, so later
             // steps work with what the server holds.
             first = page.messageList->back();
         }},
        {{"createCustomMessage", "createLocationMessage", "createQuoteMessage",
          "createMergerMessage", "createForwardMessage"},
         [&] {
             std::vector<Message> made;
             made.push_back(runTask(im->messageManager.createCustomMessage(R"({"k":1})")));
             made.push_back(
                 runTask(im->messageManager.createLocationMessage(13.75, 100.5, "Bangkok")));
             made.push_back(runTask(im->messageManager.createQuoteMessage("对", *first)));
             made.push_back(
                 runTask(im->messageManager.createMergerMessage({*first}, "记录", {"a: b"})));
             made.push_back(runTask(im->messageManager.createForwardMessage(*first)));
             // Each send is finished before the next begins, so the history has them in the order
             // of made and the page below can be read by index.
             for (const auto &m : made)
                 runTask(im->messageManager.sendMessage(m, {}, kLiNa, std::nullopt, std::nullopt));
             // A page of five holds exactly these five messages, newest last, so got[0] is the
             // custom one and got[4] the forward.
             const auto page =
                 runTask(im->messageManager.getAdvancedHistoryMessageList(single, std::nullopt, 5));
             ASSERT_EQ(page.messageList->size(), 5u);
             const auto &got = *page.messageList;
             EXPECT_EQ(got[0].customElem->data, std::optional<std::string>(R"({"k":1})"));
             EXPECT_EQ(got[1].locationElem->description, std::optional<std::string>("Bangkok"));
             EXPECT_EQ(got[2].quoteElem->quoteMessage->clientMsgID, first->clientMsgID);
             EXPECT_EQ(got[3].mergeElem->multiMessage->size(), 1u);
             EXPECT_EQ(textOf(got[4]), textOf(*first));
             EXPECT_NE(got[4].clientMsgID, first->clientMsgID) << "a forward is a new message";
             // A missing flag counts as true here and so fails the check, as it should.
             EXPECT_FALSE(page.isEnd.value_or(true)) << "older history remains";
         }},
        {{"createImageMessageFromFullPath", "createVideoMessageFromFullPath",
          "createFileMessageFromFullPath", "createSoundMessageFromFullPath", "uploadFile"},
         [&] {
             const QString png = writePng(dir.filePath("p.png"));
             QFile blob(dir.filePath("a.bin"));
             ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
             // The same 3000 bytes serve as video, file and sound, so these calls must take them
             // without looking at the contents. The picture is a real PNG.
             blob.write(QByteArray(3000, 'x'));
             // Closing writes out the buffer; the core opens the file by its path and would
             // otherwise find it short.
             blob.close();
             const std::string bin = blob.fileName().toStdString();
             std::vector<Message> made;
             made.push_back(
                 runTask(im->messageManager.createImageMessageFromFullPath(png.toStdString())));
             made.push_back(runTask(im->messageManager.createVideoMessageFromFullPath(
                 bin, "mp4", 3, png.toStdString())));
             made.push_back(
                 runTask(im->messageManager.createFileMessageFromFullPath(bin, "a.bin")));
             made.push_back(runTask(im->messageManager.createSoundMessageFromFullPath(bin, 2)));
             for (const auto &m : made)
                 runTask(im->messageManager.sendMessage(m, {}, kLiNa, std::nullopt, std::nullopt));
             const auto page =
                 runTask(im->messageManager.getAdvancedHistoryMessageList(single, std::nullopt, 4));
             const auto &got = *page.messageList;
             ASSERT_EQ(got.size(), 4u);
             const std::string base = server->baseUrl().toStdString() + "/files/";
             // Five addresses from four messages, because a video brings a snapshot with it.
             const std::string urls[] = {got[0].pictureElem->sourcePicture->url.value_or(""),
                                         got[1].videoElem->videoUrl.value_or(""),
                                         got[1].videoElem->snapshotUrl.value_or(""),
                                         got[2].fileElem->sourceUrl.value_or(""),
                                         got[3].soundElem->sourceUrl.value_or("")};
             // rfind with position 0 tests the beginning of the string only: 0 means that the
             // address starts with the server's own /files/.
             for (const auto &u : urls)
                 EXPECT_EQ(u.rfind(base, 0), 0u) << u << ": an http URL on loopback";
             EXPECT_EQ(got[0].pictureElem->sourcePicture->width, std::optional<std::int64_t>(8));
             EXPECT_EQ(got[2].fileElem->fileSize, std::optional<std::int64_t>(3000));
             // Cuts the base off the file message's address and fetches the rest as a path, which
             // proves that the upload arrived whole and not just that an address was made up.
             const auto fetched =
                 http("GET", QString::fromStdString(urls[3]).mid(server->baseUrl().size()));
             EXPECT_EQ(fetched.body, QByteArray(3000, 'x'));

             const kit::Value up = runTask(im->uploadFile("u1", png.toStdString(), "p.png"));
             // The reply is a string holding JSON, so it is parsed before its url can be read.
             const kit::Value parsed = kit::Value::parse(up.get<std::string>());
             EXPECT_EQ(parsed["url"].get<std::string>().rfind(base, 0), 0u);
         }},
        {{"getAdvancedHistoryMessageListReverse"},
         [&] {
             const auto page =
                 runTask(im->messageManager.getAdvancedHistoryMessageListReverse(single, *first));
             ASSERT_TRUE(page.messageList && !page.messageList->empty());
             EXPECT_NE(page.messageList->front().clientMsgID, first->clientMsgID)
                 << "only newer than the start";
             // Five made messages and four with files; the start message itself is not on the
             // page. A further send in an earlier step would change this number.
             EXPECT_EQ(page.messageList->size(), 9u) << "the nine sent after it";
         }},
        {{"searchLocalMessages"},
         [&] {
             // Limited to type 101, which leaves the text "你好，李娜" and its forward. The quote and
             // the merged record also carry that text inside but are other types.
             const auto r =
                 runTask(im->messageManager.searchLocalMessages(single, {"李娜"}, {101}));
             EXPECT_EQ(r.totalCount, std::optional<std::int64_t>(2)) << "the text and its forward";
         }},
        {{"revokeMessage"},
         [&] {
             runTask(im->messageManager.revokeMessage(single, *first->clientMsgID));
             // The revocation comes back to the one who revoked as an event too, and only after
             // the event loop has run.
             EXPECT_TRUE(waitFor([&] { return !events.revoked.empty(); }));
             EXPECT_EQ(events.revoked.front(), *first->clientMsgID);
             const auto page = runTask(
                 im->messageManager.getAdvancedHistoryMessageList(single, std::nullopt, 20));
             for (const auto &m : *page.messageList) {
                 if (m.clientMsgID == first->clientMsgID) {
                     // A revoked message keeps its place and id in the history; its content type
                     // changes to 2101.
                     EXPECT_EQ(m.contentType, 2101);
                 }
             }
             // Only the forward is left. It is a message of its own with its own copy of the text,
             // so revoking the source does not touch it.
             const auto r = runTask(im->messageManager.searchLocalMessages(single, {"李娜"}, {}));
             EXPECT_EQ(r.totalCount, std::optional<std::int64_t>(1)) << "revoked text is gone";
         }},
        {{"deleteMessageFromLocalStorage", "deleteMessageFromLocalAndSvr"},
         [&] {
             auto before =
                 runTask(im->messageManager.getAdvancedHistoryMessageList(single, std::nullopt, 2));
             // A reference into before, which must stay alive as long as the ids are used.
             const auto &two = *before.messageList;
             runTask(im->messageManager.deleteMessageFromLocalStorage(single, *two[0].clientMsgID));
             runTask(im->messageManager.deleteMessageFromLocalAndSvr(single, *two[1].clientMsgID));
             // Asks for 50 where two were asked for above, so the deleted messages would show if
             // they had merely moved along the list.
             auto after = runTask(
                 im->messageManager.getAdvancedHistoryMessageList(single, std::nullopt, 50));
             for (const auto &m : *after.messageList) {
                 EXPECT_NE(m.clientMsgID, two[0].clientMsgID);
                 EXPECT_NE(m.clientMsgID, two[1].clientMsgID);
             }
         }},
        {{"getTotalUnreadMsgCount", "markConversationMessageAsRead"},
         [&] {
             // The seed may hold unread messages, so the step compares with this value and not
             // with zero.
             const auto base = runTask(im->conversationManager.getTotalUnreadMsgCount());
             const Message fromLiNa = sendAs(kLiNa, kMe, "收到请回复");
             EXPECT_TRUE(waitFor([&] { return !events.received.empty(); }));
             EXPECT_EQ(events.received.back().clientMsgID, fromLiNa.clientMsgID);
             // Exactly one more, for the one message just received.
             EXPECT_EQ(
                 runTask(im->conversationManager.getTotalUnreadMsgCount()).get<std::int64_t>(),
                 base.get<std::int64_t>() + 1);
             EXPECT_TRUE(waitFor([&] { return !events.totals.empty(); }));
             runTask(im->conversationManager.markConversationMessageAsRead(single));
             // Marking this conversation brings the total back to where it began, since it had
             // nothing unread before this step.
             EXPECT_EQ(runTask(im->conversationManager.getTotalUnreadMsgCount()), base);
             const auto page =
                 runTask(im->messageManager.getAdvancedHistoryMessageList(single, std::nullopt, 1));
             EXPECT_EQ(page.messageList->back().isRead, std::optional<bool>(true));
         }},
        {{"setConversation"},
         [&] {
             chatcore::ConversationReq req;
             req.isPinned = true;
             // Pins through the general request and then unpins through the short call, so the
             // later one must win: isPinned ends as false. Ending on true would not show that the
             // second call did anything.
             runTask(im->conversationManager.setConversation(single, req));
             runTask(im->conversationManager.pinConversation(single, false));
             runTask(im->conversationManager.setConversationRecvMessageOpt(single, 2));
             const auto c = runTask(im->conversationManager.getOneConversation(kLiNa));
             EXPECT_EQ(c.isPinned, std::optional<bool>(false));
             EXPECT_EQ(c.recvMsgOpt, std::optional<std::int64_t>(2));
         }},
        {{"hideConversation"},
         [&] {
             const std::string other = std::string("si_") + kMe + "_" + kWangFang;
             runTask(im->conversationManager.hideConversation(other));
             // Hidden means left out of the list.
             for (const auto &c : runTask(im->conversationManager.getAllConversationList()))
                 EXPECT_NE(c.conversationID, other);
         }},
        {{"clearConversationAndDeleteAllMsg"},
         [&] {
             runTask(im->conversationManager.clearConversationAndDeleteAllMsg(single));
             const auto page = runTask(
                 im->messageManager.getAdvancedHistoryMessageList(single, std::nullopt, 20));
             EXPECT_TRUE(page.messageList->empty());
             // A missing flag counts as false here and fails, the reverse of the earlier paging
             // check where the end was not wanted.
             EXPECT_TRUE(page.isEnd.value_or(false));
         }},
        {{"getJoinedGroupList", "getGroupsInfo"},
         [&] {
             const auto groups = runTask(im->groupManager.getJoinedGroupList());
             // One group exists now, the seeded one. This step has to stay ahead of createGroup,
             // which adds a second.
             ASSERT_EQ(groups.size(), 1u);
             EXPECT_EQ(groups[0].groupName, std::optional<std::string>("演示项目组"));
             const auto info = runTask(im->groupManager.getGroupsInfo({demoGroup}));
             EXPECT_EQ(info.at(0).memberCount, std::optional<std::int64_t>(4));
         }},
        {{"createGroup", "getGroupMemberList"},
         [&] {
             chatcore::GroupInfo g;
             g.groupName = "周报小组";
             g.groupType = 2;
             // Two users are invited and the creator joins as owner, so the list below has three
             // members, the owner first with role level 100.
             const auto made = runTask(im->groupManager.createGroup(g, {kLiNa, kWangFang}));
             groupID = made.groupID;
             EXPECT_FALSE(groupID.empty());
             EXPECT_TRUE(waitFor([&] { return !events.groupsAdded.empty(); }));
             const auto members = runTask(im->groupManager.getGroupMemberList(groupID));
             ASSERT_EQ(members.size(), 3u);
             EXPECT_EQ(members[0].userID, std::optional<std::string>(kMe));
             EXPECT_EQ(members[0].roleLevel, std::optional<std::int64_t>(100)) << "the owner";
         }},
        {{"setGroupInfo"},
         [&] {
             chatcore::GroupInfo change;
             // Carries just the id and the one field to be changed.
             change.groupID = groupID;
             change.notification = "周五前交周报";
             runTask(im->groupManager.setGroupInfo(change));
             EXPECT_EQ(runTask(im->groupManager.getGroupsInfo({groupID})).at(0).notification,
                       std::optional<std::string>("周五前交周报"));
         }},
        {{"inviteUserToGroup"},
         [&] {
             runTask(im->groupManager.inviteUserToGroup(groupID, {"10005"}));
             // Three from the creation and the one invited now.
             EXPECT_EQ(runTask(im->groupManager.getGroupMemberList(groupID)).size(), 4u);
         }},
        {{"getGroupMembersInfo"},
         [&] {
             // Asks for the owner second and finds the owner's record first, so the reply does not
             // follow the order of the request.
             const auto mine =
                 runTask(im->groupManager.getGroupMembersInfo(groupID, {"10005", kMe, "nobody"}));
             ASSERT_EQ(mine.size(), 2u) << "a user outside the group has no record";
             EXPECT_EQ(mine[0].userID, std::optional<std::string>(kMe));
             EXPECT_EQ(mine[0].roleLevel, std::optional<std::int64_t>(100));
             EXPECT_EQ(mine[1].userID, std::optional<std::string>("10005"));
         }},
        {{"quitGroup"},
         [&] {
             std::vector<localstack::Push> pushes;
             // Another user creates this group, so the client under test is an ordinary member who
             // leaves and not the owner, who dismisses a group in the next step.
             const auto other = server->im().createGroup(
                 kLiNa, localstack::Json{{"groupName", "临时"}}, {kMe}, pushes);
             server->gateway().deliver(pushes);
             const std::string gid = other["groupID"].get<std::string>();
             runTask(im->groupManager.quitGroup(gid));
             for (const auto &g : runTask(im->groupManager.getJoinedGroupList()))
                 EXPECT_NE(g.groupID, gid);
         }},
        {{"dismissGroup"},
         [&] {
             // Allowed because the signed-in user made this group.
             runTask(im->groupManager.dismissGroup(groupID));
             for (const auto &g : runTask(im->groupManager.getJoinedGroupList()))
                 EXPECT_NE(g.groupID, groupID);
         }},
        {{"getBlacklist", "addBlacklist", "removeBlacklist"},
         [&] {
             // Begins and ends with an empty list, so the step leaves nothing behind.
             EXPECT_TRUE(runTask(im->friendshipManager.getBlacklist()).empty());
             runTask(im->friendshipManager.addBlacklist(kWangFang));
             const auto list = runTask(im->friendshipManager.getBlacklist());
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].userID, std::optional<std::string>(kWangFang));
             runTask(im->friendshipManager.removeBlacklist(kWangFang));
             EXPECT_TRUE(runTask(im->friendshipManager.getBlacklist()).empty());
         }},
        {{"setAppBadge"}, [&] { runTask(im->messageManager.setAppBadge(3)); }},
        {{"logout"},
         [&] {
             // Must be the last step, since every call after it is refused, as the throw below
             // shows.
             runTask(im->logout());
             EXPECT_EQ(runTask(im->getLoginStatus()), std::optional<std::int64_t>(1));
             EXPECT_THROW(runTask(im->groupManager.getJoinedGroupList()), std::exception)
                 << "nothing answers for a signed-out client";
         }},
    };
    for (const auto &step : steps) {
        // Names a failing step by its first method.
        SCOPED_TRACE(step.methods.front());
        step.run();
        for (const char *m : step.methods)
            covered.insert(m);
        // An ASSERT inside a step only leaves that step's lambda, so the loop has to ask for fatal
        // failures itself. Going on would let later steps use values that were not set, such as an
        // empty first.
        if (HasFatalFailure()) return;
    }
    // A set, so a name listed in two steps counts once. Whoever adds a method adds its name to a
    // step and raises this number.
    EXPECT_EQ(covered.size(), 50u) << "every method the IM API layer sends to the core";
}
