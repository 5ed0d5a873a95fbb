// The merged-history viewer: title and rows, who forwarded them, the bodies, and where
// pictures come from.
#include "app/config.h"
#include "app/stores/sent_files.h"
#include "app/text/time_format.h"
#include "app/tools/merged_body.h"
#include "app/tools/merged_page.h"
#include "app/ui/avatar.h"
#include "kit/ui/network_image.h"
#include "testing/plain_text_check.h"
#include "tests/app/tools/tools_fixture.h"

#include <QBuffer>

namespace tools_test {
namespace {

using chatcore::Message;
using sarn::MergedPage;
using sarn::MergedPicture;

// Wraps the inner messages in a merged-history message, type 107, going through fromJson as a
// received one would. By default the forwarder u7 carries the nickname Bob, the same name as one
// of the inner senders, so a test can tell whether the page trusts it.
Message merged(const kit::Value &inner, const char *sendID = "u7",
               std::optional<const char *> title = "Ann和Bob的聊天记录",
               const char *nickname = "Bob") {
    kit::Value elem = {{"multiMessage", inner}};
    // nullopt leaves the key out altogether, which is a different input from an empty title.
    if (title) elem["title"] = *title;
    return Message::fromJson({{"clientMsgID", "m-merged"},
                              {"sendID", sendID},
                              {"senderNickname", nickname},
                              {"contentType", 107},
                              {"mergeElem", elem}});
}

// The id is built from the text, so messages in one history need different texts to have different
// ids. A null nick leaves senderNickname out, while an empty one is sent as an empty string; rows
// must cope with both.
kit::Value textMsg(const char *sendID, const char *nick, const char *text,
                   std::int64_t time = 1'700'000'000'000) {
    kit::Value m = {{"clientMsgID", std::string("t-") + text},
                    {"sendID", sendID},
                    {"contentType", 101},
                    {"sendTime", time},
                    {"textElem", {{"content", text}}}};
    if (nick) m["senderNickname"] = nick;
    return m;
}

// Every source is optional: an empty path or a null address leaves its key out, so a case holds
// just the sources it names. The id matters as much as the path, because SentFiles is asked about
// the two together.
kit::Value pictureMsg(const char *id, const std::string &path, const char *snapshot,
                      const char *source) {
    kit::Value elem = kit::Value::object();
    if (!path.empty()) elem["sourcePath"] = path;
    if (snapshot) elem["snapshotPicture"] = {{"url", snapshot}, {"width", 320}, {"height", 240}};
    if (source) elem["sourcePicture"] = {{"url", source}};
    return {{"clientMsgID", id},
            {"sendID", "u1"},
            {"senderNickname", "Ann"},
            {"contentType", 102},
            {"pictureElem", elem}};
}

// Keeps every test on local servers and replaces picture downloads with a recorder. Tests build
// messages with the helpers above and either open() a page, when they need laid-out rows, or call
// the page, body or source functions directly, when they need only the values.
class MergedTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        // Starts from the built-in endpoints so that fields not replaced here keep usable values.
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        e.imApi = imRest.baseUrl();
        e.translatorApi = side.baseUrl();
        e.chatApi = chat.baseUrl();
        // The picture tests depend on this domain: img.sarn.test counts as the service's own,
        // other.example does not.
        e.baseDomain = "sarn.test";
        sarn::Config::setEndpointsForTest(e);
        // Answers every address with the same small red PNG and notes what was asked for. Tests
        // can then check which addresses were fetched, and none goes out to the network.
        kit::setDefaultFetcher([this](QUrl url) -> kit::Task<QByteArray> {
            fetched << url.toString();
            QImage img(8, 8, QImage::Format_RGB32);
            img.fill(Qt::red);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            img.save(&buffer, "PNG");
            co_return bytes;
        });
    }
    void TearDown() override {
        // The fetcher holds `this`, so it must be taken out before the fixture is destroyed;
        // otherwise a later download would write to a dead `fetched`.
        kit::setDefaultFetcher({});
        ToolsTest::TearDown();
    }

    // rowAt() and the row checks need rows that exist, so this returns only after the list has
    // built one for each message, or has recorded a failure at the time limit. The count suits
    // short histories whose rows are all built at once.
    MergedPage *open(const Message &m) {
        auto *page = show(new MergedPage(m));
        // The list builds its rows once it has been laid out at the window's size.
        const int n = int(page->messages().size());
        EXPECT_TRUE(waitFor([page, n] { return page->list()->builtCount() == n; }, 2000));
        return page;
    }

    // Addresses in the order they were requested, so an exact comparison also catches an extra
    // download.
    QStringList fetched;
};

TEST_F(MergedTest, RowsShowSenderTimeBodyAndWhoForwardedThem) {
    // The remark is this device's own name for u7. Each row must show it in place of the nickname
    // Bob that the message carries, or the forwarder would pass for the Bob of the first row.
    remark("u7", "Mallory (remark)");
    // The forwarder wrote the peer's name into a message of their own.
    auto *p = open(merged(kit::Value::array({textMsg("u2", "Bob", "I owe you 100"),
                                             textMsg("u5", nullptr, "no nickname"),
                                             textMsg("u6", "", "empty nickname")})));
    EXPECT_EQ(p->title(), "Ann和Bob的聊天记录");
    ASSERT_EQ(p->list()->builtCount(), 3);
    struct Want {
        const char *name;
        const char *avatarId;
        const char *text;
    };
    // A missing nickname and an empty one both fall back to the sender's id, so u5 and u6 are
    // shown under their ids.
    const Want want[] = {{"Bob", "u2", "I owe you 100"},
                         {"u5", "u5", "no nickname"},
                         {"u6", "u6", "empty nickname"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        sarn::MergedRow *row = p->rowAt(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->name()->text(), want[i].name);
        EXPECT_EQ(row->avatar()->id(), want[i].avatarId);
        EXPECT_FALSE(row->avatar()->zoomable());
        EXPECT_FALSE(row->avatar()->isGroup());
        EXPECT_EQ(row->forwardedBy()->text(), "由 Mallory (remark) 转发");
        // Expected through the same formatter, so the check does not depend on the machine's time
        // zone or on the wording of the format.
        EXPECT_EQ(row->time()->text(), sarn::formatChatTime(1'700'000'000'000));
        // findChild() looks only at descendants, so a body that is itself the label has to be
        // tried separately.
        auto *text = row->body()->findChild<QLabel *>("MergedText");
        if (!text) text = qobject_cast<QLabel *>(row->body());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), want[i].text);
    }
    shot("merged_history");
}

// The title, the senders, the bodies and the forwarder all come from outside and may be markup.
TEST_F(MergedTest, OutsideTextShowsAsTyped) {
    const QStringList texts = testing_support::hostileTexts();
    // The texts are indexed up to 2 just below, so a shorter list must stop the test here.
    ASSERT_GE(texts.size(), 3);
    // Kept as named strings because the helpers take plain char pointers, which would dangle if
    // they came from temporaries.
    const std::string t0 = texts[0].toStdString(), t1 = texts[1].toStdString(),
                      t2 = texts[2].toStdString();
    // Between them the three strings fill every outside field: t0 is the title and the second
    // body, t1 the first sender and the forwarder, t2 the first body and the second sender. No
    // remark is set for u7 here, so the carried nickname is what gets shown.
    auto *p = open(merged(kit::Value::array({textMsg("u2", t1.c_str(), t2.c_str()),
                                             textMsg("u3", t2.c_str(), t0.c_str())}),
                          "u7", t0.c_str(), t1.c_str()));
    ASSERT_EQ(p->list()->builtCount(), 2);
    shot("merged_history_hostile");
    for (const QString &t : texts.mid(0, 3)) {
        SCOPED_TRACE(t.toStdString());
        // A count above zero proves the text was found on the page; without it the check would
        // also pass when the text was missing.
        EXPECT_GT(testing_support::expectShownAsTyped(p, {t}), 0) << "not shown at all";
    }
}

TEST_F(MergedTest, TheForwarderIsNamedByThisDeviceBeforeTheMessage) {
    // Gives u8 a directory name but no remark, so the case below tests the directory alone against
    // the carried nickname.
    sarn::People::I().feed({{{}, "", "u8", "Dir Eight", ""}});
    remark("u9", "Nine (remark)");
    struct Case {
        const char *sendID;
        const char *carried;
        const char *want;
    };
    // The order is: the signed-in user, a remark, the directory, the carried nickname, then the
    // bare id. Each case offers a carried nickname that must lose, except the two for u4, which
    // nothing on this device names: one uses the nickname and the other, with it empty, ends at
    // the id.
    const Case cases[] = {
        {"u1", "Someone Else", "我"},   // the signed-in user
        {"u9", "Bob", "Nine (remark)"}, // a remark wins over the carried nickname
        {"u8", "Bob", "Dir Eight"},     // then the directory
        {"u4", "Carried Four", "Carried Four"},
        {"u4", "", "u4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sendID);
        // The page is never shown, so the name has to be settled by the constructor.
        MergedPage page(
            merged(kit::Value::array({textMsg("u2", "Bob", "hi")}), c.sendID, "t", c.carried));
        EXPECT_EQ(page.forwarder(), c.want);
    }
}

TEST_F(MergedTest, NoTitleAndNoMessages) {
    // An element with no title and an empty list, as against the message below, which has no
    // mergeElem at all. Both must give the default title and no rows.
    auto *p = open(merged(kit::Value::array(), "u7", std::nullopt));
    EXPECT_EQ(p->title(), "聊天记录");
    EXPECT_EQ(p->list()->builtCount(), 0);
    Message bare = Message::fromJson({{"clientMsgID", "m"}, {"contentType", 107}});
    MergedPage empty(bare);
    EXPECT_EQ(empty.title(), "聊天记录");
    EXPECT_TRUE(empty.messages().empty());
}

TEST_F(MergedTest, BodiesByContentType) {
    struct Case {
        const char *what;
        kit::Value message;
        const char *objectName;
        const char *text;
    };
    // Lays the type's own element over a common base, so each case spells out only what differs.
    auto with = [](std::int64_t type, kit::Value extra) {
        kit::Value m = {{"clientMsgID", "x"}, {"sendID", "u2"}, {"contentType", type}};
        for (auto &[k, v] : extra.items())
            m[k] = v;
        return m;
    };
    const Case cases[] = {
        {"text", with(101, {{"textElem", {{"content", "see https://a.example"}}}}), "MergedText",
         "see https://a.example"},
        {"quote", with(114, {{"quoteElem", {{"text", "quoted reply"}}}}), "MergedText",
         "quoted reply"},
        {"text without content", with(101, {{"textElem", kit::Value::object()}}), "MergedPreview",
         ""},
        {"nested history", with(107, {{"mergeElem", {{"title", "inner"}}}}), "MergedPreview",
         "[聊天记录]"},
        {"voice", with(103, {{"soundElem", {{"duration", 3}}}}), "MergedPreview", "[语音]"},
        {"location", with(109, {{"locationElem", {{"latitude", 1.0}, {"longitude", 2.0}}}}),
         "MergedPreview", "[位置]"},
        {"file", with(105, {{"fileElem", {{"fileName", "report.pdf"}}}}), "MergedPreview",
         "[文件] report.pdf"},
        {"file named by a path", with(105, {{"fileElem", {{"fileName", "../../etc/passwd"}}}}),
         "MergedPreview", "[文件] passwd"},
        {"file named by a Windows path",
         with(105, {{"fileElem", {{"fileName", "C:\\Users\\me\\secret.docx"}}}}), "MergedPreview",
         "[文件] secret.docx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case; as the parent it deletes the body when the iteration ends.
        QWidget holder;
        QWidget *body = sarn::mergedBody(Message::fromJson(c.message), &holder);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->objectName(), c.objectName);
        auto *label = qobject_cast<QLabel *>(body);
        ASSERT_NE(label, nullptr);
        // With no content there is no fixed wording to compare, so this case checks only which
        // kind of body is chosen.
        if (std::string(c.what) != "text without content") {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(MergedTest, PictureSourcesAreCheckedBeforeUse) {
    // Both files really exist on disk, but only mine.png is recorded as sent, so existence alone
    // cannot be what lets a path through.
    const QString mine = pictureFile("mine.png");
    const QString foreign = pictureFile("foreign.png");
    // Recorded as sent by this device, so that only the path's own form can refuse them.
    for (const auto &[id, path] :
         {std::pair<const char *, std::string>{"p-own", mine.toStdString()},
          {"p-share", "//evil.example/share/x.png"},
          {"p-unc", "\\\\evil.example\\share\\x.png"},
          {"p-relative", "pictures/x.png"}})
        runTask(sarn::SentFiles::I().remember(
            Message::fromJson(pictureMsg(id, path, nullptr, nullptr))));
    struct Case {
        const char *what;
        kit::Value message;
        std::optional<QString> local;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {"a file this device sent with that message",
         pictureMsg("p-own", mine.toStdString(), "https://cdn.sarn.test/s.png", nullptr), mine,
         QString("https://cdn.sarn.test/s.png")},
        {"a path this device never sent with that message",
         pictureMsg("p-other", foreign.toStdString(), "https://cdn.sarn.test/s.png", nullptr),
         std::nullopt, QString("https://cdn.sarn.test/s.png")},
        {"my path under another message's id",
         pictureMsg("p-other", mine.toStdString(), nullptr, nullptr), std::nullopt, std::nullopt},
        {"a network share", pictureMsg("p-share", "//evil.example/share/x.png", nullptr, nullptr),
         std::nullopt, std::nullopt},
        {"a network share, backslashed",
         pictureMsg("p-unc", "\\\\evil.example\\share\\x.png", nullptr, nullptr), std::nullopt,
         std::nullopt},
        {"a relative path", pictureMsg("p-relative", "pictures/x.png", nullptr, nullptr),
         std::nullopt, std::nullopt},
        {"no snapshot: the source picture",
         pictureMsg("p1", "", nullptr, "https://cdn.sarn.test/src.png"), std::nullopt,
         QString("https://cdn.sarn.test/src.png")},
        {"plain http on the service's domain is upgraded",
         pictureMsg("p2", "", "http://img.sarn.test/a.png", nullptr), std::nullopt,
         QString("https://img.sarn.test/a.png")},
        {"plain http elsewhere stays http",
         pictureMsg("p3", "", "http://other.example/a.png", nullptr), std::nullopt,
         QString("http://other.example/a.png")},
        {"a file address is never loaded",
         pictureMsg("p4", "", "file:///etc/shadow", "https://cdn.sarn.test/src.png"), std::nullopt,
         QString("https://cdn.sarn.test/src.png")},
        {"other schemes neither",
         pictureMsg("p5", "", "ftp://files.example/a.png", "javascript:alert(1)"), std::nullopt,
         std::nullopt},
        {"nothing at all", pictureMsg("p6", "", nullptr, nullptr), std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto source = sarn::mergedPictureSource(Message::fromJson(c.message));
        // Both sides are optionals, so nullopt must match nullopt; an empty string would not do.
        EXPECT_EQ(source.localPath, c.local);
        EXPECT_EQ(source.url, c.url);
    }
}

TEST_F(MergedTest, PicturesLoadFromTheLocalCopyElseTheAddressElseTakeNoSpace) {
    const QString mine = pictureFile("mine.png", {200, 100}, Qt::darkGreen);
    const QString deleted = pictureFile("deleted.png");
    // Both paths are recorded as sent, so what separates the two rows is only whether the file is
    // still there.
    for (const char *id : {"p-local", "p-deleted"}) {
        const QString path = std::string(id) == "p-local" ? mine : deleted;
        runTask(sarn::SentFiles::I().remember(
            Message::fromJson(pictureMsg(id, path.toStdString(), nullptr, nullptr))));
    }
    // Removed after it was recorded: the record still vouches for the path, but there is nothing
    // to load, and the row must turn to its address.
    QFile::remove(deleted);
    auto *p = open(merged(kit::Value::array(
        {pictureMsg("p-local", mine.toStdString(), "https://cdn.sarn.test/l.png", nullptr),
         pictureMsg("p-deleted", deleted.toStdString(), "https://cdn.sarn.test/d.png", nullptr),
         pictureMsg("p-none", "", nullptr, nullptr)})));
    ASSERT_EQ(p->list()->builtCount(), 3);
    // The cast gives null for a body of another kind, which the ASSERT below catches before the
    // pointers are used.
    auto picture = [p](int i) { return qobject_cast<MergedPicture *>(p->rowAt(i)->body()); };
    ASSERT_TRUE(picture(0) && picture(1) && picture(2));
    // Loading finishes later for both the file and the download, so the states are waited for.
    ASSERT_TRUE(waitFor([&] {
        return picture(0)->shows() == MergedPicture::Shows::local &&
               picture(1)->shows() == MergedPicture::Shows::network;
    }));
    // Exactly one request: l.png is not asked for although the message offers it, because the
    // local copy was enough.
    EXPECT_EQ(fetched, QStringList({"https://cdn.sarn.test/d.png"}));
    EXPECT_EQ(picture(0)->width(), MergedPicture::kWidth);
    // With no source at all the row is still built, but its picture is hidden and has no height,
    // so it leaves no gap.
    EXPECT_EQ(picture(2)->shows(), MergedPicture::Shows::nothing);
    EXPECT_FALSE(picture(2)->isVisibleTo(p));
    EXPECT_EQ(picture(2)->height(), 0);
    // Each row is as tall as its body: a picture row holds the whole picture.
    const auto first = p->list()->rowRect(0);
    ASSERT_TRUE(first.has_value());
    // Strictly taller, since the row also has to fit the sender's line around the picture.
    EXPECT_GT(first->height(), picture(0)->height());
    shot("merged_pictures");
}

} // namespace
} // namespace tools_test
