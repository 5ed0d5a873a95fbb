// The row decisions that need no widget: sizes, texts, grouping of rows, the read mark and the
// retry action.
#include "app/chat/rows/row_rules.h"
#include "rows_fixture.h"

#include "testing/run_task.h"

namespace rows_test {
namespace {

// Checks the functions that turn a message, or a host with its message list, into plain values:
// size texts, bubble sizes, call texts, row shapes, read marks and retry actions. Several tests
// walk a table of inputs and expected results; those about rows fill host->messages, where index 0
// is the newest, and pass the host with an index. Neighbours count too: a row's shape depends on
// the older message at the next index, its read mark on newer ones at lower indexes. Revokes and
// read ids live beside the list in the host, so they are cleared between steps.
constexpr std::int64_t kMinute = 60'000;

// Missing, zero and negative sizes give an empty text. The unit is chosen from the raw byte count
// before rounding, which is why 1048575 bytes, one short of a megabyte, reads "1024.0 KB" and not
// "1.0 MB".
TEST(RowSizes, FmtSize) {
    const struct {
        std::optional<std::int64_t> bytes;
        const char *text;
    } cases[] = {{std::nullopt, ""},
                 {0, ""},
                 {-5, ""},
                 {1, "1 B"},
                 {1023, "1023 B"},
                 {1024, "1.0 KB"},
                 {1536, "1.5 KB"},
                 {1048575, "1024.0 KB"},
                 {1048576, "1.0 MB"},
                 {5767168, "5.5 MB"}};
    for (const auto &c : cases)
        EXPECT_EQ(sarn::_fmtSize(c.bytes), QString::fromUtf8(c.text)) << (c.bytes ? *c.bytes : -1);
}

// The height is 200 × h / w, then clamped: 1920 × 1080 gives 200 × 1080 / 1920 = 112.5 for both
// kinds. 1000 × 4000 would give 800 and stops at 280 for a picture and 300 for a video; 4000 ×
// 1000 would give 50 and is raised to 90 and 110. A missing, zero or negative side skips the
// division and yields the fixed 140 or 150.
TEST(RowSizes, PictureAndVideoHeightsComeFromTheCarriedSizes) {
    const struct {
        std::optional<std::int64_t> w, h;
        double picture, video;
    } cases[] = {
        {1000, 4000, 280, 300},        // tall: clamped down
        {4000, 1000, 90, 110},         // wide: 50 clamped up
        {1000, 1000, 200, 200},        // square
        {1920, 1080, 112.5, 112.5},    // a video still of 1920 × 1080
        {std::nullopt, 500, 140, 150}, // a size missing
        {0, 500, 140, 150},            // a zero width never divides
        {800, -1, 140, 150},
    };
    for (const auto &c : cases) {
        Message pic = msg("p", "peer", 102);
        pic.pictureElem = chatcore::PictureElem{};
        pic.pictureElem->sourcePicture = chatcore::PictureInfo{};
        pic.pictureElem->sourcePicture->width = c.w;
        pic.pictureElem->sourcePicture->height = c.h;
        Message vid = msg("v", "peer", 104);
        vid.videoElem = chatcore::VideoElem{};
        vid.videoElem->snapshotWidth = c.w;
        vid.videoElem->snapshotHeight = c.h;
        // Only the width is ever missing in the table, so the height can be dereferenced directly;
        // a new case without a height would need value_or here as well.
        const std::string label = std::to_string(c.w.value_or(-1)) + "x" + std::to_string(*c.h);
        EXPECT_DOUBLE_EQ(sarn::pictureBubbleHeight(pic), c.picture) << label;
        EXPECT_DOUBLE_EQ(sarn::videoBubbleHeight(vid), c.video) << label;
    }
    // With no size set on the message at all, the same fallback heights apply as for an unusable
    // size.
    EXPECT_DOUBLE_EQ(sarn::pictureBubbleHeight(msg("none", "peer", 102)), 140);
    EXPECT_DOUBLE_EQ(sarn::videoBubbleHeight(msg("none", "peer", 104)), 150);
}

// The width is 72 + 4 × seconds, held between 72 and 220: 10 seconds give 112, and 37 seconds
// reach 72 + 148 = 220 exactly. The largest 64-bit duration is in the table because multiplying it
// by four would overflow, so it has to end at the upper bound without that product being formed.
TEST(RowSizes, VoiceWidthGrowsFourPixelsASecondWithinItsBounds) {
    const struct {
        std::optional<std::int64_t> seconds;
        int width;
    } cases[] = {
        {std::nullopt, 72}, {0, 72},   {1, 76},  {10, 112},
        {37, 220},          {40, 220}, {-3, 72}, {std::numeric_limits<std::int64_t>::max(), 220}};
    for (const auto &c : cases) {
        Message m = msg("v", "peer", 103);
        m.soundElem = chatcore::SoundElem{};
        m.soundElem->duration = c.seconds;
        EXPECT_EQ(sarn::voiceBubbleWidth(m), c.width) << c.seconds.value_or(-1);
    }
}

// The second argument of callRecordText tells whether the reader placed the call, and it changes
// the wording for calls that were cancelled, unanswered, rejected or busy. A finished call reads
// the same on both sides and shows hours only when there are some: 65 seconds are 01:05, 3725 are
// 1:02:05. A result the code does not know falls back to the text of "failed".
TEST(CallRecordText, DependsOnTheResultAndWhoPlacedTheCall) {
    const struct {
        const char *media, *result;
        std::int64_t dur;
        const char *own, *other;
    } cases[] = {
        {"audio", "ok", 65, "语音通话 01:05", "语音通话 01:05"},
        {"video", "ok", 3725, "视频通话 1:02:05", "视频通话 1:02:05"},
        {"audio", "cancelled", 0, "已取消", "对方已取消"},
        {"audio", "noanswer", 0, "对方未接听", "未接来电"},
        {"video", "rejected", 0, "对方已拒绝", "已拒绝"},
        {"audio", "busy", 0, "对方忙线", "未接来电"},
        {"audio", "failed", 0, "通话未接通", "通话未接通"},
        {"audio", "something-new", 0, "通话未接通", "通话未接通"},
    };
    for (const auto &c : cases) {
        sarn::CallRecord r;
        r.media = c.media;
        r.result = c.result;
        r.dur = c.dur;
        EXPECT_EQ(sarn::callRecordText(r, true), QString::fromUtf8(c.own)) << c.result;
        EXPECT_EQ(sarn::callRecordText(r, false), QString::fromUtf8(c.other)) << c.result;
    }
}

TEST(CallRecordText, GroupCallRecords) {
    sarn::GroupCallRecord start;
    start.kind = "start";
    start.media = "video";
    start.name = "Ann";
    EXPECT_EQ(sarn::groupCallRecordText(start), QStringLiteral("Ann 发起了群视频通话"));
    // Kind and media stay at their defaults here, and such a record reads as the end of a voice
    // call; 125 seconds become 02:05.
    sarn::GroupCallRecord end;
    end.dur = 125;
    end.n = 4;
    EXPECT_EQ(sarn::groupCallRecordText(end), QStringLiteral("群语音通话结束 · 02:05 · 最多 4 人"));
}

class RowShapeTest : public RowsFixture {};

TEST_F(RowShapeTest, TheOldestShownMessageAlwaysHasATimeBar) {
    host->messages = {msg("a", "peer", 101)};
    EXPECT_TRUE(sarn::rowShape(*host, 0).timeBar);
    // A message without a send time above: a bar as well.
    Message above = msg("b", "peer", 101);
    above.sendTime.reset();
    host->messages = {msg("a", "peer", 101), above};
    EXPECT_TRUE(sarn::rowShape(*host, 0).timeBar);
}

// A gap of five minutes or more brings a time bar, and a bar ends the continuation; one
// millisecond less and the row still continues. The last case shows that the two answers are
// separate: one minute after another sender there is no bar, yet the row does not continue.
TEST_F(RowShapeTest, ContinuationWithinFiveMinutesFromTheSameSender) {
    const std::int64_t t0 = 1'765'000'000'000LL;
    const struct {
        std::int64_t gap;
        std::string olderSender;
        bool timeBar, continues;
    } cases[] = {
        {4 * kMinute, "peer", false, true},
        {5 * kMinute - 1, "peer", false, true},
        {5 * kMinute, "peer", true, false},
        {kMinute, "other", false, false},
    };
    for (const auto &c : cases) {
        host->messages = {msg("new", "peer", 101, t0 + c.gap), msg("old", c.olderSender, 101, t0)};
        const auto shape = sarn::rowShape(*host, 0);
        EXPECT_EQ(shape.timeBar, c.timeBar) << c.gap;
        EXPECT_EQ(shape.continues, c.continues) << c.gap << " " << c.olderSender;
    }
}

// The two messages share a sender and are one minute apart, so they would continue if the older
// one were an ordinary message. Each step changes only that older entry, through the revoked set
// or its content type.
TEST_F(RowShapeTest, NeverContinuesARevokeOrSystemNotice) {
    const std::int64_t t0 = 1'765'000'000'000LL;
    host->messages = {msg("new", "peer", 101, t0 + kMinute), msg("old", "peer", 101, t0)};
    host->revoked.insert("old");
    EXPECT_FALSE(sarn::rowShape(*host, 0).continues);
    host->revoked.clear();
    host->messages[1].contentType = 2101;
    EXPECT_FALSE(sarn::rowShape(*host, 0).continues);
    host->messages[1].contentType = 1501;
    EXPECT_FALSE(sarn::rowShape(*host, 0).continues);
}

TEST_F(RowShapeTest, KindsOfRows) {
    host->messages = {msg("a", "me", 101)};
    EXPECT_EQ(sarn::rowShape(*host, 0).kind, sarn::RowKind::message);
    host->revoked.insert("a");
    EXPECT_EQ(sarn::rowShape(*host, 0).kind, sarn::RowKind::revoked);
    // The set has to be empty again, or the next check could not show that type 2101 alone makes a
    // revoked row.
    host->revoked.clear();
    host->messages[0].contentType = 2101;
    EXPECT_EQ(sarn::rowShape(*host, 0).kind, sarn::RowKind::revoked);
    host->messages[0].contentType = 1201;
    EXPECT_EQ(sarn::rowShape(*host, 0).kind, sarn::RowKind::notice);
    // A message without a content type is still drawn as an ordinary message, not as a notice.
    host->messages[0].contentType.reset();
    EXPECT_EQ(sarn::rowShape(*host, 0).kind, sarn::RowKind::message);
}

TEST_F(RowShapeTest, SenderNameFallsBackToTheNicknameThenTheId) {
    Message m = msg("a", "u7", 101);
    m.senderNickname = "Seven";
    host->messages = {m};
    EXPECT_EQ(sarn::rowShape(*host, 0).senderName, QStringLiteral("Seven"));
    host->messages[0].senderNickname.reset();
    EXPECT_EQ(sarn::rowShape(*host, 0).senderName, QStringLiteral("u7"));
    host->messages[0].sendID.reset();
    EXPECT_EQ(sarn::rowShape(*host, 0).senderName, QString());
}

// The result has three states: no value for no mark, false for unread, true for read. Index 2 is
// the oldest entry, and the two newer ones are changed in turn to see which of them speak for it.
TEST_F(RowShapeTest, ReadMark) {
    // Newest first: "n" is newer than "o".
    host->messages = {msg("n", "me", 101), msg("peer1", "peer", 101), msg("o", "me", 101)};
    EXPECT_EQ(sarn::_tick(*host, 2), std::optional<bool>(false));
    // A newer own message read: the older one counts as read too.
    host->readIds.insert("n");
    EXPECT_EQ(sarn::_tick(*host, 2), std::optional<bool>(true));
    // Read ids are cleared so that the next result rests on the isRead flag of the newer message
    // alone.
    host->readIds.clear();
    host->messages[0].isRead = true;
    EXPECT_EQ(sarn::_tick(*host, 2), std::optional<bool>(true));
    // A read message of the peer newer than it says nothing.
    host->messages[0].isRead = false;
    host->messages[1].isRead = true;
    EXPECT_EQ(sarn::_tick(*host, 2), std::optional<bool>(false));

    // No mark while sending, failed, for a placeholder, or for a notice.
    for (const auto &change : std::vector<std::function<void(Message &)>>{
             [](Message &m) { m.status = 1; }, [](Message &m) { m.status = 3; },
             [](Message &m) { m.clientMsgID = "pending_4"; },
             [](Message &m) { m.contentType = 1501; }}) {
        // The list is rebuilt for each change, so every one of them has to remove the mark by
        // itself.
        host->messages = {msg("o", "me", 101)};
        change(host->messages[0]);
        EXPECT_EQ(sarn::_tick(*host, 0), std::nullopt);
    }
}

// A failed message with an ordinary id can be resent as it is. One whose id starts with "pending_"
// can be retried only through an action stored under that id, and a message that has not failed,
// or has an empty id, gets no retry.
TEST_F(RowShapeTest, RetryActionOfAFailedMessage) {
    Message failed = msg("c9", "me", 101);
    failed.status = 3;
    Message pending = msg("pending_3", "me", 102);
    pending.status = 3;
    Message sent = msg("c1", "me", 101);

    EXPECT_TRUE(sarn::_retryFor(*host, failed).has_value()) << "a failed sent message resends";
    EXPECT_FALSE(sarn::_retryFor(*host, pending).has_value()) << "a placeholder needs its action";
    EXPECT_FALSE(sarn::_retryFor(*host, sent).has_value());
    Message noId = failed;
    noId.clientMsgID = "";
    EXPECT_FALSE(sarn::_retryFor(*host, noId).has_value());

    int ran = 0;
    // The coroutine counts through a reference to ran, so it must finish before the test returns;
    // runTask below sees to that.
    host->actions["pending_3"] = [&ran]() -> kit::Task<Message> {
        ++ran;
        co_return msg("c3", "me", 102);
    };
    auto action = sarn::_retryFor(*host, pending);
    ASSERT_TRUE(action.has_value());
    // Calling the action only yields a task, and runTask drives it to its result. The count of one
    // and the id "c3" show that the stored action ran, not an ordinary resend.
    Message out = testing_support::runTask((*action)());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(out.clientMsgID, std::string("c3"));
}

} // namespace
} // namespace rows_test
