/*
 * Checks the helpers that turn times, file paths, coordinates and chat messages into short texts
 * or yes-or-no answers. Most cases are tables of input and exact output, with a trace that names
 * the failing row. Message cases build their input with a few small builders and pass it to the
 * preview, notice or reaction functions, which must cope with absent elements and broken JSON. The
 * time zone, the signed-in user and the remote flags are shared by the whole process, so the
 * fixtures set them up before a case and put them back afterwards.
 */
#include "app/services.h"
#include "app/calls/call_messages.h"
#include "app/session/im_service.h"
#include "app/translation/remote_flags.h"
#include "app/text/map_link.h"
#include "app/text/media_kind.h"
#include "app/text/message_preview.h"
#include "app/text/time_format.h"
#include "testing/fake_clock.h"
#include "testing/fake_prefs.h"
#include "testing/run_task.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace sarn {
namespace {

using chatcore::Message;

// Local times in a zone with daylight saving, so that day arithmetic meets 23-hour days.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        previous = qgetenv("TZ");
        qputenv("TZ", "Europe/Amsterdam");
        // Makes the C library take up the changed TZ; setting the variable alone may leave the old
        // zone in use.
        tzset();
    }
    void TearDown() override {
        qputenv("TZ", previous);
        tzset();
    }
    static QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
        // The fields are read in the zone that SetUp selects, so this gives the intended instants
        // only once SetUp has run.
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
    }
    QByteArray previous;
};

using TimeFormatTest = LocalZone;

TEST_F(TimeFormatTest, ChatAndListLabelsByCalendarDay) {
    const QDateTime now = at(2026, 12, 17, 10, 0); // a Thursday
    struct Case {
        QDateTime time;
        const char *chat;
        const char *list;
    };
    // Calendar days decide, not elapsed hours: 23:59 on the 16th is about ten hours before now,
    // yet counts as yesterday. Two to six days back give the weekday, so the 11th shows as Friday,
    // and from seven days on the date appears. The year is added only when it differs from the
    // current one. The list form drops the clock time for anything older than today.
    const std::vector<Case> cases = {
        {at(2026, 12, 17, 0, 0), "00:00", "00:00"},
        {at(2026, 12, 17, 9, 5), "09:05", "09:05"},
        {at(2026, 12, 18, 8, 0), "08:00", "08:00"}, // a future time shows as today
        {at(2026, 12, 16, 23, 59), "昨天 23:59", "昨天"},
        {at(2026, 12, 16, 0, 0), "昨天 00:00", "昨天"},
        {at(2026, 12, 15, 23, 59), "星期二 23:59", "星期二"},
        {at(2026, 12, 11, 7, 3), "星期五 07:03", "星期五"},
        {at(2026, 12, 14, 7, 3), "星期一 07:03", "星期一"},
        {at(2026, 12, 13, 7, 3), "星期日 07:03", "星期日"},
        // The same weekday a week ago shows the date.
        {at(2026, 12, 10, 9, 0), "12月10日 09:00", "12/10"},
        {at(2026, 1, 2, 18, 30), "1月2日 18:30", "1/2"},
        {at(2025, 12, 31, 8, 5), "2025年12月31日 08:05", "2025/12/31"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(formatChatTime(now, c.time).toStdString(), c.chat);
        EXPECT_EQ(formatConversationTime(now, c.time).toStdString(), c.list);
    }
}

TEST_F(TimeFormatTest, DaylightSavingChangesDoNotMoveMessagesBetweenDays) {
    // 29 March 2026 has 23 hours here: from its midnight to the next midnight is less than 24
    // hours, yet it is yesterday.
    ASSERT_EQ(at(2026, 3, 29, 0, 0).secsTo(at(2026, 3, 30, 0, 0)), 23 * 3600);
    // Both assertions guard the setup. If the zone had not taken effect, these days would have 24
    // hours and the checks below would prove nothing about daylight saving.
    ASSERT_EQ(at(2026, 10, 25, 0, 0).secsTo(at(2026, 10, 26, 0, 0)), 25 * 3600);
    const QDateTime afterSpring = at(2026, 3, 30, 0, 30);
    // Dividing the 23 hours between the two midnights by 24 would give 0 days and label this
    // message as today's.
    EXPECT_EQ(formatChatTime(afterSpring, at(2026, 3, 29, 0, 45)), "昨天 00:45");
    EXPECT_EQ(formatConversationTime(afterSpring, at(2026, 3, 29, 0, 45)), "昨天");
    // From midnight on the 23rd to midnight on the 30th is 167 hours, which divides to 6 whole
    // days and would show a weekday. Counted by calendar it is 7 days, so the date is expected;
    // the 24th, at 6 days, still gets its weekday.
    EXPECT_EQ(formatChatTime(afterSpring, at(2026, 3, 23, 12, 0)), "3月23日 12:00");
    EXPECT_EQ(formatChatTime(afterSpring, at(2026, 3, 24, 12, 0)), "星期二 12:00");
    // 25 October 2026 has 25 hours.
    const QDateTime afterAutumn = at(2026, 10, 26, 23, 30);
    EXPECT_EQ(formatChatTime(afterAutumn, at(2026, 10, 26, 0, 10)), "00:10");
    // With the extra hour, 48 hours and 20 minutes lie between the two times. Counting elapsed
    // hours would make that two days and show a weekday.
    EXPECT_EQ(formatChatTime(afterAutumn, at(2026, 10, 25, 0, 10)), "昨天 00:10");
}

TEST_F(TimeFormatTest, MillisecondFormsUseTheAppClock) {
    // The forms without a "now" argument take it from the app clock, so the fake one starts at the
    // same Thursday as the table above.
    testing_support::FakeClock clock(at(2026, 12, 17, 10, 0).toMSecsSinceEpoch());
    EXPECT_EQ(formatChatTime(at(2026, 12, 16, 23, 59).toMSecsSinceEpoch()), "昨天 23:59");
    EXPECT_EQ(formatConversationTime(at(2026, 12, 16, 23, 59).toMSecsSinceEpoch()), "昨天");
    EXPECT_EQ(formatConversationTime(at(2026, 12, 17, 9, 1).toMSecsSinceEpoch()), "09:01");
}

TEST(TimeBarTest, FiveWholeMinutesApartInEitherOrder) {
    const std::int64_t t = 1'765'000'000'000LL;
    struct Case {
        std::optional<std::int64_t> above;
        bool bar;
    };
    // The distance counts in both directions: 299,999 ms is too close and 300,000 ms earns a bar.
    // With nothing above, the bar always shows. The last row lies 400 days back, 34,560,000,000
    // ms, which a 32-bit difference could not hold.
    const std::vector<Case> cases = {
        {std::nullopt, true},           {t, false},          {t - 299'999, false},
        {t + 299'999, false},           {t - 300'000, true}, {t + 300'000, true},
        {t - 86'400'000LL * 400, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.above ? std::to_string(*c.above - t) : "none");
        EXPECT_EQ(shouldShowTimeBar(c.above, t), c.bar);
    }
}

TEST(MediaKindTest, VideoTestMimeAndDuration) {
    struct Path {
        const char *path;
        bool video;
        const char *mime;
    };
    // Only the text after the last dot counts, in either case. That is why "archive.mp4.zip" is no
    // video and the dot in the folder name "/a.b" does not help "clip". The MIME function answers
    // "video/mp4" for anything it does not know, even a photo, so its result can't be used to tell
    // whether a path is a video.
    const std::vector<Path> paths = {
        {"/a/clip.mp4", true, "video/mp4"},
        {"/a/clip.MOV", true, "video/quicktime"},
        {"c.m4v", true, "video/mp4"},
        {"c.3gp", true, "video/3gpp"},
        {"c.webm", true, "video/webm"},
        {"c.MKV", true, "video/x-matroska"},
        {"c.avi", true, "video/x-msvideo"},
        {"/a.b/clip", false, "video/mp4"},
        {"photo.jpg", false, "video/mp4"},
        {"noext", false, "video/mp4"},
        {"mov", false, "video/quicktime"}, // no ".": the whole path is the extension
        {"archive.mp4.zip", false, "video/mp4"},
    };
    for (const auto &p : paths) {
        SCOPED_TRACE(p.path);
        EXPECT_EQ(isVideoPath(p.path), p.video);
        EXPECT_EQ(videoMime(p.path).toStdString(), p.mime);
    }
    // Minutes are not carried into hours, so 3600 gives "60:00". For -1 the minutes round down to
    // -1 and the seconds wrap to 59; plain C++ division would give 0 and -1 instead.
    const std::vector<std::pair<std::int64_t, const char *>> durations = {
        {0, "0:00"},  {9, "0:09"},     {59, "0:59"},    {60, "1:00"},
        {75, "1:15"}, {3599, "59:59"}, {3600, "60:00"}, {-1, "-1:59"},
    };
    for (const auto &[s, text] : durations) {
        SCOPED_TRACE(s);
        EXPECT_EQ(fmtDuration(s).toStdString(), text);
    }
}

TEST(MapLinkTest, CoordinatesParseFormatAndLink) {
    EXPECT_EQ(coordText(13.7563, 100.5018), "13.75630, 100.50180");
    // The second value rounds to zero at five decimals but keeps its minus sign.
    EXPECT_EQ(coordText(-33.8688, -0.000004), "-33.86880, -0.00000");

    struct Case {
        const char *text;
        std::optional<std::pair<double, double>> value;
    };
    // One comma, ASCII or full-width, may separate the numbers, with or without blanks, or blanks
    // alone may do so. The limits of 90 and 180 degrees are themselves allowed. Two commas, a
    // third number, a leading plus and a point with no digits after it are refused.
    const std::vector<Case> cases = {
        {"13.7563,100.5018", std::make_pair(13.7563, 100.5018)},
        {"  13.7563 , 100.5018  ", std::make_pair(13.7563, 100.5018)},
        {"13.7563，100.5018", std::make_pair(13.7563, 100.5018)},
        {" 13.7563   100.5018 ", std::make_pair(13.7563, 100.5018)},
        {"-90,-180", std::make_pair(-90.0, -180.0)},
        {"90 180", std::make_pair(90.0, 180.0)},
        {"91,0", std::nullopt},
        {"0,180.5", std::nullopt},
        {"13.7563", std::nullopt},
        {"13.7563,,100", std::nullopt},
        {"a,b", std::nullopt},
        {"1.,2", std::nullopt},
        {"+1,2", std::nullopt},
        {"1,2,3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parseLatLng(QString::fromUtf8(c.text));
        // Must stop the case on a mismatch, since the lines below read both optionals after
        // testing only one of them.
        ASSERT_EQ(got.has_value(), c.value.has_value());
        if (!got) continue;
        EXPECT_DOUBLE_EQ(got->lat, c.value->first);
        EXPECT_DOUBLE_EQ(got->lng, c.value->second);
    }

    // What coordText writes reads back as the same coordinate.
    for (const auto &[lat, lng] : std::vector<std::pair<double, double>>{
             {13.75630, 100.50180}, {-45.5, -120.25}, {0, 0}, {89.99999, -179.99999}}) {
        // The inputs have no more than the five decimals that coordText writes. A finer value
        // would come back rounded and fail the comparison.
        const auto back = parseLatLng(coordText(lat, lng));
        ASSERT_TRUE(back.has_value()) << lat << "," << lng;
        EXPECT_DOUBLE_EQ(back->lat, lat);
        EXPECT_DOUBLE_EQ(back->lng, lng);
    }

    const QUrl url = googleMapsUri(13.7563, -100.5018);
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), kMapsHost);
    EXPECT_EQ(url.path(), "/maps/search/");
    // The link carries six decimals where coordText gives five, and the comma must be encoded as
    // %2C.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(),
              std::string("https://") + kMapsHost +
                  "/maps/search/?api=1&query=13.756300%2C-100.501800");
}

// Messages as the IM core delivers them.
Message text(const std::string &id, const std::string &content, const std::string &from = "u2") {
    Message m;
    // An empty id gives a message whose client id is present but empty, which the reaction cases
    // use as a target that can't be referred to.
    m.clientMsgID = id;
    m.serverMsgID = "s_" + id;
    m.sendID = from;
    m.contentType = 101;
    m.textElem = chatcore::TextElem{content};
    return m;
}

Message ofType(std::int64_t type) {
    // Fills in the common fields but no content element, so a case that uses the result as it is
    // shows what happens when the element for its type is absent.
    Message m;
    m.clientMsgID = "c1";
    m.serverMsgID = "s1";
    m.sendID = "u2";
    m.senderNickname = "Ann";
    m.contentType = type;
    return m;
}

Message reaction(const std::string &emoji, std::optional<Message> target,
                 const std::string &ex = R"({"k":"react"})") {
    // A reaction is sent as a quote message whose text is the emoji, and the ex field marks it as
    // a reaction. Without a valid mark, or without a usable target, the same message reads as an
    // ordinary quote.
    Message m = ofType(114);
    m.ex = ex;
    chatcore::QuoteElem q;
    q.text = emoji;
    // With no target the quoted message stays unset, which differs from quoting an empty message.
    if (target) q.quoteMessage = *target;
    m.quoteElem = q;
    return m;
}

Message notice(std::int64_t type, const std::string &detail) {
    Message m = ofType(type);
    m.notificationElem = chatcore::NotificationElem{detail, std::nullopt};
    return m;
}

class MessageTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Flags loaded by an earlier case would otherwise decide whether reactions are folded in
        // this one.
        sarn::Services::I().drop<sarn::RemoteFlags>();
        ImService::I().userID = QStringLiteral("me");
    }
    void TearDown() override {
        sarn::Services::I().drop<sarn::RemoteFlags>();
        ImService::I().userID.reset();
    }
    // The stored list names the features that are off. The preferences must be installed and
    // seeded before load, which reads them. Cases that don't call this run with reaction folding
    // on.
    void switchOff(const std::string &feature) {
        prefs.install();
        prefs.seed(RemoteFlags::kKey, kit::Value::array({feature}));
        testing_support::runTask(RemoteFlags::I().load());
    }
    testing_support::FakePrefs prefs;
    const std::optional<QString> me = QStringLiteral("me");
};

TEST_F(MessageTextTest, BodyOfEachContentType) {
    Message file = ofType(105);
    file.fileElem = chatcore::FileElem{};
    file.fileElem->fileName = "a b.pdf";
    Message unnamedFile = ofType(105);
    // Type 110 serves several purposes that only the data text tells apart: a group call record, a
    // call record, or something else that gets the general label.
    Message groupCall = ofType(110);
    groupCall.customElem = chatcore::CustomElem{GroupCallRecord{}.toData(), {}, {}};
    Message call = ofType(110);
    call.customElem = chatcore::CustomElem{CallRecord{}.toData(), {}, {}};
    Message custom = ofType(110);
    custom.customElem = chatcore::CustomElem{std::string(R"({"t":"other"})"), {}, {}};
    Message quote = ofType(114);
    quote.quoteElem = chatcore::QuoteElem{};
    quote.quoteElem->text = "re:\nok";

    struct Case {
        const char *what;
        Message m;
        const char *body;
    };
    // A line feed becomes a space while a carriage return stays, so "two\r\nthree" turns into
    // "two\r three". An absent element is no error: a text then has an empty body, and a file
    // shows its label without a name. Some notices get the general label here although
    // systemNoticeText has words for them.
    const std::vector<Case> cases = {
        {"text", text("t", "one\ntwo\r\nthree"), "one two\r three"},
        {"text without element", ofType(101), ""},
        {"picture", ofType(102), "[图片]"},
        {"voice", ofType(103), "[语音]"},
        {"video", ofType(104), "[视频]"},
        {"file", file, "[文件] a b.pdf"},
        {"file without name", unnamedFile, "[文件]"},
        {"merged", ofType(107), "[聊天记录]"},
        {"location", ofType(109), "[位置]"},
        {"group call record", groupCall, "[群通话]"},
        {"call record", call, "[通话]"},
        {"other custom", custom, "[消息]"},
        {"custom without element", ofType(110), "[消息]"},
        {"quote", quote, "re: ok"},
        {"revoke", ofType(2101), "撤回了一条消息"},
        {"card", ofType(108), "[消息]"},
        {"muted notice", notice(1514, "{}"), "[消息]"},
        {"admin notice", notice(1517, "{}"), "[消息]"},
        {"created notice", notice(1501, "{}"), "群聊已创建"},
        {"unknown", ofType(9999), "[消息]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_body(c.m).toStdString(), c.body);
    }
}

TEST_F(MessageTextTest, PreviewNamesOtherGroupMembersOnly) {
    Message picture = ofType(102);
    Message noNick = ofType(102);
    noNick.senderNickname = "";
    Message mine = ofType(102);
    mine.sendID = "me";
    Message noSender = ofType(102);
    noSender.sendID.reset();
    struct Case {
        const char *what;
        std::optional<Message> m;
        bool group;
        std::optional<QString> me;
        const char *preview;
    };
    // The sender's name goes in front only in a group and only for somebody else's message. An
    // empty nickname gives way to the user id, "u2". With no sender id there is no prefix, even
    // though the nickname is known. When signed out, no message can count as one's own, so the
    // prefix stays.
    const std::vector<Case> cases = {
        {"no message", std::nullopt, true, me, ""},
        {"group picture", picture, true, me, "Ann: [图片]"},
        {"nickname missing", noNick, true, me, "u2: [图片]"},
        {"one to one", picture, false, me, "[图片]"},
        {"own message", mine, true, me, "[图片]"},
        {"no sender", noSender, true, me, "[图片]"},
        {"revoke notice", ofType(2101), true, me, "撤回了一条消息"},
        {"signed out", picture, true, std::nullopt, "Ann: [图片]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(previewOf(c.m, c.group, c.me).toStdString(), c.preview);
    }
}

TEST_F(MessageTextTest, ReactionPreviews) {
    const Message longText = text("t1", "12345678901234567890");
    const Message emojiText = text("t2", "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"); // 15 code points
    // Trimmed, this is exactly 14 characters and is shown whole, while the 15 of the emoji text
    // are already too many.
    const Message shortText = text("t3", "  fourteen chars  ");
    Message noId = text("", "hello");
    struct Case {
        const char *what;
        Message m;
        const char *preview;
    };
    // A target that is too long keeps its first 7 code points and an ellipsis. Each of these emoji
    // takes two UTF-16 units, so cutting a QString at 7 units would leave three emoji and half of
    // a fourth. When the target is itself a reaction, the arrow and the quoted text are left out.
    const std::vector<Case> cases = {
        {"long target", reaction("👍", longText), "[表情回应] 👍 → 1234567…"},
        {"target cut by code points", reaction("👍", emojiText), "[表情回应] 👍 → 😀😀😀😀😀😀😀…"},
        {"trimmed short target", reaction("👍", shortText), "[表情回应] 👍 → fourteen chars"},
        {"withdrawn (1)", reaction("👍", longText, R"({"k":"react","off":1})"),
         "[取消回应] 👍 → 1234567…"},
        {"withdrawn (true)", reaction("👍", longText, R"({"k":"react","off":true})"),
         "[取消回应] 👍 → 1234567…"},
        {"off 0 is no withdrawal", reaction("👍", longText, R"({"k":"react","off":0})"),
         "[表情回应] 👍 → 1234567…"},
        {"reaction to a reaction", reaction("❤", reaction("👍", longText)), "[表情回应] ❤"},
        {"not a reaction: quoted without id", reaction("👍", noId), "👍"},
        {"not a reaction: no target", reaction("👍", std::nullopt), "👍"},
        {"not a reaction: broken ex", reaction("👍", longText, "{k:react"), "👍"},
        {"not a reaction: other kind", reaction("👍", longText, R"({"k":"x"})"), "👍"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(previewOf(c.m, false, me).toStdString(), c.preview);
    }
    // The group prefix goes in front of the reaction label as well.
    EXPECT_EQ(previewOf(reaction("👍", longText), true, me), "Ann: [表情回应] 👍 → 1234567…");
}

TEST_F(MessageTextTest, ReactionFoldSwitchedOffShowsTheQuoteText) {
    const Message r = reaction("👍", text("t1", "12345678901234567890"));
    // Confirms that the message is a reaction while the flag is on, so that the later false can
    // only be due to the switch.
    ASSERT_TRUE(isReaction(r));
    switchOff("reactionFold");
    EXPECT_FALSE(isReaction(r));
    EXPECT_EQ(previewOf(r, false, me), "👍");
}

TEST_F(MessageTextTest, ReactionOffFlag) {
    // A withdrawal needs both the reaction mark and an "off" that is true or the number 1, where
    // 1.0 counts as 1. The string "1" and the number 2 do not count. Valid JSON that is no object,
    // and text that is no JSON, give false and do not throw.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, false},
        {"", false},
        {R"({"k":"react","off":1})", true},
        {R"({"k":"react","off":1.0})", true},
        {R"({"k":"react","off":true})", true},
        {R"({"k":"react","off":"1"})", false},
        {R"({"k":"react","off":2})", false},
        {R"({"k":"react"})", false},
        {R"({"off":1})", false},
        {R"([1])", false},
        {"not json", false},
    };
    for (const auto &[ex, off] : cases) {
        SCOPED_TRACE(ex.value_or("none"));
        EXPECT_EQ(isReactionOffEx(ex), off);
    }
}

TEST_F(MessageTextTest, NoticeTexts) {
    // These four cover how a person is named: by nickname, as "你" when the id is that of the
    // signed-in user, and by the user id when there is no nickname, as with u4.
    const std::string ann = R"({"userID":"u2","nickname":"Ann"})";
    const std::string bob = R"({"userID":"u3","nickname":"Bob"})";
    const std::string self = R"({"userID":"me","nickname":"Me"})";
    const std::string idOnly = R"({"userID":"u4"})";
    // Joins raw JSON text, so whatever is passed as more must begin with a comma: op(ann,
    // R"(,"group":{})") adds a second member after opUser.
    const auto op = [&](const std::string &who, const std::string &more = "") {
        return R"({"opUser":)" + who + more + "}";
    };
    struct Case {
        std::int64_t type;
        std::string detail;
        const char *chat;
    };
    // Detail that is empty, broken or not an object is treated like one without members and gives
    // the wording without names. In member lists, entries that name nobody are skipped, so Bob,
    // u4, {} and 3 become "Bob、u4". If no names remain, or the operator is unknown, the whole
    // notice turns general. For 1517 a null groupMemberInfo counts as absent and the operator's
    // name is used, unlike an empty record. Types without a wording of their own give "系统消息".
    const std::vector<Case> cases = {
        {1501, op(ann), "Ann 创建了群聊"},
        {1501, "", "群聊已创建"},
        {1501, "not json", "群聊已创建"},
        {1501, "[1,2]", "群聊已创建"},
        {1501, op(self), "你 创建了群聊"},
        {1501, op(idOnly), "u4 创建了群聊"},
        {1501, op(R"("Ann")"), "群聊已创建"},
        {1502, op(ann), "Ann 更新了群头像"},
        {1502, "{}", "群头像已更新"},
        {1503, op(ann), "系统消息"},
        {1504, R"({"quitUser":)" + bob + "}", "Bob 退出了群聊"},
        {1504, op(ann), "有成员退出了群聊"},
        {1505, op(ann), "系统消息"},
        {1506, op(ann), "系统消息"},
        {1507, R"({"newGroupOwner":)" + bob + "}", "群主已转让给 Bob"},
        {1507, "{}", "群主已转让"},
        {1508, op(ann, R"(,"kickedUserList":[)" + bob + "," + idOnly + ",{},3]"),
         "Ann 将 Bob、u4 移出了群聊"},
        {1508, op(ann, R"(,"kickedUserList":[])"), "有成员被移出群聊"},
        {1508, R"({"kickedUserList":[)" + bob + "]}", "有成员被移出群聊"},
        {1509, op(ann, R"(,"invitedUserList":[)" + bob + "," + self + "]"),
         "Ann 邀请 Bob、你 加入了群聊"},
        {1509, op(ann, R"(,"invitedUserList":[])"), "有新成员加入群聊"},
        {1509, op(ann, R"(,"invitedUserList":{"a":1})"), "有新成员加入群聊"},
        {1510, R"({"entrantUser":)" + bob + "}", "Bob 加入了群聊"},
        {1510, "{}", "有新成员加入群聊"},
        {1511, op(ann), "Ann 解散了群聊"},
        {1511, "{}", "群聊已解散"},
        {1512, op(ann), "系统消息"},
        {1513, op(ann), "系统消息"},
        {1514, op(ann), "群聊已开启全员禁言"},
        {1515, op(ann), "群聊已关闭全员禁言"},
        {1516, op(ann), "系统消息"},
        {1517, op(ann, R"(,"groupMemberInfo":)" + bob), "Bob 被设为管理员"},
        {1517, op(ann, R"(,"groupMemberInfo":null)"), "Ann 被设为管理员"},
        {1517, op(ann), "Ann 被设为管理员"},
        // A member record that names nobody never yields a nameless notice.
        {1517, op(ann, R"(,"groupMemberInfo":"u3")"), "有成员被设为管理员"},
        {1517, op(ann, R"(,"groupMemberInfo":{})"), "有成员被设为管理员"},
        // The operator's name decides whether the notice names anyone.
        {1517, R"({"groupMemberInfo":)" + bob + "}", "有成员被设为管理员"},
        {1517, R"({"opUser":{},"groupMemberInfo":)" + bob + "}", "有成员被设为管理员"},
        {1517, "{}", "有成员被设为管理员"},
        {1518, op(ann), "有成员的管理员身份已取消"},
        {1519, op(ann), "Ann 更新了群公告"},
        {1519, "{}", "群公告已更新"},
        {1520, op(ann, R"(,"group":{"groupName":"Team"})"), "Ann 将群名称修改为「Team」"},
        {1520, op(ann, R"(,"group":{"groupName":""})"), "群名称已修改"},
        {1520, op(ann, R"(,"group":"Team")"), "群名称已修改"},
        {1521, op(ann), "系统消息"},
        {1500, op(ann), "系统消息"},
        {101, op(ann), "系统消息"},
        {2101, op(ann), "系统消息"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.detail);
        EXPECT_EQ(systemNoticeText(notice(c.type, c.detail)).toStdString(), c.chat);
    }
    // Here the notification element itself is missing, which must read the same as empty detail.
    Message bare = ofType(1511);
    EXPECT_EQ(systemNoticeText(bare), "群聊已解散");
}

TEST_F(MessageTextTest, PreviewPassesOnlyListedNoticesToTheNoticeText) {
    // All rows share this detail, which names an operator, so the type alone decides whether the
    // preview uses it.
    const std::string detail = R"({"opUser":{"userID":"u2","nickname":"Ann"}})";
    // A preview shows the general label for 1514, 1515 and 1517, although the chat has a full
    // sentence for them. For 2101 it is the other way round: the preview has its own revoke
    // wording where systemNoticeText gives only the general one.
    const std::vector<std::pair<std::int64_t, const char *>> cases = {
        {1501, "Ann 创建了群聊"}, {1502, "Ann 更新了群头像"}, {1503, "[消息]"},
        {1511, "Ann 解散了群聊"}, {1514, "[消息]"},           {1515, "[消息]"},
        {1517, "[消息]"},         {1519, "Ann 更新了群公告"}, {2101, "撤回了一条消息"},
    };
    for (const auto &[type, preview] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(previewOf(notice(type, detail), false, me).toStdString(), preview);
    }
    // The same notice that was reduced to a general label above keeps its full wording in the
    // chat.
    EXPECT_EQ(systemNoticeText(notice(1514, detail)), "群聊已开启全员禁言");
}

TEST_F(MessageTextTest, WhoMayReact) {
    // A message that may be reacted to. The variants below change one field each, so a refusal can
    // be traced to that field.
    const Message base = text("c1", "hi");
    Message own = base;
    own.sendID = "me";
    Message pending = base;
    // The server id from base is still there, so only the form of the client id can rule this
    // message out.
    pending.clientMsgID = "pending_3";
    Message noClientId = base;
    noClientId.clientMsgID.reset();
    Message noServerId = base;
    noServerId.serverMsgID = "";
    Message failed = base;
    // Status 3 bars a reaction, while status 2 and a status that was never set both allow one.
    failed.status = 3;
    Message sent = base;
    sent.status = 2;
    struct Case {
        const char *what;
        Message m;
        std::optional<QString> me;
        bool revoked;
        bool can;
    };
    // An own id that is present but empty is handled like being signed out. Without that, another
    // person's message would pass simply because its sender differs from the empty id.
    std::vector<Case> cases = {
        {"another's text", base, me, false, true},
        {"sent status", sent, me, false, true},
        {"own", own, me, false, false},
        {"placeholder", pending, me, false, false},
        {"no client id", noClientId, me, false, false},
        {"not on server", noServerId, me, false, false},
        {"failed", failed, me, false, false},
        {"revoked", base, me, true, false},
        {"signed out", base, std::nullopt, false, false},
        {"empty own id", base, QString(), false, false},
        {"notice", ofType(1501), me, false, false},
        {"revoke notice", ofType(2101), me, false, false},
        {"custom", ofType(110), me, false, false},
    };
    // These messages carry no content element, so the type alone must be enough to allow a
    // reaction.
    for (std::int64_t t : {101, 102, 103, 104, 105, 107, 109, 114})
        cases.push_back({"reactable kind", ofType(t), me, false, true});
    for (const auto &c : cases) {
        // The type is part of the trace because the rows added by the loop share one description.
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.m.contentType.value_or(0)));
        EXPECT_EQ(canEmojiReply(c.m, c.me, c.revoked), c.can);
    }
}

} // namespace
} // namespace sarn
