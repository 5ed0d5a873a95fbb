/*
 * Runs the IM client's calls against a scripted core and checks both directions: the request text
 * that goes out and the value or error made from the reply. A test scripts replies in `fake`,
 * drives the call's task with `run`, then reads back the recorded requests. One large table covers
 * the plain calls; each row turns its decoded value into text, so calls with different return
 * types share a loop. The later tests take up login, error replies, partly readable lists, null
 * replies and logging. The fake keeps its requests until it is reset, so the looping tests reset
 * it for each row.
 */
#include "tests/app/imapi/im_api_fixture.h"

#include "kit/errors.h"

#include <functional>
#include <set>

using chatcore::IMManager;
using chatcore::Message;
using imapi_test::asJsonText;
using imapi_test::ImApiTest;
using imapi_test::kOpId;

namespace {

// Awaits a call and gives a short text of what it decoded.
template <class T, class F> kit::Task<std::string> summarize(kit::Task<T> task, F describe) {
    // Both parameters are taken by value, so the task and the describer live in this coroutine's
    // frame and outlast the table lambda that passed them in.
    T value = co_await std::move(task);
    co_return describe(value);
}

// Used where a call hands back the reply undecoded. The dump is JSON text, so a null reply reads
// "null" and an object keeps its braces and quotes.
std::string raw(const kit::Value &v) { return v.dump(); }
// Missing fields get visible marks: a message with only the id h1 reads "h1/0", and one without an
// id starts with "-".
std::string msgId(const Message &m) {
    return m.clientMsgID.value_or("-") + "/" + std::to_string(m.contentType.value_or(0));
}
// The count comes first and each entry ends with a comma, so two conversations read "2:c1=1,c2=0,"
// and an empty list reads "0:".
template <class R, class F> std::string ids(const std::vector<R> &list, F id) {
    std::string out = std::to_string(list.size()) + ":";
    for (const auto &r : list)
        out += id(r) + ",";
    return out;
}

// Only three fields are set. The rest stay empty on purpose, since the expected requests show what
// becomes of empty fields on the way out.
Message sample(const char *id) {
    Message m;
    m.clientMsgID = id;
    m.contentType = 101;
    m.textElem = chatcore::TextElem{std::string("hi")};
    return m;
}

// Records travel as a JSON string whose content is JSON again, and asJsonText does that wrapping.
// A bare object is refused, as the "record not as text" row further down shows.
const std::string kMsgReply = asJsonText(R"({"clientMsgID":"m1","contentType":101})");
const std::string kConvReply = asJsonText(R"({"conversationID":"si_a_b","unreadCount":4})");
const std::string kGroupReply = asJsonText(R"({"groupID":"g1","groupName":"G"})");

// One row of the table. `method` serves both as the key under which the reply is scripted and as
// the name the request must carry, and it may occur in more than one row.
struct Case {
    const char *method;
    // Held as a function so that nothing is sent while the table is built; the loop first scripts
    // the reply and only then starts the call.
    std::function<kit::Task<std::string>(IMManager &)> call;
    // The library's answer.
    std::string payload;
    // The request as the library received it, "OP" standing for the operation id.
    std::string request;
    // What the summary must say about the decoded reply, in the format of the helpers above.
    std::string result;
};

std::vector<Case> cases() {
    using S = std::string;
    // Two fields are set and the others left empty; the sendMessage row expects just these two in
    // offlinePushInfo.
    chatcore::OfflinePushInfo push;
    push.title = "T";
    push.iOSBadgeCount = true;
    // No groupID is given, yet createGroup is expected to send it as an empty text, while the
    // optional fields that are not set are absent.
    chatcore::GroupInfo newGroup;
    newGroup.groupName = "Team";
    newGroup.groupType = 2;
    // Holds the id and the one changed field, so setGroupInfo must send nothing else about the
    // group.
    chatcore::GroupInfo rename;
    rename.groupID = "g1";
    rename.groupName = "New";
    // Requests are compared as text, so the order of keys counts: networkStatusChanged puts
    // ManagerName before operationID, and the other rows with both have them the other way round.
    // The three listener rows carry no operation id at all.
    return {
        {"initSDK",
         [](IMManager &im) {
             // The development level, named: the build's own level differs between build types.
             return summarize(im.initSDK("https://api", "/d/", {}, "/d/", "wss://ws",
                                         IMManager::Logging::forBuild(false)),
                              raw);
         },
         "true",
         R"({"platformID":3,"apiAddr":"https://api","wsAddr":"wss://ws","dataDir":"/d/","logLevel":6,"isCompression":false,"isNeedEncryption":false,"isLogStandardOutput":true,"logFilePath":"/d/","systemType":"desktop","operationID":"OP","ManagerName":"imManager"})",
         "true"},
        {"logout", [](IMManager &im) { return summarize(im.logout(), raw); }, "null",
         R"({"operationID":"OP","ManagerName":"imManager"})", "null"},
        {"getLoginStatus",
         [](IMManager &im) {
             // The status may be absent, and "none" keeps that apart from a status of 0.
             return summarize(im.getLoginStatus(), [](const std::optional<std::int64_t> &s) {
                 return s ? std::to_string(*s) : S("none");
             });
         },
         "3", R"({"operationID":"OP","ManagerName":"imManager"})", "3"},
        {"uploadFile",
         [](IMManager &im) { return summarize(im.uploadFile("f1", "/t/a.png", "a.png"), raw); },
         R"({"url":"https://x/a.png"})",
         R"({"id":"f1","filePath":"/t/a.png","name":"a.png","contentType":"image/png","operationID":"OP","ManagerName":"imManager"})",
         R"({"url":"https://x/a.png"})"},
        {"networkStatusChanged",
         [](IMManager &im) { return summarize(im.networkStatusChanged(), raw); }, "null",
         R"({"ManagerName":"imManager","operationID":"OP"})", "null"},

        {"createTextMessage",
         [](IMManager &im) { return summarize(im.messageManager.createTextMessage("hé"), msgId); },
         kMsgReply, R"({"text":"hé","operationID":"OP","ManagerName":"messageManager"})", "m1/101"},
        {"createCustomMessage",
         [](IMManager &im) {
             // The custom data is itself JSON but is sent as plain text, so its quotes are escaped
             // in the request and it does not become a nested map. The extension and description
             // are not passed and go as empty texts.
             return summarize(im.messageManager.createCustomMessage(R"({"t":"x"})"), msgId);
         },
         kMsgReply,
         R"({"data":"{\"t\":\"x\"}","extension":"","description":"","operationID":"OP","ManagerName":"messageManager"})",
         "m1/101"},
        {"createImageMessageFromFullPath",
         [](IMManager &im) {
             return summarize(im.messageManager.createImageMessageFromFullPath("/p.jpg"), msgId);
         },
         kMsgReply, R"({"imagePath":"/p.jpg","operationID":"OP","ManagerName":"messageManager"})",
         "m1/101"},
        {"createVideoMessageFromFullPath",
         [](IMManager &im) {
             // Three of the four arguments are strings, so swapping two of them would still
             // compile; the exact request text is what would show it.
             return summarize(im.messageManager.createVideoMessageFromFullPath(
                                  "/v.mp4", "video/mp4", 12, "/v.jpg"),
                              msgId);
         },
         kMsgReply,
         R"({"videoPath":"/v.mp4","videoType":"video/mp4","duration":12,"snapshotPath":"/v.jpg","operationID":"OP","ManagerName":"messageManager"})",
         "m1/101"},
        {"createFileMessageFromFullPath",
         [](IMManager &im) {
             return summarize(im.messageManager.createFileMessageFromFullPath("/f.pdf", "f.pdf"),
                              msgId);
         },
         kMsgReply,
         R"({"filePath":"/f.pdf","fileName":"f.pdf","operationID":"OP","ManagerName":"messageManager"})",
         "m1/101"},
        {"createSoundMessageFromFullPath",
         [](IMManager &im) {
             return summarize(im.messageManager.createSoundMessageFromFullPath("/s.m4a", 7), msgId);
         },
         kMsgReply,
         R"({"soundPath":"/s.m4a","duration":7,"operationID":"OP","ManagerName":"messageManager"})",
         "m1/101"},
        {"createLocationMessage",
         [](IMManager &im) {
             // Latitude and longitude have the same type, so they get different values to expose a
             // swap. Both 13.75 and 100.5 are exact in binary, which keeps their printed form
             // short and stable.
             return summarize(im.messageManager.createLocationMessage(13.75, 100.5, "BKK"), msgId);
         },
         kMsgReply,
         R"({"latitude":13.75,"longitude":100.5,"description":"BKK","operationID":"OP","ManagerName":"messageManager"})",
         "m1/101"},
        {"createQuoteMessage",
         [](IMManager &im) {
             return summarize(im.messageManager.createQuoteMessage("👍", sample("q1")), msgId);
         },
         kMsgReply,
         // The quoted message is a nested map, so its empty fields are gone.
         R"({"quoteText":"👍","quoteMessage":{"clientMsgID":"q1","contentType":101,"exMap":{},"textElem":{"content":"hi"}},"operationID":"OP","ManagerName":"messageManager"})",
         "m1/101"},
        {"createForwardMessage",
         [](IMManager &im) {
             // Dropping empty fields means dropping nulls: exMap is an empty map, not a null, and
             // therefore stays in the nested message.
             return summarize(im.messageManager.createForwardMessage(sample("f1")), msgId);
         },
         kMsgReply,
         R"({"message":{"clientMsgID":"f1","contentType":101,"exMap":{},"textElem":{"content":"hi"}},"operationID":"OP","ManagerName":"messageManager"})",
         "m1/101"},
        {"sendMessage",
         [push](IMManager &im) {
             // Neither receiver is passed here, and both then go as empty texts instead of being
             // left out. The online flag defaults to false.
             return summarize(im.messageManager.sendMessage(sample("s1"), push), msgId);
         },
         kMsgReply,
         R"({"message":{"clientMsgID":"s1","contentType":101,"exMap":{},"textElem":{"content":"hi"}},"offlinePushInfo":{"title":"T","iOSBadgeCount":true},"userID":"","groupID":"","isOnlineOnly":false,"operationID":"OP","ManagerName":"messageManager"})",
         "m1/101"},
        {"revokeMessage",
         [](IMManager &im) { return summarize(im.messageManager.revokeMessage("c", "m"), raw); },
         "null",
         R"({"conversationID":"c","clientMsgID":"m","operationID":"OP","ManagerName":"messageManager"})",
         "null"},
        {"deleteMessageFromLocalAndSvr",
         [](IMManager &im) {
             // This call, revokeMessage and deleteMessageFromLocalStorage send the same arguments,
             // so only the method name, which the loop compares separately, tells them apart.
             return summarize(im.messageManager.deleteMessageFromLocalAndSvr("c", "m"), raw);
         },
         "null",
         R"({"conversationID":"c","clientMsgID":"m","operationID":"OP","ManagerName":"messageManager"})",
         "null"},
        {"deleteMessageFromLocalStorage",
         [](IMManager &im) {
             return summarize(im.messageManager.deleteMessageFromLocalStorage("c", "m"), raw);
         },
         "null",
         R"({"conversationID":"c","clientMsgID":"m","operationID":"OP","ManagerName":"messageManager"})",
         "null"},
        {"getAdvancedHistoryMessageList",
         [](IMManager &im) {
             // A whole message is passed as the starting point, but only its id is sent, as
             // startClientMsgID.
             return summarize(
                 im.messageManager.getAdvancedHistoryMessageList("c", sample("st"), 20),
                 [](const chatcore::AdvancedMessage &a) {
                     // The end flag is appended to the id list: two messages and isEnd true read
                     // "2:h1/0,h2/0,end". A missing flag would read as "more".
                     return ids(a.messageList.value_or(std::vector<Message>{}), msgId) +
                            (a.isEnd.value_or(false) ? "end" : "more");
                 });
         },
         asJsonText(R"({"messageList":[{"clientMsgID":"h1"},{"clientMsgID":"h2"}],"isEnd":true})"),
         R"({"conversationID":"c","startClientMsgID":"st","count":20,"viewType":0,"operationID":"OP","ManagerName":"messageManager"})",
         "2:h1/0,h2/0,end"},
        {"getAdvancedHistoryMessageListReverse",
         [](IMManager &im) {
             // With no conversation and a message without an id, both keys are still sent, as
             // empty texts. The count is not passed either and defaults to 15, where the row above
             // asks for 20.
             return summarize(
                 im.messageManager.getAdvancedHistoryMessageListReverse(std::nullopt, Message{}),
                 [](const chatcore::AdvancedMessage &a) {
                     return ids(a.messageList.value_or(std::vector<Message>{}), msgId);
                 });
         },
         asJsonText(R"({"messageList":[]})"),
         R"({"conversationID":"","startClientMsgID":"","count":15,"viewType":0,"operationID":"OP","ManagerName":"messageManager"})",
         "0:"},
        {"searchLocalMessages",
         [](IMManager &im) {
             // The caller gives the conversation, the keywords and the message types; the rest of
             // the filter comes from defaults, such as page 1 with 200 results. All of it is
             // nested under "filter", with the operation id outside.
             return summarize(im.messageManager.searchLocalMessages("c", {"a", "b"}, {101, 114}),
                              [](const chatcore::SearchResult &r) {
                                  // A total of -1 stands for a missing one, which could otherwise
                                  // pass for a search with no hits.
                                  return std::to_string(r.totalCount.value_or(-1));
                              });
         },
         asJsonText(R"({"totalCount":3})"),
         R"({"filter":{"conversationID":"c","keywordList":["a","b"],"keywordListMatchType":1,"senderUserIDList":[],"messageTypeList":[101,114],"searchTimePosition":0,"searchTimePeriod":0,"pageIndex":1,"count":200},"operationID":"OP","ManagerName":"messageManager"})",
         "3"},
        {"setAppBadge",
         [](IMManager &im) { return summarize(im.messageManager.setAppBadge(5), raw); }, "null",
         R"({"count":5,"operationID":"OP","ManagerName":"messageManager"})", "null"},
        {"setAdvancedMsgListener",
         [](IMManager &im) { return summarize(im.messageManager.setAdvancedMsgListener({}), raw); },
         "null", R"({"id":"id_1765000000000000","ManagerName":"messageManager"})", "null"},

        {"getAllConversationList",
         [](IMManager &im) {
             return summarize(im.conversationManager.getAllConversationList(),
                              [](const std::vector<chatcore::ConversationInfo> &l) {
                                  // The unread count is part of the summary so that a record read
                                  // with the right id but a lost count would fail.
                                  return ids(l, [](const chatcore::ConversationInfo &c) {
                                      return c.conversationID + "=" + std::to_string(c.unreadCount);
                                  });
                              });
         },
         asJsonText(
             R"([{"conversationID":"c1","unreadCount":1},{"conversationID":"c2","unreadCount":0}])"),
         R"({"operationID":"OP","ManagerName":"conversationManager"})", "2:c1=1,c2=0,"},
        {"getOneConversation",
         [](IMManager &im) {
             // The caller names only the other side; the session type 1 in the request is a
             // default.
             return summarize(im.conversationManager.getOneConversation("u2"),
                              [](const chatcore::ConversationInfo &c) {
                                  return c.conversationID + "=" + std::to_string(c.unreadCount);
                              });
         },
         kConvReply,
         R"({"sourceID":"u2","sessionType":1,"operationID":"OP","ManagerName":"conversationManager"})",
         "si_a_b=4"},
        {"getConversationIDBySessionType",
         [](IMManager &im) {
             // This reply is a JSON string that is the value itself, so it is unquoted once and
             // not parsed again as a record.
             return summarize(im.conversationManager.getConversationIDBySessionType("g1", 3),
                              [](const std::string &s) { return s; });
         },
         R"("sg_g1")",
         R"({"sourceID":"g1","sessionType":3,"operationID":"OP","ManagerName":"conversationManager"})",
         "sg_g1"},
        {"getTotalUnreadMsgCount",
         [](IMManager &im) {
             return summarize(im.conversationManager.getTotalUnreadMsgCount(), raw);
         },
         "12", R"({"operationID":"OP","ManagerName":"conversationManager"})", "12"},
        {"markConversationMessageAsRead",
         [](IMManager &im) {
             return summarize(im.conversationManager.markConversationMessageAsRead("c"), raw);
         },
         "null", R"({"conversationID":"c","operationID":"OP","ManagerName":"conversationManager"})",
         "null"},
        {"setConversation",
         [](IMManager &im) {
             // Pinning has no core method of its own: it goes out as setConversation with just the
             // changed field under "req". The next row does the same for the receive option, so
             // the two share a method name.
             return summarize(im.conversationManager.pinConversation("c", true), raw);
         },
         "null",
         R"({"conversationID":"c","req":{"isPinned":true},"operationID":"OP","ManagerName":"conversationManager"})",
         "null"},
        {"setConversation",
         [](IMManager &im) {
             return summarize(im.conversationManager.setConversationRecvMessageOpt("c", 2), raw);
         },
         "null",
         R"({"conversationID":"c","req":{"recvMsgOpt":2},"operationID":"OP","ManagerName":"conversationManager"})",
         "null"},
        {"hideConversation",
         [](IMManager &im) { return summarize(im.conversationManager.hideConversation("c"), raw); },
         "null", R"({"conversationID":"c","operationID":"OP","ManagerName":"conversationManager"})",
         "null"},
        {"clearConversationAndDeleteAllMsg",
         [](IMManager &im) {
             return summarize(im.conversationManager.clearConversationAndDeleteAllMsg("c"), raw);
         },
         "null", R"({"conversationID":"c","operationID":"OP","ManagerName":"conversationManager"})",
         "null"},
        {"setConversationListener",
         [](IMManager &im) {
             // An empty listener is enough here, because the request holds nothing but the
             // manager's name.
             return summarize(im.conversationManager.setConversationListener({}), raw);
         },
         "null", R"({"ManagerName":"conversationManager"})", "null"},

        {"getJoinedGroupList",
         [](IMManager &im) {
             return summarize(im.groupManager.getJoinedGroupList(),
                              [](const std::vector<chatcore::GroupInfo> &l) {
                                  return ids(l, [](const chatcore::GroupInfo &g) {
                                      // The second group in the reply has no name and must still
                                      // be listed, hence "g2=-".
                                      return g.groupID + "=" + g.groupName.value_or("-");
                                  });
                              });
         },
         asJsonText(R"([{"groupID":"g1","groupName":"A"},{"groupID":"g2"}])"),
         R"({"operationID":"OP","ManagerName":"groupManager"})", "2:g1=A,g2=-,"},
        {"getGroupsInfo",
         [](IMManager &im) {
             return summarize(im.groupManager.getGroupsInfo({"g1"}),
                              [](const std::vector<chatcore::GroupInfo> &l) {
                                  return ids(
                                      l, [](const chatcore::GroupInfo &g) { return g.groupID; });
                              });
         },
         asJsonText(R"([{"groupID":"g1"}])"),
         R"({"groupIDList":["g1"],"operationID":"OP","ManagerName":"groupManager"})", "1:g1,"},
        {"getGroupMemberList",
         [](IMManager &im) {
             // Only the group is passed. The filter, the offset and the page size of 200 are
             // defaults, so one call as written here asks for at most 200 members.
             return summarize(im.groupManager.getGroupMemberList("g1"),
                              [](const std::vector<chatcore::GroupMembersInfo> &l) {
                                  return ids(l, [](const chatcore::GroupMembersInfo &m) {
                                      // The role may be absent: u2 arrives without one and is
                                      // expected as "u2@0", next to "u1@100".
                                      return m.userID.value_or("-") + "@" +
                                             std::to_string(m.roleLevel.value_or(0));
                                  });
                              });
         },
         asJsonText(
             R"([{"groupID":"g1","userID":"u1","roleLevel":100},{"groupID":"g1","userID":"u2"}])"),
         R"({"groupID":"g1","filter":0,"offset":0,"count":200,"operationID":"OP","ManagerName":"groupManager"})",
         "2:u1@100,u2@0,"},
        {"getGroupMembersInfo",
         [](IMManager &im) {
             return summarize(im.groupManager.getGroupMembersInfo("g1", {"u9"}),
                              [](const std::vector<chatcore::GroupMembersInfo> &l) {
                                  return ids(l, [](const chatcore::GroupMembersInfo &m) {
                                      return m.userID.value_or("-") + "@" +
                                             std::to_string(m.roleLevel.value_or(0));
                                  });
                              });
         },
         asJsonText(R"([{"groupID":"g1","userID":"u9","roleLevel":60}])"),
         R"({"groupID":"g1","userIDList":["u9"],"operationID":"OP","ManagerName":"groupManager"})",
         "1:u9@60,"},
        {"createGroup",
         [newGroup](IMManager &im) {
             // No administrators are passed, and the request still carries adminUserIDs as an
             // empty list. The result is built from the reply's group, "g1=G", not from the name
             // "Team" that was sent.
             return summarize(im.groupManager.createGroup(newGroup, {"u1", "u2"}),
                              [](const chatcore::GroupInfo &g) {
                                  return g.groupID + "=" + g.groupName.value_or("-");
                              });
         },
         kGroupReply,
         R"({"groupInfo":{"groupID":"","groupName":"Team","groupType":2},"memberUserIDs":["u1","u2"],"adminUserIDs":[],"operationID":"OP","ManagerName":"groupManager"})",
         "g1=G"},
        {"setGroupInfo",
         [rename](IMManager &im) { return summarize(im.groupManager.setGroupInfo(rename), raw); },
         "null",
         R"({"groupInfo":{"groupID":"g1","groupName":"New"},"operationID":"OP","ManagerName":"groupManager"})",
         "null"},
        {"inviteUserToGroup",
         [](IMManager &im) {
             return summarize(im.groupManager.inviteUserToGroup("g1", {"u3"}), raw);
         },
         "null",
         R"({"groupID":"g1","userIDList":["u3"],"operationID":"OP","ManagerName":"groupManager"})",
         "null"},
        {"quitGroup", [](IMManager &im) { return summarize(im.groupManager.quitGroup("g1"), raw); },
         "null", R"({"groupID":"g1","operationID":"OP","ManagerName":"groupManager"})", "null"},
        {"dismissGroup",
         [](IMManager &im) { return summarize(im.groupManager.dismissGroup("g1"), raw); }, "null",
         R"({"groupID":"g1","operationID":"OP","ManagerName":"groupManager"})", "null"},
        {"setGroupListener",
         [](IMManager &im) { return summarize(im.groupManager.setGroupListener({}), raw); }, "null",
         R"({"ManagerName":"groupManager"})", "null"},

        {"getBlacklist",
         [](IMManager &im) {
             return summarize(im.friendshipManager.getBlacklist(),
                              [](const std::vector<chatcore::BlacklistInfo> &l) {
                                  return ids(l, [](const chatcore::BlacklistInfo &b) {
                                      return b.userID.value_or("-");
                                  });
                              });
         },
         asJsonText(R"([{"userID":"u9"}])"),
         R"({"operationID":"OP","ManagerName":"friendshipManager"})", "1:u9,"},
        {"addBlacklist",
         [](IMManager &im) { return summarize(im.friendshipManager.addBlacklist("u9"), raw); },
         "null", R"({"userID":"u9","operationID":"OP","ManagerName":"friendshipManager"})", "null"},
        {"removeBlacklist",
         [](IMManager &im) { return summarize(im.friendshipManager.removeBlacklist("u9"), raw); },
         "null", R"({"userID":"u9","operationID":"OP","ManagerName":"friendshipManager"})", "null"},

        {"getSelfUserInfo",
         [](IMManager &im) {
             // Id and nickname are both optional in the record and are marked with "-" when
             // absent.
             return summarize(im.userManager.getSelfUserInfo(), [](const chatcore::UserInfo &u) {
                 return u.userID.value_or("-") + "=" + u.nickname.value_or("-");
             });
         },
         asJsonText(R"({"userID":"me","nickname":"Ann"})"),
         R"({"operationID":"OP","ManagerName":"userManager"})", "me=Ann"},
        {"getUsersInfo",
         [](IMManager &im) {
             return summarize(im.userManager.getUsersInfo({"a", "b"}),
                              [](const std::vector<chatcore::PublicUserInfo> &l) {
                                  return ids(l, [](const chatcore::PublicUserInfo &u) {
                                      return u.userID.value_or("-");
                                  });
                              });
         },
         asJsonText(R"([{"userID":"a"},{"userID":"b"}])"),
         R"({"userIDList":["a","b"],"operationID":"OP","ManagerName":"userManager"})", "2:a,b,"},
        {"setSelfInfo",
         [](IMManager &im) {
             // The first two arguments are empty and their keys are left out of the request
             // altogether, unlike the receivers of sendMessage, which go as empty texts.
             return summarize(
                 im.userManager.setSelfInfo(std::nullopt, std::nullopt, "{}"),
                 [](const std::optional<std::string> &s) { return s.value_or("none"); });
         },
         R"("ok")", R"({"ex":"{}","operationID":"OP","ManagerName":"userManager"})", "ok"},
    };
}

// Puts the real operation id into an expected text. The whole key and value pair is searched for,
// so an "OP" elsewhere is left alone. The first match is replaced, and a text without one, as in
// the listener rows, comes back unchanged.
std::string withOpId(std::string text) {
    const std::string from = R"("operationID":"OP")";
    auto at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), std::string(R"("operationID":")") + kOpId + "\"");
    return text;
}

} // namespace

TEST_F(ImApiTest, EveryMethodSendsItsExactRequestAndDecodesTheAnswer) {
    std::set<std::string> seen;
    for (const auto &c : cases()) {
        SCOPED_TRACE(c.method);
        fake->reset();
        // The reply must be in place before the call starts. Status 0 marks a success, so the
        // payload is decoded as a value and not as an error.
        fake->script(c.method, testing_support::FakeImCore::sync, 0, c.payload);
        std::string result = run(c.call(*im));
        // Fatal on purpose: the next two lines read request 0, which has to exist. It also catches
        // a call that sends more than one request.
        ASSERT_EQ(fake->requestCount(), 1);
        EXPECT_EQ(fake->request(0).method, c.method);
        EXPECT_EQ(fake->request(0).args, withOpId(c.request));
        EXPECT_EQ(result, c.result);
        seen.insert(c.method);
    }
    // login is a flow of three requests and a merged message carries a whole message list; both
    // are covered on their own below.
    seen.insert("login");
    seen.insert("createMergerMessage");
    // The table has 49 rows but 48 names, because setConversation appears twice; the two names
    // added above make 50. A row for a further method must raise this number.
    EXPECT_EQ(seen.size(), 50u) << "every method of the channel is covered";
}

// The core's debug log holds message contents: a release build asks for warnings and errors, and
// only in the core's own file.
TEST_F(ImApiTest, ReleaseBuildsInitialiseTheCoreWithQuietLogging) {
    // The development setting, used by the initSDK row of the table, sends level 6 with standard
    // output on; the release setting must give 3 and off.
    const IMManager::Logging quiet = IMManager::Logging::forBuild(true);
    EXPECT_EQ(quiet.level, 3);
    EXPECT_FALSE(quiet.standardOutput);
    fake->script("initSDK", testing_support::FakeImCore::sync, 0, "true");
    run(im->initSDK("https://api", "/d/", {}, "/d/", "wss://ws", quiet));
    ASSERT_EQ(fake->requestCount(), 1);
    // Parsed instead of compared as text, since only the two logging fields matter here.
    const kit::Value args = kit::Value::parse(fake->request(0).args);
    EXPECT_EQ(args["logLevel"], 3);
    EXPECT_EQ(args["isLogStandardOutput"], false);
}

// The expected id shows that the fixture's clock stands at 1765000000000 ms before the advance:
// adding 1234 gives 1765000001234. The listener id in the table, id_1765000000000000, is that same
// starting moment in microseconds.
TEST_F(ImApiTest, OperationIdIsTheCallTimeInMilliseconds) {
    clock.advance(1234);
    run(im->logout());
    EXPECT_EQ(*argsOf("logout"), R"({"operationID":"1765000001234","ManagerName":"imManager"})");
}

// A message sent directly under a key loses its empty fields, as the quote and forward rows show.
// One inside a list is not touched, so the merged request carries the null fields of every message
// in it.
TEST_F(ImApiTest, ListsKeepTheirNullsWhileNestedMapsAreCleaned) {
    fake->script("createMergerMessage", testing_support::FakeImCore::sync, 0,
                 asJsonText(R"({"clientMsgID":"mg"})"));
    Message withNulls = sample("a");
    auto merged = run(im->messageManager.createMergerMessage({withNulls}, "T", {"x: hi"}));
    EXPECT_EQ(merged.clientMsgID, "mg");

    kit::Value sent = kit::Value::parse(*argsOf("createMergerMessage"));
    // Collecting the keys in sequence checks their order as well as their presence; a parsed value
    // keeps the order of the text.
    std::vector<std::string> keys;
    for (const auto &[k, v] : sent.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"messageList", "title", "summaryList", "operationID",
                                              "ManagerName"}));
    // The message inside the list goes as written, every empty field a null.
    EXPECT_EQ(sent["messageList"][0], withNulls.toJson());
    EXPECT_TRUE(sent["messageList"][0]["serverMsgID"].is_null());
    EXPECT_EQ(sent["summaryList"], kit::Value::parse(R"(["x: hi"])"));
}

TEST_F(ImApiTest, SendMessageTakesTheGivenIdsAndOnlineFlag) {
    fake->script("sendMessage", testing_support::FakeImCore::sync, 0, kMsgReply);
    // The arguments after the push record are the user, the group and the online flag. The absent
    // user must go as an empty text next to the group g7.
    run(im->messageManager.sendMessage(sample("s"), {}, std::nullopt, "g7", true));
    kit::Value sent = kit::Value::parse(*argsOf("sendMessage"));
    EXPECT_EQ(sent["userID"], "");
    EXPECT_EQ(sent["groupID"], "g7");
    EXPECT_EQ(sent["isOnlineOnly"], true);
    // An empty push record still goes as a (cleaned, empty) map.
    EXPECT_EQ(sent["offlinePushInfo"], kit::Value::object());
}

// One login attempt: the replies to script, then the requests, the user and the logging that must
// follow from them.
struct LoginCase {
    const char *name;
    const char *status;      // getLoginStatus answer
    int selfStatus;          // getSelfUserInfo answer status
    const char *selfPayload; // and payload
    // Expected method names in the order sent; "login" is missing from it when the core already
    // holds a session.
    std::vector<std::string> requests;
    const char *user; // the userID returned
    bool fallbackLogged;
};

// Login first asks for the status. With 2 or 3 it goes straight to the user's own record; with 0,
// 1 or no status it logs in to the core first. If the record call fails or its reply cannot be
// decoded, the caller's fallback supplies the user and login still succeeds.
TEST_F(ImApiTest, LoginSkipsTheCoreLoginWhileASessionIsHeldAndFallsBackOnTheRecord) {
    // The rows keep pointers from c_str(), so this string has to outlive the table and must not be
    // changed.
    const std::string me = asJsonText(R"({"userID":"me"})");
    const LoginCase cases[] = {
        {"signed out",
         "1",
         0,
         me.c_str(),
         {"getLoginStatus", "login", "getSelfUserInfo"},
         "me",
         false},
        {"no status",
         "null",
         0,
         me.c_str(),
         {"getLoginStatus", "login", "getSelfUserInfo"},
         "me",
         false},
        {"being set up", "2", 0, me.c_str(), {"getLoginStatus", "getSelfUserInfo"}, "me", false},
        {"up", "3", 0, me.c_str(), {"getLoginStatus", "getSelfUserInfo"}, "me", false},
        {"record fails",
         "3",
         1,
         R"({"code":500,"msg":"db"})",
         {"getLoginStatus", "getSelfUserInfo"},
         "fallback",
         true},
        {"record undecodable",
         "0",
         0,
         R"("not json")",
         {"getLoginStatus", "login", "getSelfUserInfo"},
         "fallback",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake->reset();
        imapi_test::logLines().clear();
        // The manager keeps the user of the last login. Left in place, the row before could
        // satisfy the check on userInfo even if this login stored nothing.
        im->userInfo.reset();
        fake->script("getLoginStatus", testing_support::FakeImCore::sync, 0, c.status);
        fake->script("getSelfUserInfo", testing_support::FakeImCore::sync, c.selfStatus,
                     c.selfPayload);
        // The fallback is a function that returns a task. The inner coroutine lambda is a
        // temporary that is gone once the task is returned, which works because it captures
        // nothing; a captured value would dangle.
        auto user = run(im->login("me", "tok", [] {
            return []() -> kit::Task<chatcore::UserInfo> {
                chatcore::UserInfo u;
                u.userID = "fallback";
                co_return u;
            }();
        }));
        EXPECT_EQ(user.userID, c.user);
        ASSERT_TRUE(im->userInfo);
        EXPECT_EQ(im->userInfo->userID, c.user);
        // Compares the full sequence, so an extra request, a missing one or a changed order fails.
        EXPECT_EQ(methods(), c.requests);
        // Rows that skip the core login have no such request, so its arguments are compared only
        // when it was sent. The sequence check above already settles whether it should have been.
        if (auto args = argsOf("login")) {
            EXPECT_EQ(
                *args,
                withOpId(
                    R"({"userID":"me","token":"tok","operationID":"OP","ManagerName":"imManager"})"));
        }
        bool logged = false;
        // Finding the marker at position 0 means the line starts with it; the same words further
        // inside a line do not count.
        for (const auto &line : imapi_test::logTexts())
            if (line.rfind("login e: ", 0) == 0) logged = true;
        EXPECT_EQ(logged, c.fallbackLogged);
        // The search is for the bare letters "tok", so even a log line that merely contains the
        // word "token" would fail.
        for (const auto &line : imapi_test::logTexts())
            EXPECT_EQ(line.find("tok"), std::string::npos) << "the token is never logged";
    }
}

// The fallback covers only the user record. An error from the core login reaches the caller, and
// an unreadable status ends the attempt before any login is sent.
TEST_F(ImApiTest, LoginFailsWhenTheStatusOrTheCoreLoginFails) {
    fake->script("getLoginStatus", testing_support::FakeImCore::sync, 0, "0");
    fake->script("login", testing_support::FakeImCore::sync, 1,
                 R"({"code":10102,"msg":"bad token"})");
    auto fallback = [] {
        return []() -> kit::Task<chatcore::UserInfo> { co_return chatcore::UserInfo{}; }();
    };
    try {
        run(im->login("me", "tok", fallback));
        ADD_FAILURE() << "login succeeded";
    } catch (const kit::PlatformException &e) {
        // The core sent the code as the number 10102; the exception carries it as text.
        EXPECT_EQ(e.code(), "10102");
        EXPECT_EQ(e.platformMessage(), "bad token");
    }
    // A refused login must end there, without asking for the user record.
    EXPECT_EQ(argsOf("getSelfUserInfo"), std::nullopt);

    // Drops the first attempt's requests; otherwise the check below would find the earlier login.
    fake->reset();
    // The reply is the text "3", not the number 3, and is rejected instead of being converted to a
    // held session.
    fake->script("getLoginStatus", testing_support::FakeImCore::sync, 0, R"("3")");
    EXPECT_THROW(run(im->login("me", "tok", fallback)), kit::FormatError)
        << "a status that is no integer";
    EXPECT_EQ(argsOf("login"), std::nullopt);
}

// One failing reply. The code decides which exception is expected: set for a platform error, null
// for a format error, in which case the message is unused too.
struct FailureCase {
    const char *name;
    const char *method;
    std::function<kit::Task<std::string>(IMManager &)> call;
    int status;
    const char *payload;
    // A platform error's code, or none for a format error.
    const char *code;
    const char *message;
};

// The status picks the kind of error: anything but 0 in these rows makes a platform error from the
// payload's code and msg, while status 0 with a payload that does not fit the expected type makes
// a format error.
TEST_F(ImApiTest, CoreErrorsBecomePlatformErrorsAndUndecodableRepliesFormatErrors) {
    auto message = [](IMManager &im) {
        return summarize(im.messageManager.createTextMessage("x"), msgId);
    };
    // Two calls are enough for the table: the one above decodes a single record, this one a list
    // of them.
    auto convs = [](IMManager &im) {
        return summarize(im.conversationManager.getAllConversationList(),
                         [](const std::vector<chatcore::ConversationInfo> &l) {
                             return std::to_string(l.size());
                         });
    };
    // The payloads go one layer deeper at a time: not a text at all, a text that is no JSON, JSON
    // that is no map, and a map whose id is a number. Core codes may come as a number or as text,
    // and both end up as text.
    const FailureCase cases[] = {
        {"core error", "createTextMessage", message, 1, R"({"code":10005,"msg":"no perm"})",
         "10005", "no perm"},
        {"core error with text code", "getAllConversationList", convs, 3,
         R"({"code":"801","msg":"busy"})", "801", "busy"},
        {"record not as text", "createTextMessage", message, 0, R"({"clientMsgID":"m"})", nullptr,
         nullptr},
        {"record text not json", "createTextMessage", message, 0, R"("{oops")", nullptr, nullptr},
        {"record text not a map", "createTextMessage", message, 0, R"("[1]")", nullptr, nullptr},
        {"record of the wrong kind", "createTextMessage", message, 0, R"("{\"clientMsgID\":5}")",
         nullptr, nullptr},
        {"list reply is a map", "getAllConversationList", convs, 0, R"("{}")", nullptr, nullptr},
        {"null reply for a record", "getAllConversationList", convs, 0, "null", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake->reset();
        fake->script(c.method, testing_support::FakeImCore::sync, c.status, c.payload);
        try {
            run(c.call(*im));
            ADD_FAILURE() << "no error";
        } catch (const kit::PlatformException &e) {
            // Has to stop the test here, because the next line would compare a string with a null
            // pointer.
            ASSERT_NE(c.code, nullptr) << e.toString();
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.platformMessage(), c.message);
        } catch (const kit::FormatError &e) {
            // A format error is right only where no code is expected. An exception of another type
            // is not caught and fails the test by itself.
            EXPECT_EQ(c.code, nullptr) << e.toString();
        }
    }
}

// One bad entry costs that entry, not the list: a conversation whose record fails to read must
// not empty the whole conversation list.
TEST_F(ImApiTest, ListRepliesLeaveOutEntriesThatFailToRead) {
    // The reply as a whole must still be a list: the table above expects a map in its place to be
    // an error. Only faults inside single entries are forgiven.
    struct Case {
        const char *name;
        const char *payload;
        std::vector<std::string> ids;
    };
    // In the first row the 1 is dropped and "a" stays. In the second, "c" has no unreadCount and
    // goes while "b" stays. In the last, the only entry has a text as its count, which leaves an
    // empty list and no error.
    const Case cases[] = {
        {"a non-map entry", R"("[1,{\"conversationID\":\"a\",\"unreadCount\":0}]")", {"a"}},
        {"an entry missing a required key",
         R"("[{\"conversationID\":\"c\"},{\"conversationID\":\"b\",\"unreadCount\":2}]")",
         {"b"}},
        {"a wrong-kind field", R"("[{\"conversationID\":\"c\",\"unreadCount\":\"x\"}]")", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake->reset();
        fake->script("getAllConversationList", testing_support::FakeImCore::sync, 0, c.payload);
        const auto list = run(im->conversationManager.getAllConversationList());
        std::vector<std::string> ids;
        for (const auto &conversation : list)
            ids.push_back(conversation.conversationID);
        // Checks which entries survived and in what order, so an entry dropped by mistake shows up
        // by its id.
        EXPECT_EQ(ids, c.ids);
    }
}

// Whether null is an answer depends on the call: setSelfInfo and getLoginStatus give back an empty
// value, while getConversationIDBySessionType must have a text and throws.
TEST_F(ImApiTest, TypedRepliesRejectOtherKinds) {
    // A number where a text is expected is refused, not turned into "7".
    fake->script("setSelfInfo", testing_support::FakeImCore::sync, 0, "7");
    EXPECT_THROW(run(im->userManager.setSelfInfo("n")), kit::FormatError);
    fake->reset();
    fake->script("setSelfInfo", testing_support::FakeImCore::sync, 0, "null");
    EXPECT_EQ(run(im->userManager.setSelfInfo("n")), std::nullopt);
    fake->script("getConversationIDBySessionType", testing_support::FakeImCore::sync, 0, "null");
    EXPECT_THROW(run(im->conversationManager.getConversationIDBySessionType("u", 1)),
                 kit::FormatError);
    fake->script("getLoginStatus", testing_support::FakeImCore::sync, 0, "null");
    EXPECT_EQ(run(im->getLoginStatus()), std::nullopt);
    fake->reset();
    // A number, but not an integer: it must throw instead of being cut down to 1, which would pass
    // for a real status.
    fake->script("getLoginStatus", testing_support::FakeImCore::sync, 0, "1.5");
    EXPECT_THROW(run(im->getLoginStatus()), kit::FormatError);
}

TEST_F(ImApiTest, RequestContentsStayOutOfTheNormalLog) {
    // The notice text serves as a marker that can only reach the log through the request's
    // contents.
    run(im->groupManager.setGroupInfo([] {
        chatcore::GroupInfo g;
        g.groupID = "g1";
        g.notification = "secret notice";
        return g;
    }()));
    for (const auto &l : imapi_test::logLines())
        EXPECT_EQ(l.text.find("secret notice"), std::string::npos) << l.category << ": " << l.text;

    // The request text has a logging category of its own, switched on here. Filter rules apply to
    // the whole process and replace the ones set by an earlier call.
    QLoggingCategory::setFilterRules("chatcore_kit.payload.debug=true");
    run(im->groupManager.quitGroup("g1"));
    auto payload = imapi_test::logTexts("chatcore_kit.payload");
    // Exactly one line, for quitGroup: the setGroupInfo request above was sent while the category
    // was still off and left nothing in it.
    ASSERT_EQ(payload.size(), 1u);
    // The logged text is the request exactly as sent, operation id included, after the prefix
    // "param: ".
    EXPECT_EQ(
        payload[0],
        withOpId(R"(param: {"groupID":"g1","operationID":"OP","ManagerName":"groupManager"})"));
}
