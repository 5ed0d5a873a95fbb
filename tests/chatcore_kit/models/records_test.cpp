/*
 * Pins down how the chatcore records turn JSON into fields and fields back into JSON. Most tests
 * read a small literal through a record's fromJson, then look at the fields, at what toJson
 * writes, or at the kit::FormatError thrown. Together they draw the line between input that fails
 * a whole record and input that costs only the part it stands in. They also hold the written form:
 * which unset fields become null, an empty list or no key, and in which order the keys come. The
 * last tests cover equality, hashing and the requests the app builds by hand.
 */
#include "chatcore_kit/src/models/advanced_message.h"
#include "chatcore_kit/src/models/conversation_info.h"
#include "chatcore_kit/src/models/friend_info.h"
#include "chatcore_kit/src/models/group_info.h"
#include "chatcore_kit/src/models/input_status_changed_data.h"
#include "chatcore_kit/src/models/search_result.h"
#include "chatcore_kit/src/models/user_info.h"
#include "kit/errors.h"
#include "tests/chatcore_kit/models/model_test_support.h"

#include <gtest/gtest.h>

#include <QString>

#include <unordered_set>

namespace {

using chatcore::ConversationInfo;
using model_test::keysOf;
using model_test::parse;

using Read = void (*)(const kit::Value &);
// Gives the different fromJson functions one signature, so that a case table can hold them as
// plain function pointers. The record read is dropped, because the callers only care whether
// reading throws.
template <class R> void readAs(const kit::Value &json) { R::fromJson(json); }

// Three kinds of failure share this table: a required key that is missing, a required key that is
// null, and a value of the wrong kind in a required or optional field. Optional keys may be
// absent, but once present with a value they must have the right kind.
TEST(Records, FailOnMissingRequiredKeysAndOnWrongKinds) {
    struct Case {
        const char *name;
        Read read;
        const char *json;
    };
    // Kinds are not converted into one another: the text "3" is no count, the number 1 is no
    // boolean pin and 1.5 is no whole number. Some lists are strict about their entries too: one
    // text among the platformIDs, or one search hit that is an array, fails the whole record. The
    // next test shows the message lists, which are not.
    const Case cases[] = {
        {"conversation without unreadCount", readAs<ConversationInfo>, R"({"conversationID":"c"})"},
        {"conversation with null unreadCount", readAs<ConversationInfo>,
         R"({"conversationID":"c","unreadCount":null})"},
        {"conversation without id", readAs<ConversationInfo>, R"({"unreadCount":0})"},
        {"conversation with text unreadCount", readAs<ConversationInfo>,
         R"({"conversationID":"c","unreadCount":"3"})"},
        {"conversation with fractional pin", readAs<ConversationInfo>,
         R"({"conversationID":"c","unreadCount":0,"isPinned":1})"},
        {"group without id", readAs<chatcore::GroupInfo>, R"({"groupName":"g"})"},
        {"group with numeric id", readAs<chatcore::GroupInfo>, R"({"groupID":5})"},
        {"group with fractional member count", readAs<chatcore::GroupInfo>,
         R"({"groupID":"g","memberCount":1.5})"},
        {"member with text role", readAs<chatcore::GroupMembersInfo>, R"({"roleLevel":"100"})"},
        {"group request with numeric message", readAs<chatcore::GroupApplicationInfo>,
         R"({"handledMsg":1})"},
        {"user with text level", readAs<chatcore::UserInfo>, R"({"appMangerLevel":"1"})"},
        {"public user with fractional level", readAs<chatcore::PublicUserInfo>,
         R"({"appManagerLevel":1.5})"},
        {"friend with text time", readAs<chatcore::FriendInfo>, R"({"createTime":"x"})"},
        {"blocked user with boolean gender", readAs<chatcore::BlacklistInfo>,
         R"({"gender":false})"},
        {"friend request with numeric handler", readAs<chatcore::FriendApplicationInfo>,
         R"({"handlerUserID":7})"},
        {"status with platform list as text", readAs<chatcore::UserStatusInfo>,
         R"({"platformIDs":"3"})"},
        {"typing with a text platform", readAs<chatcore::InputStatusChangedData>,
         R"({"userID":"u","conversationID":"c","platformIDs":[1,"2"]})"},
        {"typing without user", readAs<chatcore::InputStatusChangedData>,
         R"({"conversationID":"c"})"},
        {"typing without conversation", readAs<chatcore::InputStatusChangedData>,
         R"({"userID":"u","conversationID":null})"},
        {"page whose list is an object", readAs<chatcore::AdvancedMessage>,
         R"({"messageList":{}})"},
        {"search hits as text", readAs<chatcore::SearchResult>, R"({"searchResultItems":"x"})"},
        {"search hit that is no object", readAs<chatcore::SearchResult>,
         R"({"findResultItems":[[]]})"},
        {"record that is no object", readAs<chatcore::GroupInfo>, R"("g42")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.read(parse(c.json)), kit::FormatError);
    }
}

// Lists of messages are lenient where platformIDs and search hits are strict: one unreadable
// message must not cost the user the rest of the page. The list itself still has to be an array.
TEST(Records, ListsLeaveOutTheEntriesThatFailToReadAndKeepTheRest) {
    // Of four entries, "b" is no object and the fractional sendTime fails its message, so "a" and
    // "d" remain, in their original order.
    const auto page = chatcore::AdvancedMessage::fromJson(
        parse(R"({"messageList":[{"clientMsgID":"a"},"b",{"sendTime":1.5},{"clientMsgID":"d"}]})"));
    ASSERT_TRUE(page.messageList);
    ASSERT_EQ(page.messageList->size(), 2u);
    EXPECT_EQ((*page.messageList)[0].clientMsgID, "a");
    EXPECT_EQ((*page.messageList)[1].clientMsgID, "d");

    // The same rule holds one level down, in a merged message: "x" falls to its text isRead and 7
    // is no object, which leaves "y" alone.
    const auto merged = chatcore::Message::fromJson(parse(
        R"({"clientMsgID":"m","mergeElem":{"title":"t","multiMessage":[{"clientMsgID":"x","isRead":"yes"},7,{"clientMsgID":"y"}]}})"));
    ASSERT_TRUE(merged.mergeElem && merged.mergeElem->multiMessage);
    ASSERT_EQ(merged.mergeElem->multiMessage->size(), 1u);
    EXPECT_EQ((*merged.mergeElem->multiMessage)[0].clientMsgID, "y");

    // The bad message is dropped inside its hit; the hit around it stays, with the one message
    // that could be read.
    const auto search = chatcore::SearchResult::fromJson(
        parse(R"({"searchResultItems":[{"messageList":[{"isRead":"yes"},{"clientMsgID":"z"}]}]})"));
    ASSERT_TRUE(search.searchResultItems);
    ASSERT_EQ(search.searchResultItems->size(), 1u);
    ASSERT_TRUE((*search.searchResultItems)[0].messageList);
    ASSERT_EQ((*search.searchResultItems)[0].messageList->size(), 1u);
    EXPECT_EQ((*(*search.searchResultItems)[0].messageList)[0].clientMsgID, "z");
}

// The error text ends with the offending value, cut when it is long. A cut in the middle of a
// UTF-8 sequence would leave invalid text in the message, so the cut has to move back to the start
// of that character.
TEST(Records, WrongKindErrorsQuoteWholeCharactersOnly) {
    // The quoted text is cut near byte 40; each case puts a character of another width across it.
    struct Case {
        const char *name;
        std::string text;
        std::string quoted;
    };
    // With 39 bytes in front, "é" takes bytes 40 and 41 and "中" bytes 40 to 42, so both cross the
    // cut and only the 39 letters are quoted. The emoji case starts from 38 letters, its four
    // bytes being 39 to 42, and falls back to 38. Plain ASCII keeps the full 40, and text that
    // fits gets no ellipsis.
    const std::string a39(39, 'a');
    const Case cases[] = {
        {"ascii at the cut", std::string(45, 'a'), "\"" + std::string(40, 'a') + "\"…"},
        {"two bytes across", a39 + "é" + "zz", "\"" + a39 + "\"…"},
        {"three bytes across", a39 + "中" + "zz", "\"" + a39 + "\"…"},
        {"four bytes across", std::string(38, 'a') + "😀" + "zz",
         "\"" + std::string(38, 'a') + "\"…"},
        {"fits", "短", "\"短\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The level is a number, so any text here raises the wrong-kind error and gets quoted
            // in it.
            chatcore::UserInfo::fromJson(kit::Value{{"appMangerLevel", c.text}});
            ADD_FAILURE() << "no error";
        } catch (const kit::FormatError &e) {
            const std::string message = e.message();
            // Only the tail is compared, which leaves the wording in front of the quoted value
            // free to change.
            EXPECT_EQ(message.substr(message.size() - c.quoted.size()), c.quoted);
            // Decoding replaces invalid bytes with U+FFFD, so a split character would not come
            // back as the same bytes.
            EXPECT_TRUE(QString::fromUtf8(message.c_str()).toUtf8() ==
                        QByteArray::fromStdString(message));
        }
    }
    // As a conversation's last message such a field costs the message, not the conversation.
    kit::Value json = {{"conversationID", "c"},
                       {"unreadCount", 0},
                       {"latestMsg", {{"clientMsgID", "m"}, {"createTime", a39 + "中"}}}};
    // Declared ahead of the macro, which runs its statement in a block of its own; the checks
    // after it need the result.
    ConversationInfo conversation;
    ASSERT_NO_THROW(conversation = ConversationInfo::fromJson(json));
    EXPECT_FALSE(conversation.latestMsg);
}

TEST(ConversationInfo, NeedsOnlyItsIdAndUnreadCount) {
    const auto c = ConversationInfo::fromJson(parse(R"({"conversationID":"c","unreadCount":0})"));
    EXPECT_EQ(c.conversationID, "c");
    EXPECT_EQ(c.unreadCount, 0);
    EXPECT_FALSE(c.latestMsg);
    const kit::Value written = c.toJson();
    // All 20 keys are written although only two were read; the unset ones, such as latestMsg and
    // recvMsgOpt, are null rather than left out.
    EXPECT_EQ(written.size(), 20u);
    EXPECT_EQ(written["unreadCount"], 0);
    EXPECT_TRUE(written["latestMsg"].is_null());
    EXPECT_TRUE(written["recvMsgOpt"].is_null());
    // The unread count has no unset state: a conversation that was never read from JSON writes 0,
    // not null.
    EXPECT_EQ(ConversationInfo().toJson()["unreadCount"], 0);
}

// The last message may arrive as an object or as JSON text holding one. Anything else, or a
// message that fails to read, leaves latestMsg empty without failing the conversation.
TEST(ConversationInfo, ReadsTheLastMessageLeniently) {
    struct Case {
        const char *name;
        kit::Value latestMsg;
        const char *clientMsgID; // nullptr: no last message
    };
    // A bare string literal becomes a JSON string, while parse() gives the object or array itself;
    // this is what separates "JSON text of an array" from "array".
    const Case cases[] = {
        {"object", parse(R"({"clientMsgID":"m1","sendTime":5})"), "m1"},
        {"JSON text of an object", R"({"clientMsgID":"m2","textElem":{"content":"hi"}})", "m2"},
        {"text that is not JSON", "{not json", nullptr},
        {"JSON text of an array", "[1,2]", nullptr},
        {"JSON text of a bad message", R"({"createTime":1.5})", nullptr},
        {"bad message object", parse(R"({"createTime":1.5})"), nullptr},
        {"bad nested element", parse(R"({"clientMsgID":"m","textElem":[]})"), nullptr},
        {"number", 5, nullptr},
        {"array", parse(R"([{"clientMsgID":"m"}])"), nullptr},
        {"null", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // showName stands behind latestMsg, so finding it afterwards shows that a failed message
        // does not stop the reading of the other fields.
        kit::Value json = {{"conversationID", "c"},
                           {"unreadCount", 3},
                           {"latestMsg", c.latestMsg},
                           {"showName", "after the message"}};
        ConversationInfo conversation;
        ASSERT_NO_THROW(conversation = ConversationInfo::fromJson(json));
        EXPECT_EQ(conversation.showName, "after the message");
        EXPECT_EQ(conversation.unreadCount, 3);
        const kit::Value written = conversation.toJson()["latestMsg"];
        if (c.clientMsgID) {
            ASSERT_TRUE(conversation.latestMsg);
            EXPECT_EQ(conversation.latestMsg->clientMsgID, c.clientMsgID);
            // Written as an object even when it came as text.
            ASSERT_TRUE(written.is_object());
            EXPECT_EQ(written["clientMsgID"], c.clientMsgID);
        } else {
            EXPECT_FALSE(conversation.latestMsg);
            EXPECT_TRUE(written.is_null());
        }
    }
}

TEST(Records, AcceptAnEmptyGroupIdAndKeepEmptyListsApart) {
    EXPECT_EQ(chatcore::GroupInfo::fromJson(parse(R"({"groupID":""})")).toJson()["groupID"], "");

    // A missing platformIDs is written as an empty list, while the missing status becomes null.
    const kit::Value status =
        chatcore::UserStatusInfo::fromJson(parse(R"({"userID":"u"})")).toJson();
    EXPECT_EQ(status.dump(), R"({"userID":"u","status":null,"platformIDs":[]})");
    // For the typing record an explicit null list is accepted as well and comes out as [].
    const auto typing = chatcore::InputStatusChangedData::fromJson(
        parse(R"({"userID":"u","conversationID":"c","platformIDs":null})"));
    EXPECT_EQ(typing.toJson().dump(), R"({"userID":"u","conversationID":"c","platformIDs":[]})");

    struct Case {
        const char *json;
        const char *written;
    };
    // Search results do tell a missing list from an empty one: a missing or null list loses its
    // key, an empty one stays as []. The messageList inside a hit follows the same rule.
    // totalCount keeps its key either way, as null when unset, so 0 and unset stay distinct.
    const Case search[] = {
        {R"({"totalCount":0})", R"({"totalCount":0})"},
        {R"({})", R"({"totalCount":null})"},
        {R"({"totalCount":0,"searchResultItems":[],"findResultItems":null})",
         R"({"totalCount":0,"searchResultItems":[]})"},
        {R"({"findResultItems":[{"conversationID":"c"}]})",
         R"({"totalCount":null,"findResultItems":[{"conversationID":"c","conversationType":null,)"
         R"("showName":null,"faceURL":null,"messageCount":null}]})"},
        {R"({"findResultItems":[{"messageList":[]}]})",
         R"({"totalCount":null,"findResultItems":[{"conversationID":null,"conversationType":null,)"
         R"("showName":null,"faceURL":null,"messageCount":null,"messageList":[]}]})"},
    };
    for (const auto &c : search) {
        SCOPED_TRACE(c.json);
        // Comparing the dumped text checks the order of the keys along with their values.
        EXPECT_EQ(chatcore::SearchResult::fromJson(parse(c.json)).toJson().dump(), c.written);
    }
}

// The two spellings of the key are part of the format and must not be unified. UserInfo reads and
// writes appMangerLevel, GroupMembersInfo reads and writes appManagerLevel, and PublicUserInfo
// reads appManagerLevel but writes appMangerLevel. A level under the spelling a record does not
// read is ignored and written as null.
TEST(Records, SpellTheManagerLevelAsTheCoreDoes) {
    struct Case {
        const char *record;
        kit::Value (*roundTrip)(const kit::Value &);
        const char *json;
        const char *written; // the level's key and value as written
    };
    auto user = [](const kit::Value &j) { return chatcore::UserInfo::fromJson(j).toJson(); };
    auto pub = [](const kit::Value &j) { return chatcore::PublicUserInfo::fromJson(j).toJson(); };
    auto member = [](const kit::Value &j) {
        return chatcore::GroupMembersInfo::fromJson(j).toJson();
    };
    const Case cases[] = {
        {"UserInfo", user, R"({"appMangerLevel":3})", R"({"appMangerLevel":3})"},
        {"UserInfo", user, R"({"appManagerLevel":3})", R"({"appMangerLevel":null})"},
        {"PublicUserInfo", pub, R"({"appManagerLevel":3})", R"({"appMangerLevel":3})"},
        {"PublicUserInfo", pub, R"({"appMangerLevel":3})", R"({"appMangerLevel":null})"},
        {"GroupMembersInfo", member, R"({"appManagerLevel":3})", R"({"appManagerLevel":3})"},
        {"GroupMembersInfo", member, R"({"appMangerLevel":3})", R"({"appManagerLevel":null})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.record) + " " + c.json);
        const kit::Value written = c.roundTrip(parse(c.json));
        const kit::Value expected = parse(c.written);
        // Each expectation holds a single key, so its first key is the spelling this record must
        // write.
        const auto &key = expected.begin().key();
        // The fallback text keeps a key that is missing apart from one written as null.
        EXPECT_EQ(written.value(key, kit::Value("absent")), expected[key]);
        const char *other = key == "appMangerLevel" ? "appManagerLevel" : "appMangerLevel";
        EXPECT_FALSE(written.contains(other));
    }
}

TEST(ConversationReq, WritesAllTenKeysWithOnlyTheChangedOneSet) {
    // keysOf lists the keys as they are written, so this vector fixes their order as well as their
    // names.
    const std::vector<std::string> order = {
        "userID", "groupID",      "recvMsgOpt",    "isPinned",        "isPrivateChat",
        "ex",     "burnDuration", "isMsgDestruct", "msgDestructTime", "groupAtType",
    };
    chatcore::ConversationReq pin;
    pin.isPinned = true;
    chatcore::ConversationReq unmute;
    unmute.recvMsgOpt = chatcore::ReceiveOption::normal;
    // The value for normal is 0, which has to survive as a set field: withoutNulls drops null
    // only, so a zero mistaken for "unset" would show up here.
    for (const auto &[req, key, value] : {std::tuple{pin, "isPinned", kit::Value(true)},
                                          std::tuple{unmute, "recvMsgOpt", kit::Value(0)}}) {
        SCOPED_TRACE(key);
        const kit::Value written = req.toJson();
        EXPECT_EQ(keysOf(written), order);
        EXPECT_EQ(model_test::withoutNulls(written), kit::Value({{key, value}}));
    }
}

// Equality looks at the identifying keys alone, so two snapshots of the same entity are equal even
// when their other fields differ. Code that wants to notice a changed role, name or count cannot
// rely on ==.
TEST(Records, CompareAndHashByTheirIdentities) {
    const auto member = [](const char *json) {
        return chatcore::GroupMembersInfo::fromJson(parse(json));
    };
    const auto owner = member(R"({"groupID":"g","userID":"u","roleLevel":100})");
    const auto admin = member(R"({"groupID":"g","userID":"u","roleLevel":60})");
    EXPECT_EQ(owner, admin);
    // Equal records must hash alike, or unordered containers would keep both.
    EXPECT_EQ(std::hash<chatcore::GroupMembersInfo>()(owner),
              std::hash<chatcore::GroupMembersInfo>()(admin));
    // A member is identified by group and user together; a difference in either one is enough.
    EXPECT_NE(owner, member(R"({"groupID":"g","userID":"v"})"));
    EXPECT_NE(owner, member(R"({"groupID":"h","userID":"u"})"));
    EXPECT_EQ(chatcore::GroupMembersInfo(), chatcore::GroupMembersInfo());

    EXPECT_EQ(ConversationInfo::fromJson(parse(R"({"conversationID":"c","unreadCount":1})")),
              ConversationInfo::fromJson(parse(R"({"conversationID":"c","unreadCount":9})")));
    EXPECT_NE(ConversationInfo::fromJson(parse(R"({"conversationID":"c","unreadCount":1})")),
              ConversationInfo::fromJson(parse(R"({"conversationID":"d","unreadCount":1})")));

    EXPECT_EQ(chatcore::GroupInfo::fromJson(parse(R"({"groupID":"g","groupName":"a"})")),
              chatcore::GroupInfo::fromJson(parse(R"({"groupID":"g","groupName":"b"})")));

    const auto user = [](const char *json) { return chatcore::UserInfo::fromJson(parse(json)); };
    // Four users go in and three stay: the two with id "u" count as one despite their nicknames,
    // "v" is the second, and the user read from {} is the third.
    std::unordered_set<chatcore::UserInfo> users = {user(R"({"userID":"u","nickname":"a"})"),
                                                    user(R"({"userID":"u","nickname":"b"})"),
                                                    user(R"({"userID":"v"})"), user("{}")};
    EXPECT_EQ(users.size(), 3u);
    EXPECT_TRUE(users.contains(user(R"({"userID":"v","nickname":"z"})")));
    // A default-built user has the same identity as the one read from {}.
    EXPECT_TRUE(users.contains(chatcore::UserInfo()));
}

TEST(GroupInfo, RequestsCarryOnlyTheFieldsTheAppSets) {
    chatcore::GroupInfo create;
    create.groupName = "饭团";
    create.groupType = 2;
    // groupID is plain text and not an optional field, so it is written as "" when never set and
    // outlives the removal of nulls.
    EXPECT_EQ(model_test::withoutNulls(create.toJson()).dump(),
              R"({"groupID":"","groupName":"饭团","groupType":2})");

    chatcore::GroupInfo rename;
    rename.groupID = "g42";
    rename.notification = "周五";
    const kit::Value written = rename.toJson();
    // The full record has 17 keys; stripped of nulls, only the two fields set above are left.
    EXPECT_EQ(written.size(), 17u);
    EXPECT_EQ(model_test::withoutNulls(written).dump(),
              R"({"groupID":"g42","notification":"周五"})");
}

} // namespace
