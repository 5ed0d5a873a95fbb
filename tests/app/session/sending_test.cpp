/*
 * Drives ImService's sending, forwarding, deleting, conversation, avatar, profile and language
 * operations against a scripted fake of the IM core. A test scripts replies by core method name,
 * runs the returned task to its end, then reads the recorded requests and compares their JSON with
 * what the core should have been asked. ImService is one process-wide instance, so the fixtures
 * set its fields before a test and put them back afterwards. Resetting the fake drops both its
 * scripts and its recorded requests, so sendMessage has to be scripted again after a reset
 * wherever a send is meant to succeed.
 */
#include "app/services.h"
#include "app/calls/call_messages.h"
#include "app/session/im_service.h"
#include "app/config.h"
#include "app/stores/sent_files.h"
#include "platform/paths.h"
#include "testing/fake_prefs.h"
#include "tests/app/imapi/im_api_fixture.h"
#include "testing/fake_secure_store.h"
#include "testing/fake_video_thumbnailer.h"
#include "testing/loopback_server.h"

#include "kit/errors.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <functional>
#include <string>
#include <vector>

namespace sarn {
namespace {

using chatcore::Message;
using imapi_test::asJsonText;
using testing_support::FakeImCore;

// The usual reply to both create and send calls. Its id m1 differs from the ids of the messages
// the tests hand in, so a result with m1 must have come from the core's reply.
const std::string kMsgReply = asJsonText(R"({"clientMsgID":"m1","contentType":101})");
// A reply that is no message at all: the IM layer reports it as malformed input.
const std::string kMalformed = asJsonText("not a message");
// Used with status 1; the tests look for its msg text inside the error that reaches the caller.
const std::string kCoreError = R"({"code":1004,"msg":"upload refused"})";

// The sender defaults to u2, someone other than the signed-in u1. An empty nick is useful input:
// merged summaries then fall back to the sender id.
Message textMessage(const std::string &id, const std::string &text, const std::string &nick,
                    const std::string &from = "u2") {
    Message m;
    m.clientMsgID = id;
    m.sendID = from;
    m.senderNickname = nick;
    m.contentType = 101;
    m.textElem = chatcore::TextElem{text};
    return m;
}

// Sets no element for the type, so the code under test has to manage with contentType alone. A
// resent 105 built this way has no file name to show, and its push text is just "[文件]".
Message ofType(const std::string &id, std::int64_t type) {
    Message m;
    m.clientMsgID = id;
    m.sendID = "u2";
    m.contentType = type;
    return m;
}

// Fixture for the sending tests: it signs in u1, scripts a successful sendMessage and offers
// helpers to script replies and read back requests.
class SendingTest : public imapi_test::ImApiTest {
protected:
    // The base runs first because the fake core used here is inherited from it. No nickname is
    // set, so u1 also serves as the sender's display name until a test sets one.
    void SetUp() override {
        ImApiTest::SetUp();
        svc().userID = QStringLiteral("u1");
        fake->script("sendMessage", FakeImCore::sync, 0, kMsgReply);
    }
    void TearDown() override {
        // The one instance outlives the test: put back what the tests change.
        svc().userID.reset();
        svc().nickname.clear();
        svc().faceURL.clear();
        // The language tests build on this fixture and change lang, so it is restored here along
        // with the profile fields.
        svc().lang = QStringLiteral("zh");
        ImApiTest::TearDown();
    }
    static ImService &svc() { return ImService::I(); }
    // Status 0 is a success and the tests use 1 for a refusal. Replies scripted for the same
    // method are served in the order given, and a single one goes on serving repeated calls: the
    // SetUp script for sendMessage answers three sends in the one-by-one forward test.
    void answer(const std::string &method, const std::string &payload = kMsgReply, int status = 0) {
        fake->script(method, FakeImCore::sync, status, payload);
    }
    // Gives the arguments of the latest call of the method, which lets a test make several sends
    // without a reset and look at each in turn. If the method was not called, the check fails but
    // the test goes on with a default Value instead of reading an empty optional.
    kit::Value request(const std::string &method) {
        const auto args = argsOf(method);
        EXPECT_TRUE(args.has_value()) << method;
        return args ? kit::Value::parse(*args) : kit::Value();
    }
    // Gives every call of the method in the order made. Unlike request(), it returns an empty list
    // without failing when there was none, so it can also prove that a call did not happen.
    std::vector<kit::Value> requests(const std::string &method) {
        std::vector<kit::Value> out;
        for (int i = 0; i < fake->requestCount(); ++i) {
            auto r = fake->request(i);
            if (r.method == method) out.push_back(kit::Value::parse(r.args));
        }
        return out;
    }
    // The error text of a failing task.
    template <class T> std::string failure(kit::Task<T> task) {
        // kit::Exception is caught first so that its message() is returned. Another exception gets
        // the prefix "other: ", which keeps it from matching an expected prefix, and a task that
        // completes yields "no failure", which matches no expected error either.
        try {
            run(std::move(task));
        } catch (const kit::Exception &e) {
            return e.message();
        } catch (const std::exception &e) {
            return std::string("other: ") + e.what();
        }
        return "no failure";
    }
    // The format is given apart from the name, so a test can put PNG bytes under a .jpg name. The
    // returned path lies in the test's own folder.
    QString writePicture(const QString &name, const QImage &image, const char *format) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    // Records each thumbnail request and makes the thumbnail step fail while succeeds is false.
    testing_support::FakeVideoThumbnailer thumbnailer;
};

// Builds the expected offlinePushInfo as text. Requests are compared by dump(), so the keys must
// stay in the order the service writes them. ex is itself JSON text held in a string, not a nested
// object.
std::string push(const std::string &title, const std::string &desc, const std::string &ex) {
    kit::Value p = {{"title", title},
                    {"desc", desc},
                    {"ex", ex},
                    {"iOSPushSound", "sarn_chime.wav"},
                    {"iOSBadgeCount", true}};
    return p.dump();
}

// Runs one table over the ways to send. One to one, the push title is the sender's nickname, or
// the user id if that is empty. In a group it is "group · sender", with 群聊 for a missing or empty
// group name. For example, nickname "" and group "Team" give "Team · u1".
TEST_F(SendingTest, EachSendCarriesItsPushInformation) {
    const QString png = writePicture("p.png", QImage(4, 4, QImage::Format_RGB32), "PNG");
    using Send = std::function<kit::Task<Message>()>;
    // The send lambdas capture these locals by reference. That holds because each task is run to
    // its end inside this function.
    const std::optional<QString> none;
    const QString g1 = "g1", team = "Team", peer = "u9";
    const std::string single = R"({"t":"s","u":"u1","n":"u1"})";
    const std::string singleAnn = R"({"t":"s","u":"u1","n":"Ann"})";
    const std::string unnamedGroup = R"({"t":"g","g":"g1","n":"群聊"})";
    const std::string teamGroup = R"({"t":"g","g":"g1","n":"Team"})";
    // The k entry is expected only for a reaction in a group; the one-to-one reaction case below
    // expects the same ex as a plain message.
    const std::string reactGroup = R"({"t":"g","g":"g1","n":"Team","k":"react"})";
    Message quote = ofType("q1", 114);
    quote.quoteElem = chatcore::QuoteElem{};
    // Resending this quote is expected to show "[消息]" and not these words, whereas a resent text
    // shows its own text.
    quote.quoteElem->text = "quoted words";
    Message resendText = textMessage("r1", "again", "Ann");
    struct Case {
        const char *what;
        QString nickname;
        // Null for resends: they pass an existing message on, so no create reply is scripted for
        // them.
        const char *createMethod;
        Send send;
        std::string push;
        // Exactly one of the two is filled in each case. The other is expected in the request as
        // an empty string, not as a missing key.
        std::string userID, groupID;
    };
    const std::vector<Case> cases = {
        {"text, one to one, no nickname", "", "createTextMessage",
         [&] { return svc().sendText("hi", none, none, peer); }, push("u1", "hi", single), "u9",
         ""},
        {"text, one to one, nickname", "Ann", "createTextMessage",
         [&] { return svc().sendText("hi", none, none, peer); }, push("Ann", "hi", singleAnn), "u9",
         ""},
        {"text, group without name", "Ann", "createTextMessage",
         [&] { return svc().sendText("hi", g1, none, none); },
         push("群聊 · Ann", "hi", unnamedGroup), "", "g1"},
        {"text, group with empty name", "Ann", "createTextMessage",
         [&] { return svc().sendText("hi", g1, QString(), none); },
         push("群聊 · Ann", "hi", unnamedGroup), "", "g1"},
        {"text, named group, no nickname", "", "createTextMessage",
         [&] { return svc().sendText("hi", g1, team, none); },
         push("Team · u1", "hi", R"({"t":"g","g":"g1","n":"Team"})"), "", "g1"},
        {"quote", "Ann", "createQuoteMessage",
         [&] { return svc().sendQuote("yes", quote, g1, team, none); },
         push("Team · Ann", "yes", teamGroup), "", "g1"},
        {"reaction in a group", "Ann", "createQuoteMessage",
         [&] { return svc().sendQuote("👍", quote, g1, team, none, true); },
         push("Team · Ann", "👍", reactGroup), "", "g1"},
        {"reaction one to one", "Ann", "createQuoteMessage",
         [&] { return svc().sendQuote("👍", quote, none, none, peer, true); },
         push("Ann", "👍", singleAnn), "u9", ""},
        {"picture", "Ann", "createImageMessageFromFullPath",
         [&] { return svc().sendImage(png, g1, team, none); },
         push("Team · Ann", "[图片]", teamGroup), "", "g1"},
        {"video", "Ann", "createVideoMessageFromFullPath",
         [&] { return svc().sendVideo("/v/clip.mov", 12, none, none, peer); },
         push("Ann", "[视频]", singleAnn), "u9", ""},
        {"file", "Ann", "createFileMessageFromFullPath",
         [&] { return svc().sendFile("/f/a.pdf", "a.pdf", none, none, peer); },
         push("Ann", "[文件] a.pdf", singleAnn), "u9", ""},
        {"location", "Ann", "createLocationMessage",
         [&] { return svc().sendLocation("BKK", none, none, peer, 13.75, 100.5); },
         push("Ann", "[位置]", singleAnn), "u9", ""},
        {"voice", "Ann", "createSoundMessageFromFullPath",
         [&] { return svc().sendVoice("/a/v.m4a", 7, none, none, peer); },
         push("Ann", "[语音]", singleAnn), "u9", ""},
        {"resend text", "Ann", nullptr, [&] { return svc().resend(resendText, none, none, peer); },
         push("Ann", "again", singleAnn), "u9", ""},
        {"resend quote", "Ann", nullptr, [&] { return svc().resend(quote, none, none, peer); },
         push("Ann", "[消息]", singleAnn), "u9", ""},
        {"resend picture", "Ann", nullptr,
         [&] { return svc().resend(ofType("p", 102), none, none, peer); },
         push("Ann", "[图片]", singleAnn), "u9", ""},
        {"resend voice", "Ann", nullptr,
         [&] { return svc().resend(ofType("p", 103), none, none, peer); },
         push("Ann", "[语音]", singleAnn), "u9", ""},
        {"resend video", "Ann", nullptr,
         [&] { return svc().resend(ofType("p", 104), none, none, peer); },
         push("Ann", "[视频]", singleAnn), "u9", ""},
        {"resend file", "Ann", nullptr,
         [&] { return svc().resend(ofType("p", 105), none, none, peer); },
         push("Ann", "[文件]", singleAnn), "u9", ""},
        {"resend location", "Ann", nullptr,
         [&] { return svc().resend(ofType("p", 109), none, none, peer); },
         push("Ann", "[位置]", singleAnn), "u9", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, scripts and requests of the previous case would carry over. It also
        // drops the sendMessage reply from SetUp, hence the next line.
        fake->reset();
        answer("sendMessage");
        if (c.createMethod) answer(c.createMethod);
        svc().nickname = c.nickname;
        const Message sent = run(c.send());
        // For the resend cases this shows that the core's reply is returned and not the message
        // passed in, whose id is r1, q1 or p.
        EXPECT_EQ(sent.clientMsgID, "m1");
        const kit::Value req = request("sendMessage");
        EXPECT_EQ(req["offlinePushInfo"].dump(), c.push);
        EXPECT_EQ(req["userID"], c.userID);
        EXPECT_EQ(req["groupID"], c.groupID);
        EXPECT_EQ(req["isOnlineOnly"], false);
    }
}

// A reaction is a quote whose message carries a marker in its own ex field, separate from the ex
// of the push information.
TEST_F(SendingTest, ReactionMarksTheMessageItself) {
    answer("createQuoteMessage");
    Message target = textMessage("t1", "hello", "Bo");
    run(svc().sendQuote("👍", target, std::nullopt, std::nullopt, QString("u9"), true));
    const kit::Value req = request("sendMessage");
    // The scripted create reply has no ex, so the service must have added the marker between
    // creating the message and sending it.
    EXPECT_EQ(req["message"]["ex"], R"({"k":"react"})");
    EXPECT_EQ(request("createQuoteMessage")["quoteText"], "👍");
    EXPECT_EQ(request("createQuoteMessage")["quoteMessage"]["clientMsgID"], "t1");

    fake->reset();
    answer("sendMessage");
    answer("createQuoteMessage");
    run(svc().sendQuote("ok", target, std::nullopt, std::nullopt, QString("u9")));
    // An ordinary quote must leave the key out altogether; an empty ex would fail here as well.
    EXPECT_FALSE(request("sendMessage")["message"].contains("ex"));
}

TEST_F(SendingTest, MediaRequestsNameTheFileAndItsThumbnail) {
    answer("createVideoMessageFromFullPath");
    run(svc().sendVideo("/v/clip.MOV", 12, std::nullopt, std::nullopt, QString("u9")));
    // Asserted, not just expected, because front() on an empty list would be undefined.
    ASSERT_EQ(thumbnailer.requests.size(), 1u);
    const auto &t = thumbnailer.requests.front();
    EXPECT_EQ(t.video, "/v/clip.MOV");
    // In the user's private temporary folder, never the shared one.
    EXPECT_TRUE(t.thumb.startsWith(platform::Paths::temporary() + "/vsnap_"))
        << t.thumb.toStdString();
    EXPECT_TRUE(t.thumb.endsWith(".jpg")) << t.thumb.toStdString();
    // Removed by hand, as the path is in the temporary folder of the platform paths. QFile::remove
    // merely returns false if no file is there.
    QFile::remove(t.thumb);
    EXPECT_EQ(t.maxWidth, 640);
    EXPECT_EQ(t.maxHeight, 640);
    EXPECT_EQ(t.quality, 75);
    // Compares the whole request, so an added, missing or reordered key fails. snapshotPath must
    // be the very path the thumbnailer was asked to write, and the upper-case .MOV must still give
    // video/quicktime.
    EXPECT_EQ(request("createVideoMessageFromFullPath").dump(),
              (kit::Value{{"videoPath", "/v/clip.MOV"},
                          {"videoType", "video/quicktime"},
                          {"duration", 12},
                          {"snapshotPath", t.thumb.toStdString()},
                          {"operationID", imapi_test::kOpId},
                          {"ManagerName", "messageManager"}})
                  .dump());

    // A name that is a path, in either separator style, goes as its last component only.
    for (const char *name :
         {"C:\\Users\\me\\secret\\report.pdf", "/home/me/report.pdf", "report.pdf"}) {
        SCOPED_TRACE(name);
        fake->reset();
        answer("sendMessage");
        answer("createFileMessageFromFullPath");
        run(svc().sendFile("/tmp/x/report.pdf", QString::fromUtf8(name), std::nullopt, std::nullopt,
                           QString("u9")));
        const kit::Value create = request("createFileMessageFromFullPath");
        EXPECT_EQ(create["filePath"], "/tmp/x/report.pdf");
        // Only the shown name is cut, while filePath stays whole because the core reads the file
        // from there. "C:\Users\me\secret\report.pdf" becomes "report.pdf", so no folder name
        // reaches the receiver.
        EXPECT_EQ(create["fileName"], "report.pdf");
        // The push text must use the shortened name too, otherwise the folders would appear in the
        // notification.
        EXPECT_EQ(request("sendMessage")["offlinePushInfo"]["desc"], "[文件] report.pdf");
    }
}

// A failed media send reports kind, step, file name and cause, as in "视频[上传发送] clip.mp4: "
// followed by the core's text. Each case makes one step fail and checks that this step is the one
// named.
TEST_F(SendingTest, MediaFailuresNameStepFileAndCause) {
    const QString png = writePicture("shot.png", QImage(8, 8, QImage::Format_RGB32), "PNG");
    // An existing file that no image reader can decode. The core's malformed-input reply leads to
    // the PNG conversion, which then fails on these bytes, so the error names 转PNG.
    QFile junk(dir.filePath("junk.jpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no picture at all");
    // Closing writes the buffered bytes to disk before the service opens the file by its path.
    junk.close();
    const std::optional<QString> none;
    const QString peer = "u9";
    struct Case {
        const char *what;
        // Run after the reset in the loop below, since a reply scripted earlier would be dropped.
        std::function<void()> script;
        std::function<kit::Task<Message>()> send;
        std::string prefix;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"thumbnail fails", [&] { thumbnailer.succeeds = false; },
         [&] { return svc().sendVideo("/tmp/v/clip.mp4", 3, none, none, peer); },
         "视频[截取封面] clip.mp4: ", "封面生成失败"},
        {"thumbnail fails, backslash path", [&] { thumbnailer.succeeds = false; },
         [&] { return svc().sendVideo("C:\\v\\clip.mp4", 3, none, none, peer); },
         "视频[截取封面] clip.mp4: ", "封面生成失败"},
        {"video message refused", [&] { answer("createVideoMessageFromFullPath", kCoreError, 1); },
         [&] { return svc().sendVideo("/tmp/v/clip.mp4", 3, none, none, peer); },
         "视频[创建消息] clip.mp4: ", "upload refused"},
        {"video upload fails",
         [&] {
             // The create step has to succeed here, or the error would name 创建消息 and never reach
             // the upload step.
             answer("createVideoMessageFromFullPath");
             answer("sendMessage", kCoreError, 1);
         },
         [&] { return svc().sendVideo("/tmp/v/clip.mp4", 3, none, none, peer); },
         "视频[上传发送] clip.mp4: ", "upload refused"},
        {"picture refused by the core",
         [&] { answer("createImageMessageFromFullPath", kCoreError, 1); },
         [&] { return svc().sendImage(png, none, none, peer); },
         "图片[创建消息] shot.png: ", "upload refused"},
        {"picture upload fails",
         [&] {
             answer("createImageMessageFromFullPath");
             answer("sendMessage", kCoreError, 1);
         },
         [&] { return svc().sendImage(png, none, none, peer); },
         "图片[上传发送] shot.png: ", "upload refused"},
        {"malformed and not a picture",
         [&] { answer("createImageMessageFromFullPath", kMalformed); },
         [&] { return svc().sendImage(dir.filePath("junk.jpg"), none, none, peer); },
         "图片[转PNG] junk.jpg: ", "FormatException"},
        {"file refused", [&] { answer("createFileMessageFromFullPath", kCoreError, 1); },
         [&] { return svc().sendFile("/f/a.pdf", "D:\\docs\\a.pdf", none, none, peer); },
         "文件[创建消息] a.pdf: ", "upload refused"},
        {"file upload fails",
         [&] {
             answer("createFileMessageFromFullPath");
             answer("sendMessage", kCoreError, 1);
         },
         [&] { return svc().sendFile("/f/a.pdf", "a.pdf", none, none, peer); },
         "文件[上传发送] a.pdf: ", "upload refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake->reset();
        // The thumbnailer lives as long as the whole test, so a case that made it fail would
        // affect the next ones. This must come before c.script(), which may switch it off again.
        thumbnailer.succeeds = true;
        c.script();
        const std::string error = failure(c.send());
        // Searching with rfind from position 0 can match only at the very start, so 0 means the
        // error begins with the prefix. The cause may stand anywhere in the text, since it can be
        // wrapped in further words.
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
}

TEST_F(SendingTest, PictureTheCoreCannotReadIsSentAsPng) {
    // PNG bytes under a JPEG name: the core's reader rejects it as malformed input.
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = writePicture("photo.jpg", image, "PNG");
    // The first create call gets the malformed reply and the second gets a message, so the send
    // succeeds only if the service tries again.
    fake->script("createImageMessageFromFullPath", FakeImCore::sync, 0, kMalformed);
    fake->script("createImageMessageFromFullPath", FakeImCore::sync, 0, kMsgReply);

    const Message sent = run(svc().sendImage(path, std::nullopt, std::nullopt, QString("u9")));

    EXPECT_EQ(sent.clientMsgID, "m1");
    const auto creates = requests("createImageMessageFromFullPath");
    // The first attempt names the user's own file, the second the converted copy. Asserted because
    // both entries are indexed below.
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0]["imagePath"], path.toStdString());
    // The name comes from the test clock: milliseconds times 1000, so a clock at 1700000000000
    // gives img_1700000000000000.png.
    const QString converted = QString::fromStdString(creates[1]["imagePath"].get<std::string>());
    EXPECT_EQ(converted, platform::Paths::temporary() + "/img_" +
                             QString::number(clock.now() * 1000) + ".png");
    QImage back;
    ASSERT_TRUE(back.load(converted, "PNG"));
    EXPECT_EQ(back.size(), QSize(30, 20));
    // An exact colour can be expected because PNG is lossless and the size is unchanged.
    EXPECT_EQ(back.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(request("sendMessage")["offlinePushInfo"]["desc"], "[图片]");
    QFile::remove(converted);
}

// All ten messages go into the history, but only the first four give a summary line. Each line is
// the sender's name, or the sender id if the name is empty, followed by the text or a label for
// the type.
TEST_F(SendingTest, MergedForwardSendsOneHistoryWithFourSummaryLines) {
    std::vector<Message> list;
    for (int i = 0; i < 10; ++i)
        list.push_back(textMessage("m" + std::to_string(i), "line\n" + std::to_string(i),
                                   i == 1 ? "" : "Nick" + std::to_string(i)));
    // Replaces the third text by a picture without an element, so its summary must come from the
    // type alone.
    list[2] = ofType("p2", 102);
    list[2].senderNickname = "Pic";
    answer("createMergerMessage");
    const std::vector<ImService::ForwardTarget> targets = {{QString("g1"), "Team", std::nullopt},
                                                           {std::nullopt, "Bo", QString("u9")}};

    run(svc().forwardTo(list, targets, true, "Chat history"));

    const auto merges = requests("createMergerMessage");
    // The history is created anew for each target, not created once and sent twice.
    ASSERT_EQ(merges.size(), 2u);
    EXPECT_EQ(merges[0]["title"], "Chat history");
    EXPECT_EQ(merges[0]["messageList"].size(), 10u);
    // The line break in "line\n0" turns into a space, so each message stays on one line. Message 1
    // has no nickname and therefore shows u2.
    EXPECT_EQ(merges[0]["summaryList"].dump(),
              kit::Value({"Nick0: line 0", "u2: line 1", "Pic: [图片]", "Nick3: line 3"}).dump());
    const auto sends = requests("sendMessage");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0]["groupID"], "g1");
    EXPECT_EQ(sends[0]["offlinePushInfo"]["title"], "Team · u1");
    EXPECT_EQ(sends[0]["offlinePushInfo"]["desc"], "[聊天记录]");
    EXPECT_EQ(sends[1]["userID"], "u9");
    // The one-to-one title names the sender u1, not the target's name Bo, because it is the
    // receiver who reads it.
    EXPECT_EQ(sends[1]["offlinePushInfo"]["title"], "u1");
    EXPECT_EQ(sends[1]["offlinePushInfo"]["desc"], "[聊天记录]");
}

// Texts and quotes are sent on as new text messages, while the file goes through
// createForwardMessage.
TEST_F(SendingTest, OneByOneForwardSendsEachMessageAndStopsAtTheFirstFailure) {
    Message quote = ofType("q1", 114);
    quote.quoteElem = chatcore::QuoteElem{};
    quote.quoteElem->text = "my own words";
    // Different from the quote's own text, so the test would notice if the quoted words were
    // forwarded in place of the sender's.
    quote.quoteElem->quoteMessage = textMessage("t0", "quoted text", "X");
    Message file = ofType("f1", 105);
    file.fileElem = chatcore::FileElem{};
    file.fileElem->fileName = "a.pdf";
    const std::vector<Message> list = {textMessage("t1", "hello", "A"), quote, file};
    answer("createTextMessage");
    answer("createForwardMessage");

    run(svc().forwardTo(list, {{QString("g1"), "Team", std::nullopt}}, false, ""));

    // Fixes the order of the calls: each message is created and sent before the next one is
    // created.
    EXPECT_EQ(methods(),
              (std::vector<std::string>{"createTextMessage", "sendMessage", "createTextMessage",
                                        "sendMessage", "createForwardMessage", "sendMessage"}));
    const auto texts = requests("createTextMessage");
    EXPECT_EQ(texts[0]["text"], "hello");
    EXPECT_EQ(texts[1]["text"], "my own words");
    EXPECT_EQ(request("createForwardMessage")["message"]["clientMsgID"], "f1");
    const auto sends = requests("sendMessage");
    EXPECT_EQ(sends[0]["offlinePushInfo"]["desc"], "hello");
    EXPECT_EQ(sends[1]["offlinePushInfo"]["desc"], "my own words");
    EXPECT_EQ(sends[2]["offlinePushInfo"]["desc"], "[文件] a.pdf");
    for (const auto &s : sends) {
        EXPECT_EQ(s["groupID"], "g1");
        EXPECT_EQ(s["offlinePushInfo"]["title"], "Team · u1");
    }

    // Two targets; the second send fails, so nothing after it is attempted.
    fake->reset();
    answer("createTextMessage");
    answer("createForwardMessage");
    answer("sendMessage");
    // Follows the successful reply in the queue, so the first send goes through and the second is
    // refused. Three messages to two targets would otherwise make six sends.
    answer("sendMessage", kCoreError, 1);
    EXPECT_THROW(run(svc().forwardTo(
                     list, {{std::nullopt, "A", QString("u8")}, {std::nullopt, "B", QString("u9")}},
                     false, "")),
                 kit::Exception);
    EXPECT_EQ(requests("sendMessage").size(), 2u);
    // The file is last in the list, so reaching it would mean the failure had not ended the
    // forward.
    EXPECT_EQ(requests("createForwardMessage").size(), 0u);
}

// What this device's copies of files are called tells others the user's name and folders.
TEST_F(SendingTest, ForwardedAndMergedCopiesCarryNoLocalPaths) {
    Message file = ofType("f1", 105);
    file.fileElem = chatcore::FileElem{};
    file.fileElem->fileName = "a.pdf";
    file.fileElem->filePath = "/home/ann/Private/a.pdf";
    Message picture = ofType("p1", 102);
    picture.pictureElem = chatcore::PictureElem{};
    picture.pictureElem->sourcePath = "/home/ann/Pictures/p.jpg";
    Message video = ofType("v1", 104);
    video.videoElem = chatcore::VideoElem{};
    video.videoElem->videoPath = "/home/ann/Videos/v.mp4";
    video.videoElem->snapshotPath = "/home/ann/.cache/snap.jpg";
    Message voice = ofType("s1", 103);
    voice.soundElem = chatcore::SoundElem{};
    voice.soundElem->soundPath = "/home/ann/.cache/voice.m4a";
    Message quote = ofType("q1", 114);
    quote.quoteElem = chatcore::QuoteElem{};
    // The picture's path now lies inside a quote, and below the quote goes into a merged history.
    // Removing paths must therefore follow nested messages, not just the top level.
    quote.quoteElem->quoteMessage = picture;
    Message merged = ofType("h1", 107);
    merged.mergeElem = chatcore::MergeElem{};
    merged.mergeElem->multiMessage = std::vector<Message>{file, voice, quote};
    const std::vector<Message> list = {file, picture, video, voice, merged};
    answer("createMergerMessage");
    answer("createForwardMessage");

    // Sends the same list both ways, merged and one by one, since each way builds its own request
    // to the core.
    run(svc().forwardTo(list, {{QString("g1"), "Team", std::nullopt}}, true, "t"));
    run(svc().forwardTo(list, {{QString("g1"), "Team", std::nullopt}}, false, ""));

    // Joins all create requests into one text so that a single search covers every nesting depth.
    std::string sent = request("createMergerMessage").dump();
    for (const auto &f : requests("createForwardMessage"))
        sent += f.dump();
    // Shows that the display name survives, and that the next check does not pass merely because
    // the text is empty.
    EXPECT_NE(sent.find("a.pdf"), std::string::npos);
    // Every local path set above starts with /home/ann, so this one search covers them all.
    EXPECT_EQ(sent.find("/home/ann"), std::string::npos) << sent;
    // None of the five is a text or a quote at the top level, so each takes the forward call.
    EXPECT_EQ(requests("createForwardMessage").size(), 5u);
    // The messages handed in keep their paths: only the copies lose them.
    EXPECT_EQ(list[0].fileElem->filePath, "/home/ann/Private/a.pdf");
}

TEST_F(SendingTest, FilesSentFromThisDeviceAreRecordedForTheirMessage) {
    testing_support::FakePrefs prefs;
    prefs.install();
    // Drops the existing record after the fake preferences are installed, so that the next use of
    // SentFiles starts anew with them.
    sarn::Services::I().drop<sarn::SentFiles>();
    // The created message has the id m7, while sendMessage still answers m1. The record must
    // therefore be keyed by the id from the create reply.
    answer(
        "createFileMessageFromFullPath",
        asJsonText(R"({"clientMsgID":"m7","contentType":105,"fileElem":{"filePath":"/d/r.pdf"}})"));
    run(svc().sendFile("/d/r.pdf", "r.pdf", std::nullopt, std::nullopt, QString("u9")));
    // Lets pending work run before the record is read.
    testing_support::FakeClock::flush();
    EXPECT_TRUE(SentFiles::I().created("m7", "/d/r.pdf"));
    // The same path under another message id must not count: the record ties a file to its
    // message.
    EXPECT_FALSE(SentFiles::I().created("m8", "/d/r.pdf"));
    // Keeps the instance used with these local preferences from being reused by later tests.
    sarn::Services::I().drop<sarn::SentFiles>();
}

// Covers how calls travel as custom messages. A signal without push words goes only to those
// online and has an empty push object. With push words it is also meant for those offline, and
// call records are kept for them with or without a push.
TEST_F(SendingTest, CallSignalsAndRecords) {
    answer("createCustomMessage");
    CallSignal invite{"invite", "id1", "video", "Ann"};

    run(svc().sendCall(invite, "u9"));
    kit::Value req = request("sendMessage");
    EXPECT_EQ(request("createCustomMessage")["data"], invite.toData());
    EXPECT_EQ(req["offlinePushInfo"], kit::Value::object());
    EXPECT_EQ(req["userID"], "u9");
    EXPECT_EQ(req["isOnlineOnly"], true);

    run(svc().sendCall(invite, "u9", std::make_pair(QString("Ann"), QString("Video call"))));
    req = request("sendMessage");
    // The profile nickname is empty in this test, so "Ann" comes from what sendCall was given and
    // not from the signed-in user, who would show as u1.
    EXPECT_EQ(req["offlinePushInfo"].dump(),
              push("Ann", "Video call", R"({"t":"s","u":"u1","n":"Ann"})"));
    EXPECT_EQ(req["isOnlineOnly"], false);

    run(svc().sendCallRecord(CallRecord{"audio", "ok", 42}, "u9"));
    req = request("sendMessage");
    EXPECT_EQ(request("createCustomMessage")["data"], (CallRecord{"audio", "ok", 42}.toData()));
    EXPECT_EQ(req["offlinePushInfo"], kit::Value::object());
    EXPECT_EQ(req["isOnlineOnly"], false);

    GroupCallSignal start;
    start.op = "start";
    start.id = "gc1";
    start.group = "g7";
    run(svc().sendGroupCallSignal(start));
    req = request("sendMessage");
    EXPECT_EQ(req["groupID"], "g7");
    // A group signal leaves the user id as an empty string; the target is the group named inside
    // the signal itself.
    EXPECT_EQ(req["userID"], "");
    EXPECT_EQ(req["isOnlineOnly"], true);

    run(svc().sendGroupCallRecord(GroupCallRecord{}, "g7", QString("Team"), QString("[群通话]")));
    req = request("sendMessage");
    EXPECT_EQ(req["offlinePushInfo"].dump(),
              push("Team · u1", "[群通话]", R"({"t":"g","g":"g7","n":"Team"})"));
    EXPECT_EQ(req["isOnlineOnly"], false);
    // Without a description there is no push at all, even though the group's name is given.
    run(svc().sendGroupCallRecord(GroupCallRecord{}, "g7", QString("Team")));
    EXPECT_EQ(request("sendMessage")["offlinePushInfo"], kit::Value::object());
}

TEST_F(SendingTest, DeleteFallsBackToLocalAndRevokeAnnouncesTheId) {
    // Replies are served in order: message a is deleted on both sides, then b is refused by the
    // server and has to be deleted locally.
    fake->script("deleteMessageFromLocalAndSvr", FakeImCore::sync, 0, "null");
    fake->script("deleteMessageFromLocalAndSvr", FakeImCore::sync, 1, kCoreError);
    run(svc().deleteMessages("c1", {"a", "b"}));
    EXPECT_EQ(methods(), (std::vector<std::string>{"deleteMessageFromLocalAndSvr",
                                                   "deleteMessageFromLocalAndSvr",
                                                   "deleteMessageFromLocalStorage"}));
    // Only the refused message falls back to the local delete.
    EXPECT_EQ(request("deleteMessageFromLocalStorage")["clientMsgID"], "b");

    // A failing local delete ends the operation.
    fake->reset();
    answer("deleteMessageFromLocalAndSvr", kCoreError, 1);
    answer("deleteMessageFromLocalStorage", kCoreError, 1);
    EXPECT_THROW(run(svc().deleteMessages("c1", {"a", "b"})), kit::Exception);
    // The local delete of a fails and the exception ends the loop, so b is not attempted.
    EXPECT_EQ(requests("deleteMessageFromLocalStorage").size(), 1u);

    std::vector<std::string> revoked;
    auto sub = svc().revoked().listen([&](const std::string &id) { revoked.push_back(id); });
    fake->reset();
    run(svc().revoke("c1", "m5"));
    // The announcement may still be pending when the task ends, so it is let through before the
    // list is checked.
    testing_support::FakeClock::flush();
    EXPECT_EQ(request("revokeMessage")["clientMsgID"], "m5");
    EXPECT_EQ(revoked, std::vector<std::string>{"m5"});

    answer("revokeMessage", kCoreError, 1);
    EXPECT_THROW(run(svc().revoke("c1", "m6")), kit::Exception);
    // Flushed here as well, so a late announcement for m6 would be noticed. A refused revoke must
    // leave the list as it was.
    testing_support::FakeClock::flush();
    EXPECT_EQ(revoked, std::vector<std::string>{"m5"});
}

TEST_F(SendingTest, BlockAndConversationOperations) {
    run(svc().block("u9"));
    EXPECT_EQ(request("addBlacklist")["userID"], "u9");
    run(svc().unblock("u9"));
    EXPECT_EQ(request("removeBlacklist")["userID"], "u9");

    fake->reset();
    answer("clearConversationAndDeleteAllMsg", kCoreError, 1);
    EXPECT_THROW(run(svc().deleteConversation("c1")), kit::Exception);
    // When clearing fails, the conversation must not be hidden, or its messages would remain
    // behind an entry the user no longer sees.
    EXPECT_EQ(methods(), std::vector<std::string>{"clearConversationAndDeleteAllMsg"});

    // After a delete or hide the list and the badge are read again.
    for (const bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "delete" : "hide");
        fake->reset();
        answer("getAllConversationList", asJsonText("[]"));
        answer("getTotalUnreadMsgCount", "0");
        run(remove ? svc().deleteConversation("c1") : svc().hideConversation("c1"));
        std::vector<std::string> expected = {"hideConversation", "getAllConversationList",
                                             "getTotalUnreadMsgCount"};
        // Deleting is hiding with a clear in front of it; the remaining calls are the same for
        // both.
        if (remove) expected.insert(expected.begin(), "clearConversationAndDeleteAllMsg");
        const auto seen = methods();
        // Guards the iterator arithmetic on the next line, which would run past the end of a
        // shorter list. Only the first calls are compared, so further ones may follow.
        ASSERT_GE(seen.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + expected.size()), expected);
        EXPECT_EQ(request("hideConversation")["conversationID"], "c1");
    }

    fake->reset();
    answer("hideConversation", kCoreError, 1);
    EXPECT_THROW(run(svc().hideConversation("c1")), kit::Exception);
    // A failed hide must not go on to read the list and the badge again.
    EXPECT_EQ(methods(), std::vector<std::string>{"hideConversation"});
}

// Crops the largest centred square and scales it to 320 by 320. For 1000 by 600 the square is 600
// wide and starts at (1000 - 600) / 2 = 200, exactly where the green begins.
TEST_F(SendingTest, AvatarIsTheMiddleSquareAsA320PixelPng) {
    // Red 200 px, green 600 px, blue 200 px: the middle square is all green.
    QImage wide(1000, 600, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is saved, since painting has to be
        // finished by then.
        QPainter p(&wide);
        p.fillRect(0, 0, 200, 600, Qt::red);
        p.fillRect(200, 0, 600, 600, Qt::green);
        p.fillRect(800, 0, 200, 600, Qt::blue);
    }
    // PNG bytes under a .jpg name: the picture must be recognised by its content, not by its
    // extension.
    const QString path = writePicture("wide.jpg", wide, "PNG");
    answer("uploadFile", R"({"url":"https://x/a.png"})");

    EXPECT_EQ(run(svc().uploadAvatar(path)), "https://x/a.png");

    const kit::Value req = request("uploadFile");
    const QString micros = QString::number(clock.now() * 1000);
    EXPECT_EQ(req["id"], ("avatar_" + micros).toStdString());
    // The name counts in milliseconds, while the id and the file path use the same time multiplied
    // by 1000.
    EXPECT_EQ(req["name"], "avatar_" + std::to_string(clock.now()) + ".png");
    const QString uploaded = QString::fromStdString(req["filePath"].get<std::string>());
    EXPECT_EQ(uploaded, platform::Paths::temporary() + "/avatar_" + micros + ".png");
    QFile file(uploaded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.peek(8).startsWith("\x89PNG"));
    QImage avatar;
    ASSERT_TRUE(avatar.load(uploaded, "PNG"));
    EXPECT_EQ(avatar.size(), QSize(320, 320));
    // The corners are where a shifted crop would show red or blue first. Small tolerances allow
    // for rounding while scaling.
    for (const QPoint pt :
         {QPoint(0, 0), QPoint(319, 0), QPoint(0, 319), QPoint(319, 319), QPoint(160, 160)}) {
        const QColor c = avatar.pixelColor(pt);
        EXPECT_LT(c.red(), 8) << pt.x() << "," << pt.y();
        EXPECT_GT(c.green(), 247) << pt.x() << "," << pt.y();
        EXPECT_LT(c.blue(), 8) << pt.x() << "," << pt.y();
    }
    QFile::remove(uploaded);

    // A tall picture keeps its middle too.
    QImage tall(100, 300, QImage::Format_RGB32);
    tall.fill(Qt::black);
    // The temporary painter is destroyed at the end of this statement, so the picture is complete
    // before it is saved. The white band starts at row (300 - 100) / 2 = 100 and is exactly the
    // middle square.
    QPainter(&tall).fillRect(0, 100, 100, 100, Qt::white);
    const QString square = run(ImService::squareAvatarPng(writePicture("tall.png", tall, "PNG")));
    QImage back;
    ASSERT_TRUE(back.load(square, "PNG"));
    EXPECT_EQ(back.size(), QSize(320, 320));
    EXPECT_EQ(back.pixelColor(160, 160), QColor(Qt::white));
    // The corner gets a tolerance because scaling up from 100 to 320 pixels may blend values at
    // the edge.
    EXPECT_GT(back.pixelColor(0, 0).lightness(), 240);
    QFile::remove(square);
}

// An empty url, a reply without one and a text that is no JSON must all end in the same error, not
// in an empty address being used as the avatar.
TEST_F(SendingTest, AvatarUploadWithoutUrlFailsQuotingTheReply) {
    const QString path = writePicture("a.png", QImage(10, 10, QImage::Format_RGB32), "PNG");
    for (const std::string &reply :
         {std::string(R"({"url":""})"), asJsonText(R"({"id":1})"), asJsonText("not json")}) {
        SCOPED_TRACE(reply);
        fake->reset();
        answer("uploadFile", reply);
        const std::string error = failure(svc().uploadAvatar(path));
        EXPECT_EQ(error.rfind("上传没有返回地址：", 0), 0u) << error;
    }
    fake->reset();
    // The address is also found when the reply is wrapped with asJsonText; the previous test
    // answers with the bare object.
    answer("uploadFile", asJsonText(R"({"url":"https://x/b.png"})"));
    EXPECT_EQ(run(svc().uploadAvatar(path)), "https://x/b.png");
    // A file that does not exist must end in an error instead of a path to an empty picture.
    EXPECT_NE(failure(ImService::squareAvatarPng(dir.filePath("missing.png"))), "no failure");
}

TEST_F(SendingTest, ProfileChangesOnlyWhatIsGiven) {
    svc().nickname = "Old";
    svc().faceURL = "https://x/old.png";
    int notified = 0;
    QObject listener; // ends the connection with the test
    QObject::connect(&svc(), &kit::ChangeNotifier::changed, &listener, [&] { ++notified; });
    answer("setSelfInfo", R"("ok")");

    run(svc().updateProfile(QString("New")));
    // Comparing the full text shows that the address not given is left out of the request. Sending
    // it empty could wipe the stored one.
    EXPECT_EQ(request("setSelfInfo").dump(), R"({"nickname":"New","operationID":")" +
                                                 std::string(imapi_test::kOpId) +
                                                 R"(","ManagerName":"userManager"})");
    EXPECT_EQ(svc().nickname, "New");
    EXPECT_EQ(svc().faceURL, "https://x/old.png");
    EXPECT_EQ(notified, 1);

    fake->reset();
    answer("setSelfInfo", kCoreError, 1);
    EXPECT_THROW(run(svc().updateProfile(std::nullopt, QString("https://x/new.png"))),
                 kit::Exception);
    // The core is asked first and the local fields follow only on success, so a refusal leaves the
    // old value and notifies nobody.
    EXPECT_EQ(svc().faceURL, "https://x/old.png");
    EXPECT_EQ(notified, 1);
}

// A stored session and a loopback side server for the language change.
class LanguageTest : public SendingTest {
protected:
    // The listener is connected last, so changes made during the set-up are not counted and
    // notified starts at 0. The built-in endpoints are kept except for the translator address,
    // which points to the loopback server.
    void SetUp() override {
        SendingTest::SetUp();
        store.install();
        store.values = {{"userID", "u1"}, {"imToken", "tok"}, {"lang", "zh"}};
        Config::Endpoints e = Config::builtIn();
        e.translatorApi = server.baseUrl();
        Config::setEndpointsForTest(e);
        server.on("POST", "/v1/me/lang", testing_support::ScriptedReply::json(200, {}));
        svc().imToken = "tok";
        QObject::connect(&svc(), &kit::ChangeNotifier::changed, &listener, [this] { ++notified; });
    }
    // Pending work runs first, while the fakes and the test endpoint are still in place. The token
    // is cleared here because the base fixture does not restore it.
    void TearDown() override {
        testing_support::FakeClock::flush();
        svc().imToken.clear();
        Config::resetForTest();
        SendingTest::TearDown();
    }
    testing_support::FakeSecureStore store;
    testing_support::LoopbackServer server;
    // Belongs to the fixture, so the connection to the long-lived service ends with each test and
    // does not touch a destroyed counter.
    QObject listener;
    int notified = 0;
};

// The profile write is the first step of setLang; if it is refused, the field, the stored session
// and the side server must all stay untouched.
TEST_F(LanguageTest, FailingProfileWriteChangesNothing) {
    answer("setSelfInfo", kCoreError, 1);

    EXPECT_THROW(run(svc().setLang("th")), kit::Exception);

    EXPECT_EQ(request("setSelfInfo")["ex"], R"({"lang":"th"})");
    EXPECT_EQ(svc().lang, "zh");
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(store.values.at("lang"), "zh");
    // Reading the store is allowed; only entries that begin with "write:" would show that the
    // session was changed.
    for (const auto &call : store.calls)
        EXPECT_NE(call.rfind("write:", 0), 0u) << call;
    // A post that was merely delayed would slip past the next check, so pending work is run first.
    testing_support::FakeClock::flush();
    EXPECT_TRUE(server.requestsTo("/v1/me/lang").empty());
}

TEST_F(LanguageTest, NewLanguageReachesProfileServerAndStoredSession) {
    answer("setSelfInfo", R"("ok")");

    run(svc().setLang("th"));

    EXPECT_EQ(request("setSelfInfo")["ex"], R"({"lang":"th"})");
    EXPECT_EQ(svc().lang, "th");
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(store.values.at("lang"), "th");
    // The session is written back whole, so the user id and the token must survive the change of
    // language.
    EXPECT_EQ(store.values.at("userID"), "u1");
    EXPECT_EQ(store.values.at("imToken"), "tok");
    // The post travels over a real loopback connection and may arrive after setLang has ended, so
    // the event loop runs until it is seen. Asserted because front() needs an entry.
    ASSERT_TRUE(
        testing_support::runLoopUntil([&] { return !server.requestsTo("/v1/me/lang").empty(); }));
    const auto posted = server.requestsTo("/v1/me/lang").front();
    EXPECT_EQ(posted.json(), (kit::Value{{"lang", "th"}}));
}

TEST_F(LanguageTest, WithoutStoredSessionOnlyTheLanguageChanges) {
    store.values.clear();
    answer("setSelfInfo", R"("ok")");

    run(svc().setLang("nl"));

    EXPECT_EQ(svc().lang, "nl");
    EXPECT_EQ(notified, 1);
    // With no session stored, none may be created: one holding only a language would lack the user
    // id and the token.
    EXPECT_TRUE(store.values.empty());
}

} // namespace
} // namespace sarn
