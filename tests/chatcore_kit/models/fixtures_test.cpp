// Every record read from a fixture of the IM core's JSON and written back. The fixtures list
// their keys in the order the records write them, so an exact comparison also checks the order,
// nested records included; the nulls that writing adds for empty fields are dropped first.

#include "chatcore_kit/src/models/advanced_message.h"
#include "chatcore_kit/src/models/conversation_info.h"
#include "chatcore_kit/src/models/friend_info.h"
#include "chatcore_kit/src/models/group_info.h"
#include "chatcore_kit/src/models/input_status_changed_data.h"
#include "chatcore_kit/src/models/message.h"
#include "chatcore_kit/src/models/message_notices.h"
#include "chatcore_kit/src/models/search_result.h"
#include "chatcore_kit/src/models/user_info.h"
#include "tests/chatcore_kit/models/model_test_support.h"

#include <gtest/gtest.h>

namespace {

using model_test::fixture;
using model_test::withoutNulls;

using RoundTrip = kit::Value (*)(const kit::Value &);

// One function per record type, all with the same signature, so that records of unrelated types
// can stand in one table as plain function pointers. R needs a static fromJson and a toJson.
template <class R> kit::Value roundTrip(const kit::Value &json) {
    return R::fromJson(json).toJson();
}

// One row of the tables below. A new record needs a fixture file and a row here; the third field
// can be left out when the record writes what it read.
struct FixtureCase {
    // Also names the case in failure messages.
    const char *file;
    RoundTrip roundTrip;
    // Set where the written form differs from the input by design.
    const char *writtenFile = nullptr;
};

// The ASSERT inside returns from this function only, so a record that fails to read does not keep
// the caller's loop from checking the remaining fixtures.
void expectRoundTrip(const FixtureCase &c) {
    SCOPED_TRACE(c.file);
    const kit::Value in = fixture(c.file);
    const kit::Value expected = c.writtenFile ? fixture(c.writtenFile) : in;
    // Declared outside the macro below, because the checks after it need the value as well.
    kit::Value written;
    ASSERT_NO_THROW(written = c.roundTrip(in));
    // Nulls are dropped on both sides, so a fixture may hold some itself: {"a":1,"b":null} matches
    // {"a":1}. The comparison is of text, which makes the order of keys count.
    EXPECT_EQ(withoutNulls(written).dump(), withoutNulls(expected).dump());
    // Reading what was written changes nothing, nulls included; a record whose written form
    // differs by design cannot come back from it.
    if (!c.writtenFile) {
        // Here the nulls stay in. A field written as null has to be accepted on reading and
        // written as null again, or this second pass throws or differs.
        EXPECT_EQ(c.roundTrip(written), written);
    }
}

// The last two rows are not messages but the records for read receipts and revocations, which have
// their own types.
TEST(ModelFixtures, MessagesOfEveryContentTypeRoundTrip) {
    const FixtureCase cases[] = {
        {"message_text.json", roundTrip<chatcore::Message>},
        {"message_picture.json", roundTrip<chatcore::Message>},
        {"message_voice.json", roundTrip<chatcore::Message>},
        {"message_video.json", roundTrip<chatcore::Message>},
        {"message_file.json", roundTrip<chatcore::Message>},
        {"message_merged.json", roundTrip<chatcore::Message>},
        {"message_location.json", roundTrip<chatcore::Message>},
        {"message_custom.json", roundTrip<chatcore::Message>},
        {"message_quote.json", roundTrip<chatcore::Message>},
        {"message_group_notification.json", roundTrip<chatcore::Message>},
        {"message_revoke.json", roundTrip<chatcore::Message>},
        {"message_carried_elems.json", roundTrip<chatcore::Message>},
        {"read_receipt_info.json", roundTrip<chatcore::ReadReceiptInfo>},
        {"revoked_info.json", roundTrip<chatcore::RevokedInfo>},
    };
    for (const auto &c : cases)
        expectRoundTrip(c);
}

// The public user record is the one row with a separate expected file. It is compared with that
// file and skips the second pass.
TEST(ModelFixtures, ConversationGroupUserAndSearchRecordsRoundTrip) {
    const FixtureCase cases[] = {
        {"conversation_info.json", roundTrip<chatcore::ConversationInfo>},
        {"group_info.json", roundTrip<chatcore::GroupInfo>},
        {"group_members_info.json", roundTrip<chatcore::GroupMembersInfo>},
        {"group_application_info.json", roundTrip<chatcore::GroupApplicationInfo>},
        {"user_info.json", roundTrip<chatcore::UserInfo>},
        {"public_user_info.json", roundTrip<chatcore::PublicUserInfo>,
         "public_user_info.written.json"},
        {"friend_info.json", roundTrip<chatcore::FriendInfo>},
        {"blacklist_info.json", roundTrip<chatcore::BlacklistInfo>},
        {"friend_application_info.json", roundTrip<chatcore::FriendApplicationInfo>},
        {"user_status_info.json", roundTrip<chatcore::UserStatusInfo>},
        {"input_status_changed_data.json", roundTrip<chatcore::InputStatusChangedData>},
        {"advanced_message.json", roundTrip<chatcore::AdvancedMessage>},
        {"search_result.json", roundTrip<chatcore::SearchResult>},
    };
    for (const auto &c : cases)
        expectRoundTrip(c);
}

// The fields the app reads come out of the fixtures with their values, not just back into JSON.
TEST(ModelFixtures, ContentLandsInTheElementItsTypeNames) {
    const auto text = chatcore::Message::fromJson(fixture("message_text.json"));
    // The type is an optional, so this also fails when the field was not read at all.
    EXPECT_EQ(text.contentType, chatcore::ContentType::text);
    // Elements are optional too and the next line looks inside, so a missing one has to end the
    // test here instead of being dereferenced.
    ASSERT_TRUE(text.textElem);
    // Characters of several scripts, an emoji, escaped quotes and a line break in one string: each
    // must come out of the JSON decoded.
    EXPECT_EQ(text.textElem->content, "你好 👋 สวัสดี \"quoted\"\nsecond line");
    // Too large for 32 bits, which end at 2,147,483,647, so a narrower field would change the
    // value.
    EXPECT_EQ(text.sendTime, 1718000000123);
    EXPECT_EQ(text.status, chatcore::MessageStatus::sent);
    EXPECT_EQ(text.sessionType, chatcore::SessionType::oneToOne);

    const auto picture = chatcore::Message::fromJson(fixture("message_picture.json"));
    ASSERT_TRUE(picture.pictureElem && picture.pictureElem->bigPicture);
    EXPECT_EQ(picture.pictureElem->bigPicture->width, 1440);
    // The map of extras has no fixed fields and is kept as a JSON value, so the boolean inside
    // stays a boolean.
    EXPECT_EQ(picture.exMap, kit::Value({{"pinned", true}}));

    const auto merged = chatcore::Message::fromJson(fixture("message_merged.json"));
    ASSERT_TRUE(merged.mergeElem && merged.mergeElem->multiMessage);
    ASSERT_EQ(merged.mergeElem->multiMessage->size(), 2u);
    // A merged message carries whole messages, each with its own typed element; the second one
    // here is a picture.
    EXPECT_EQ((*merged.mergeElem->multiMessage)[1].pictureElem->snapshotPicture->url,
              "https://cdn.sarnme.example/s.png");

    const auto location = chatcore::Message::fromJson(fixture("message_location.json"));
    EXPECT_DOUBLE_EQ(*location.locationElem->latitude, 13.730622);

    const auto quote = chatcore::Message::fromJson(fixture("message_quote.json"));
    ASSERT_TRUE(quote.quoteElem && quote.quoteElem->quoteMessage);
    // The quoted message is a complete Message again, with its own ids, while the text beside it
    // is the reply.
    EXPECT_EQ(quote.quoteElem->quoteMessage->serverMsgID, "s-000101");
    EXPECT_EQ(quote.quoteElem->text, "👍");

    const auto notice = chatcore::Message::fromJson(fixture("message_group_notification.json"));
    EXPECT_TRUE(chatcore::ContentType::isNotification(*notice.contentType));
    // The detail is JSON text inside a string. The record hands it on unparsed, so it takes a
    // second parse to reach the invited user.
    EXPECT_EQ(kit::Value::parse(*notice.notificationElem->detail)["invitedUserList"][0]["userID"],
              "u1003");

    const auto page = chatcore::AdvancedMessage::fromJson(fixture("advanced_message.json"));
    ASSERT_TRUE(page.messageList);
    ASSERT_EQ(page.messageList->size(), 2u);
    // The messages of a page are read into typed records as well, here a file message in second
    // place.
    EXPECT_EQ((*page.messageList)[1].fileElem->fileName, "a.txt");
    EXPECT_EQ(page.isEnd, false);

    const auto conversation =
        chatcore::ConversationInfo::fromJson(fixture("conversation_info.json"));
    EXPECT_EQ(conversation.unreadCount, 4);
    // A last message that is refused leaves this empty without failing the conversation, so its
    // presence is checked before it is used.
    ASSERT_TRUE(conversation.latestMsg);
    EXPECT_EQ(conversation.latestMsg->clientMsgID, "loc-0001");
}

} // namespace
