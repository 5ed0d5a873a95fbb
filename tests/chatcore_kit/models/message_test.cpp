/*
 * Pins down how a message is read from the JSON of the IM core and written back: which keys appear
 * and in what order, what stands in for absent values, and which values are refused with which
 * error. Most tests send a short JSON text through fromJson and toJson and compare the written
 * text of one key. Others cover what the app's lists rely on, namely equality by client id, deep
 * copies of quoted messages and the limit on nesting. The last tests do the same for read receipts
 * and for the helpers that classify content types and receive options.
 */
#include "chatcore_kit/src/models/conversation_info.h"
#include "chatcore_kit/src/models/message.h"
#include "chatcore_kit/src/models/message_notices.h"
#include "kit/errors.h"
#include "tests/chatcore_kit/models/model_test_support.h"

#include <gtest/gtest.h>

#include <concepts>

namespace {

using chatcore::Message;
using model_test::keysOf;
using model_test::parse;

// Compares the complete list of keys, so a key that is added, lost or moved fails the test. It
// runs on an empty message and on a filled one.
TEST(Message, WritesAllFortyKeysInTheWireOrder) {
    // The order follows neither the alphabet nor the kind of field: textElem comes long after
    // pictureElem, behind isReact. A new field has to be entered at the place where toJson writes
    // it.
    const std::vector<std::string> order = {
        "clientMsgID",
        "serverMsgID",
        "createTime",
        "sendTime",
        "sendID",
        "recvID",
        "msgFrom",
        "contentType",
        "senderPlatformID",
        "senderNickname",
        "senderFaceUrl",
        "groupID",
        "localEx",
        "seq",
        "isRead",
        "hasReadTime",
        "status",
        "offlinePush",
        "attachedInfo",
        "ex",
        "exMap",
        "sessionType",
        "pictureElem",
        "soundElem",
        "videoElem",
        "fileElem",
        "atTextElem",
        "locationElem",
        "customElem",
        "quoteElem",
        "mergeElem",
        "notificationElem",
        "faceElem",
        "attachedInfoElem",
        "isExternalExtensions",
        "isReact",
        "textElem",
        "cardElem",
        "advancedTextElem",
        "typingElem",
    };
    // Nothing is set, yet each key is written. An unset field becomes null and is not left out.
    const kit::Value empty = Message().toJson();
    EXPECT_EQ(keysOf(empty), order);
    for (const auto &[key, value] : empty.items()) {
        SCOPED_TRACE(key);
        // The one exception: an empty map of extras is written as {}, so a reader can rely on
        // finding an object.
        if (key == "exMap")
            EXPECT_EQ(value, kit::Value::object());
        else
            EXPECT_TRUE(value.is_null());
    }
    // A full message keeps the same order: every field lands under its own key.
    const kit::Value full =
        Message::fromJson(model_test::fixture("message_carried_elems.json")).toJson();
    EXPECT_EQ(keysOf(full), order);
}

// Each case reads one small message, writes it and looks at a single key. None of these inputs may
// throw, in contrast to the test after this one.
TEST(Message, ReadsEmptyAndDefaultedFields) {
    struct Case {
        const char *name;
        const char *json;
        const char *key; // of the written message
        // Held as a JSON value, so nullptr here means that the key is written as null.
        kit::Value written;
    };
    // The message's own hasReadTime wins unless it is null or absent; then the attached element's
    // is taken: 7 beats 42, null gives 42. Mentioned ids become text, 7 as "7" and true as "true".
    // The lists tried here with something other than an array become null, as does a quoteMessage
    // in quoteElem that is no object. Empty progress and read counts are filled with zeros and an
    // empty id, not nulls.
    const Case cases[] = {
        {"exMap absent", R"({"clientMsgID":"a"})", "exMap", kit::Value::object()},
        {"exMap null", R"({"exMap":null})", "exMap", kit::Value::object()},
        {"exMap kept", R"({"exMap":{"k":[1,"x"]}})", "exMap", parse(R"({"k":[1,"x"]})")},
        {"hasReadTime from the attached element", R"({"attachedInfoElem":{"hasReadTime":42}})",
         "hasReadTime", 42},
        {"null hasReadTime from the attached element",
         R"({"hasReadTime":null,"attachedInfoElem":{"hasReadTime":42}})", "hasReadTime", 42},
        {"own hasReadTime wins", R"({"hasReadTime":7,"attachedInfoElem":{"hasReadTime":42}})",
         "hasReadTime", 7},
        {"null hasReadTime without attached element", R"({"hasReadTime":null})", "hasReadTime",
         nullptr},
        {"attached element without hasReadTime", R"({"attachedInfoElem":{}})", "hasReadTime",
         nullptr},
        {"integer longitude becomes a number", R"({"locationElem":{"longitude":13}})",
         "locationElem", parse(R"({"description":null,"longitude":13.0,"latitude":null})")},
        {"quoted message that is no object", R"({"quoteElem":{"text":"ok","quoteMessage":"x"}})",
         "quoteElem", parse(R"({"text":"ok","quoteMessage":null})")},
        {"mention ids in their text form", R"({"atTextElem":{"atUserList":[7,"u2",true]}})",
         "atTextElem",
         parse(R"({"text":null,"atUserList":["7","u2","true"],"isAtSelf":null,)"
               R"("atUsersInfo":null,"quoteMessage":null})")},
        {"lists read only from arrays",
         R"({"atTextElem":{"atUserList":"u1","atUsersInfo":{"atUserID":"u1"}}})", "atTextElem",
         parse(R"({"text":null,"atUserList":null,"isAtSelf":null,"atUsersInfo":null,)"
               R"("quoteMessage":null})")},
        {"merge lists read only from arrays",
         R"({"mergeElem":{"title":"t","abstractList":"a","multiMessage":{"clientMsgID":"x"}}})",
         "mergeElem", parse(R"({"title":"t","abstractList":null,"multiMessage":null})")},
        {"empty upload progress and read counts",
         R"({"attachedInfoElem":{"groupHasReadInfo":{},"uploadProgress":{}}})", "attachedInfoElem",
         parse(R"({"groupHasReadInfo":{"hasReadCount":0,"unreadCount":0},"isPrivateChat":null,)"
               R"("hasReadTime":null,"burnDuration":null,"notSenderNotificationPush":null,)"
               R"("uploadProgress":{"total":0,"save":0,"current":0,"uploadID":""}})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kit::Value written;
        ASSERT_NO_THROW(written = Message::fromJson(parse(c.json)).toJson());
        // Compared as text, so that 13.0 differs from 13 and the order of keys inside nested
        // objects counts too.
        EXPECT_EQ(written[c.key].dump(), c.written.dump());
    }
}

// A value of the wrong kind is neither converted nor dropped: the whole read fails, also when the
// bad value sits deep inside an element.
TEST(Message, FailsOnAValueOfTheWrongKind) {
    struct Case {
        const char *json;
        // Names the record that directly holds the bad field, not the path to it: a wrong status
        // inside a quoted message is reported as Message.status.
        const char *where; // in the error text
    };
    // Integer fields refuse 1.5 and even 2.0, numbers in quotes, and 18446744073709551615, which
    // is beyond a signed 64-bit integer. A 1 does not pass as a boolean. Some near neighbours
    // differ from the test above: atTextElem fails on a quoteMessage that is no object where
    // quoteElem reads null, and abstractList refuses a number among its strings where atUserList
    // turns it into text.
    const Case cases[] = {
        {R"({"createTime":1.5})", "Message.createTime"},
        {R"({"seq":2.0})", "Message.seq"},
        {R"({"seq":18446744073709551615})", "Message.seq"},
        {R"({"sendTime":"1718000000000"})", "Message.sendTime"},
        {R"({"clientMsgID":5})", "Message.clientMsgID"},
        {R"({"isRead":1})", "Message.isRead"},
        {R"({"exMap":[]})", "Message.exMap"},
        {R"({"textElem":"hi"})", "Message.textElem"},
        {R"({"textElem":{"content":5}})", "TextElem.content"},
        {R"({"offlinePush":{"iOSBadgeCount":1}})", "OfflinePushInfo.iOSBadgeCount"},
        {R"({"pictureElem":{"bigPicture":[]}})", "PictureElem.bigPicture"},
        {R"({"pictureElem":{"bigPicture":{"width":"1"}}})", "PictureInfo.width"},
        {R"({"locationElem":{"latitude":"13.7"}})", "LocationElem.latitude"},
        {R"({"mergeElem":{"abstractList":["a",1]}})", "MergeElem.abstractList"},
        {R"({"atTextElem":{"quoteMessage":"x"}})", "AtTextElem.quoteMessage"},
        {R"({"atTextElem":{"atUsersInfo":[1]}})", "AtTextElem.atUsersInfo"},
        {R"({"quoteElem":{"quoteMessage":{"status":"2"}}})", "Message.status"},
        {R"({"advancedTextElem":{"messageEntityList":{}}})", "AdvancedTextElem.messageEntityList"},
        {R"({"advancedTextElem":{"messageEntityList":[{"offset":0.5}]}})", "MessageEntity.offset"},
        {R"({"attachedInfoElem":{"uploadProgress":{"uploadID":1}}})", "UploadProgress.uploadID"},
        {R"({"attachedInfoElem":{"groupHasReadInfo":{"unreadCount":true}}})",
         "GroupHasReadInfo.unreadCount"},
        {R"([{"clientMsgID":"a"}])", "Message: expected an object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            Message::fromJson(parse(c.json));
            // Reached only when the read returned normally.
            ADD_FAILURE() << "read without failing";
        } catch (const kit::FormatError &e) {
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
            // Searching backwards from position 0 can match at the very start only, so this asks
            // whether the text begins with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("FormatException: ", 0), 0u) << e.what();
        }
    }
}

TEST(Message, OmitsEmptyPictureRenditionsButWritesEveryOtherKey) {
    Message picture;
    picture.pictureElem = chatcore::PictureElem{.sourcePath = "/a.png"};
    // The renditions, such as bigPicture, are left out when empty, where the file element below
    // writes null for each unset field. Code that reads this JSON cannot expect their keys.
    EXPECT_EQ(picture.toJson()["pictureElem"].dump(), R"({"sourcePath":"/a.png"})");

    Message file;
    file.fileElem = chatcore::FileElem{.fileName = "a.pdf"};
    EXPECT_EQ(
        file.toJson()["fileElem"].dump(),
        R"({"filePath":null,"uuid":null,"sourceUrl":null,"fileName":"a.pdf","fileSize":null})");
}

// The client id alone decides. The first two messages share an id but no content and are equal;
// the first and third share their content but no id and differ.
TEST(Message, EqualsAnotherExactlyWhenTheClientIdsAreEqual) {
    const auto a = Message::fromJson(parse(R"({"clientMsgID":"m1","textElem":{"content":"x"}})"));
    const auto sameId = Message::fromJson(parse(R"({"clientMsgID":"m1","contentType":102})"));
    const auto other =
        Message::fromJson(parse(R"({"clientMsgID":"m2","textElem":{"content":"x"}})"));
    EXPECT_EQ(a, sameId);
    EXPECT_NE(a, other);
    // Two messages without an id are equal as well, so erasing by such a message would remove
    // every other one that has no id.
    EXPECT_EQ(Message(), Message());
    EXPECT_NE(a, Message());

    // Removing a message from a list relies on this equality.
    std::vector<Message> list = {other, sameId};
    // Erases each element equal to the argument, so the entry with the same id goes although its
    // content differs.
    std::erase(list, a);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].clientMsgID, "m2");

    // Settled at compile time: comparing a message with a conversation or a revocation notice by
    // mistake must not build.
    static_assert(!std::equality_comparable_with<Message, chatcore::ConversationInfo>);
    static_assert(!std::equality_comparable_with<Message, chatcore::RevokedInfo>);
}

// A message holds its quoted message indirectly, so copying has to clone what is behind it. The
// copy constructor and the assignment are checked separately.
TEST(Message, CopiesQuotedMessagesDeeply) {
    auto quote = Message::fromJson(model_test::fixture("message_quote.json"));
    Message copy = quote;
    // If the two messages shared one quoted message, this change would show up in the original.
    copy.quoteElem->quoteMessage->textElem->content = "changed";
    EXPECT_EQ(quote.quoteElem->quoteMessage->textElem->content, "去吃饭吗？");
    quote = copy;
    EXPECT_EQ(quote.quoteElem->quoteMessage->textElem->content, "changed");
}

// A peer can send a quote of a quote of a quote...; reading must fail cleanly before the stack
// runs out, and leave later reads unaffected.
TEST(Message, RefusesNestingBeyondTheLimit) {
    // Builds a message from the inside out. The depth counts messages, the innermost included:
    // depth 1 is the leaf alone, depth 3 is the leaf inside m1 inside m2. The key chooses whether
    // each level is a quote or a merged list with one entry.
    auto nested = [](int depth, const char *key) {
        kit::Value m = {{"clientMsgID", "leaf"}};
        for (int i = 1; i < depth; ++i) {
            kit::Value outer = {{"clientMsgID", "m" + std::to_string(i)}};
            // Moved, never copied: copying a deep value recurses as deep as it is.
            if (std::string(key) == "quoteElem") {
                // Indexing creates the missing quoteElem object on the way.
                outer["quoteElem"]["quoteMessage"] = std::move(m);
            } else {
                outer["mergeElem"]["multiMessage"] = kit::Value::array();
                outer["mergeElem"]["multiMessage"].push_back(std::move(m));
            }
            // The moved-from value gets the new outer message, which the next round wraps in turn.
            m = std::move(outer);
        }
        return m;
    };
    for (const char *key : {"quoteElem", "mergeElem"}) {
        SCOPED_TRACE(key);
        // The limit itself is still allowed; one level more is the first to be refused.
        EXPECT_NO_THROW(Message::fromJson(nested(Message::maxNesting, key)));
        EXPECT_THROW(Message::fromJson(nested(Message::maxNesting + 1, key)), kit::FormatError);
        // Far past the limit the answer must be the same error, so reading has to stop at the
        // limit and not go to the bottom first.
        EXPECT_THROW(Message::fromJson(nested(5000, key)), kit::FormatError);
        // Repeats the first read after two refusals. A depth count that was not wound back when
        // the error was thrown would make this one fail.
        EXPECT_NO_THROW(Message::fromJson(nested(Message::maxNesting, key)));
    }
    // As a conversation's last message the refusal only drops that message.
    const kit::Value conversation = {{"conversationID", "c"},
                                     {"unreadCount", 0},
                                     {"latestMsg", nested(Message::maxNesting + 1, "quoteElem")}};
    EXPECT_FALSE(chatcore::ConversationInfo::fromJson(conversation).latestMsg);

    // As JSON text, the last message was parsed without any limit, and its map of extras copied
    // recursively: 20,000 levels crashed the conversation list.
    const int depth = 20'000;
    // The last message can also arrive as a string of JSON. The brackets are balanced, so the text
    // is valid and its depth is the one reason to drop it.
    const kit::Value asText = {{"conversationID", "c"},
                               {"unreadCount", 0},
                               {"latestMsg", R"({"clientMsgID":"x","exMap":{"k":)" +
                                                 std::string(depth, '[') + std::string(depth, ']') +
                                                 "}}"}};
    EXPECT_FALSE(chatcore::ConversationInfo::fromJson(asText).latestMsg);
}

TEST(ReadReceiptInfo, TakesTheReaderFromUidFirstAndWritesItAsUserID) {
    struct Case {
        const char *json;
        // The JSON text of the written value, so a string carries its quotes and an empty reader
        // is the word null.
        const char *written;
    };
    // The reader is taken from uid when that holds a value, and from userID when uid is null or
    // absent. With neither, the key is still written, as null.
    const Case cases[] = {
        {R"({"uid":"a","userID":"b"})", R"("a")"},
        {R"({"uid":null,"userID":"b"})", R"("b")"},
        {R"({"userID":"b"})", R"("b")"},
        {R"({})", "null"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const kit::Value written = chatcore::ReadReceiptInfo::fromJson(parse(c.json)).toJson();
        EXPECT_EQ(written["userID"].dump(), c.written);
        // Whichever key the reader came from, uid does not come back, so one round trip brings
        // both input forms to the same output.
        EXPECT_FALSE(written.contains("uid"));
    }
}

// The group has no place in what is written, but its type is still checked on reading, so a number
// there fails the whole receipt.
TEST(ReadReceiptInfo, ChecksButDropsTheGroupAndReadsIdsLeniently) {
    const auto receipt = chatcore::ReadReceiptInfo::fromJson(
        parse(R"({"userID":"b","groupID":"g","msgIDList":[1,"m2"]})"));
    // Ids in the list that are not strings are turned into text: 1 becomes "1".
    EXPECT_EQ(receipt.msgIDList, (std::vector<std::string>{"1", "m2"}));
    EXPECT_FALSE(receipt.toJson().contains("groupID"));

    // A list that is no array leaves the field empty, while a wrong type in groupID or uid below
    // throws.
    EXPECT_FALSE(chatcore::ReadReceiptInfo::fromJson(parse(R"({"msgIDList":"m1"})")).msgIDList);
    EXPECT_THROW(chatcore::ReadReceiptInfo::fromJson(parse(R"({"groupID":5})")), kit::FormatError);
    EXPECT_THROW(chatcore::ReadReceiptInfo::fromJson(parse(R"({"uid":5})")), kit::FormatError);
}

TEST(ImCodes, ClassifyContentTypesAndReceiveOptions) {
    using chatcore::ContentType;
    EXPECT_FALSE(ContentType::isNotification(ContentType::quote));
    // Tries both sides of the boundary: 999 is an ordinary content type and 1000 the first
    // notification.
    EXPECT_FALSE(ContentType::isNotification(999));
    EXPECT_TRUE(ContentType::isNotification(1000));
    EXPECT_TRUE(ContentType::isNotification(ContentType::groupCreated));
    // A revocation counts as a notification too, so code that filters by this test treats it like
    // the group events.
    EXPECT_TRUE(ContentType::isNotification(ContentType::revoke));
    // Three separate codes count as custom messages, so comparing with ContentType::custom alone
    // would miss two of them.
    for (auto t :
         {ContentType::custom, ContentType::customVariant119, ContentType::customVariant120})
        EXPECT_TRUE(ContentType::isCustom(t)) << t;
    EXPECT_FALSE(ContentType::isCustom(111));

    using chatcore::ReceiveOption;
    // An option that is not set counts as not muted, the same as 0.
    EXPECT_FALSE(ReceiveOption::isMuted(std::nullopt));
    EXPECT_FALSE(ReceiveOption::isMuted(0));
    EXPECT_TRUE(ReceiveOption::isMuted(ReceiveOption::muted));
    EXPECT_TRUE(ReceiveOption::isMuted(1));
}

} // namespace
