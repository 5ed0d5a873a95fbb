// Renders every kind of message row offscreen into PNG files beside the test program
// ("rows_gallery/"), for a person to look at, and checks the fixed sizes of the bubbles.
#include "app/chat/rows/image_viewer.h"
#include "app/chat/rows/media_bubbles.h"
#include "app/chat/rows/text_bubble.h"
#include "app/chat/rows/voice_bubble.h"
#include "app/ui/link_text.h"
#include "kit/ui/network_image.h"
#include "rows_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QToolButton>

#include <functional>

namespace rows_test {
namespace {

// Builds message rows from hand-made messages, lays them out offscreen and grabs each page to a
// PNG, then checks the few sizes and texts that are fixed. The bytes from png() feed both the fake
// network fetcher and the fake local reader set up by the fixture, so pictures load without a
// network or picture files. Most tests fill host->messages newest first and call shoot(), which
// binds rows of its own; later checks fetch a row by the same index through row(). Queued loads
// land only when the fake clock is flushed, so that has to come before a grab or a state check.
QByteArray png(QColor colour, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QPainter p(&img);
    p.setPen(QPen(Qt::white, 6));
    // The oval sits 20 pixels inside each edge, so a 400 × 300 picture holds one of 360 × 260.
    // Stretching or cropping in a bubble then shows at a glance.
    p.drawEllipse(QRect(QPoint(0, 0), size).adjusted(20, 20, -20, -20));
    // Ends painting before the image is encoded; otherwise p would stay active on img until the
    // function returns.
    p.end();
    QByteArray out;
    // The buffer writes straight into out, so out must be declared first and outlive it.
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

class RowsGallery : public RowsFixture {
protected:
    void SetUp() override {
        RowsFixture::SetUp();
        // Style sheet and palette belong to the whole application, so they are read before
        // applyTheme changes them and put back in TearDown for tests that run later in the same
        // process.
        before = qApp->styleSheet();
        beforePalette = qApp->palette();
        sarn::applyTheme(*qApp);
        // Saving a picture does not create missing folders, so without this each save would fail.
        // mkpath also succeeds when the folder is already there.
        QDir().mkpath(folder());
        // Pictures from "ok" addresses arrive; any other address fails.
        kit::setDefaultFetcher([](QUrl url) -> kit::Task<QByteArray> {
            // Only the path part is searched, not the host or the query: "/ok/tall.png" gets a
            // picture, "/gone.png" throws.
            if (!url.path().contains("ok")) throw kit::Exception("HTTP 404");
            co_return png(QColor(0x3B, 0x7D, 0xD8), QSize(400, 300));
        });
        // Ignores both the path and the wanted size and gives an orange portrait picture. The
        // fetcher gives a blue landscape one, so the colour in the saved PNG tells which source a
        // bubble used.
        sarn::LocalMedia::I().reader = [](QString, QSize) -> kit::Task<QImage> {
            co_return QImage::fromData(png(QColor(0xE0, 0x8A, 0x2B), QSize(300, 400)));
        };
    }
    // Undoes the changes made here before the base class takes down its own part, the reverse of
    // SetUp.
    void TearDown() override {
        kit::setDefaultFetcher({});
        qApp->setStyleSheet(before);
        qApp->setPalette(beforePalette);
        RowsFixture::TearDown();
    }
    static QString folder() { return QCoreApplication::applicationDirPath() + "/rows_gallery"; }

    // Stacks the rows of every entry, oldest at the top as the list draws them, and saves them.
    // `touch` runs on the shown page before the picture is taken.
    void shoot(const char *name, const std::function<void(QWidget &)> &touch = {}) {
        QWidget page;
        page.setObjectName(QStringLiteral("page"));
        // Lets a plain widget paint the background that a style sheet gives it.
        page.setAttribute(Qt::WA_StyledBackground);
        const int w = 720;
        int y = 0;
        std::vector<sarn::MessageRow *> made;
        // The size is cast to int before 1 is taken off, so an empty list starts at -1 and the
        // loop is skipped instead of wrapping round to a huge index.
        for (int i = int(host->messages.size()) - 1; i >= 0; --i) {
            auto *r = new sarn::MessageRow(&page);
            r->bind(*host, i);
            // The height depends on the content, so it can be asked for only after bind. Each row
            // then starts where the one before it ended.
            const int h = r->heightForWidth(w);
            r->setGeometry(0, y, w, h);
            y += h;
            made.push_back(r);
        }
        // Keeps at least 40 pixels of height, since a page without rows would have nothing to grab
        // and the save would fail.
        page.resize(w, std::max(y, 40));
        page.show();
        // Runs the work queued by binding and showing, moves the clock on by 50 for short timers,
        // then runs what those timers queued. A grab without this could catch pictures still
        // loading.
        testing_support::FakeClock::flush();
        clock.advance(50);
        testing_support::FakeClock::flush();
        // An empty function tests false, so callers that pass nothing skip this step. It runs
        // after loading so that its changes are not overwritten by late content.
        if (touch) touch(page);
        const QString path = folder() + "/" + name + ".png";
        EXPECT_TRUE(page.grab().save(path)) << path.toStdString();
    }

    // Works on its own copy and stamps it in milliseconds: minute 3 gives t0 + 180,000. Counting
    // from the constant t0 rather than the current time keeps the stamps equal from run to run.
    Message at(Message m, int minute) {
        m.sendTime = t0 + minute * 60'000LL;
        return m;
    }

    const std::int64_t t0 = 1'765'000'000'000LL;
    QString before;
    QPalette beforePalette;
};

// Sets a group and no single user, so the rows are drawn as in a group chat. Messages a and a2
// share a sender and lie two minutes apart, which makes the second a continuation; the others
// cover failed, revoked, notice, unsupported and quoting rows.
TEST_F(RowsGallery, TextsNoticesAndGrouping) {
    host->group = QStringLiteral("g1");
    host->user.reset();
    Message a = at(msg("a", "u_ann", 101, 0), 0);
    a.senderNickname = "Ann";
    Message a2 = at(msg("a2", "u_ann", 101, 0), 2);
    a2.textElem->content = "一条连续的消息，没有头像也没有名字。A continuing message.";
    Message mine = at(msg("m", "me", 101, 0), 3);
    mine.textElem->content = "我自己的消息靠右，浅绿色。";
    Message failed = at(msg("f", "me", 101, 0), 3);
    failed.textElem->content = "发送失败的消息";
    failed.status = 3;
    Message revoked = at(msg("r", "u_ann", 101, 0), 12);
    Message notice = at(msg("n", "u_ann", 1504, 0), 13);
    notice.notificationElem = chatcore::NotificationElem{};
    notice.notificationElem->defaultTips = "Ann joined";
    Message unsupported = at(msg("u", "u_ann", 118, 0), 14);
    Message quote = at(msg("q", "u_ann", 114, 0), 15);
    quote.senderNickname = "Ann";
    quote.quoteElem = chatcore::QuoteElem{};
    quote.quoteElem->text = "回复你这一条";
    quote.quoteElem->quoteMessage = mine;
    // The message itself carries no mark of being revoked; its id in this set is what tells the
    // host.
    host->revoked.insert("r");
    // Newest first, the reverse of the order in which they were built, so shoot() draws a at the
    // top and quote at the bottom.
    host->messages = {quote, unsupported, notice, revoked, failed, mine, a2, a};
    shoot("texts_and_notices");
}

TEST_F(RowsGallery, TextsWithLinksLinesAndSelection) {
    // The same 720 that shoot() uses for its rows, so the host's width and the laid out width
    // agree.
    host->width = 720;
    Message link = at(msg("l", "peer", 101, 0), 0);
    link.textElem->content = "看这个 https://example.org/a/b?c=1 和 www.example.net，都能点。";
    Message lines = at(msg("n", "me", 101, 0), 1);
    // The doubled line break leaves the third of four lines empty, which must still take up its
    // height.
    lines.textElem->content = "第一行\n第二行 second line\n\n第四行，上面空了一行";
    Message address = at(msg("a", "peer", 101, 0), 2);
    // An address of 201 characters without a space has no word boundary to wrap at, so it must
    // break inside. The text after the space shows where the link ends.
    address.textElem->content =
        "https://example.org/" + std::string(120, 'a') + "/" + std::string(60, 'b') + " 结束";
    Message wrapped = at(msg("w", "peer", 101, 0), 3);
    wrapped.textElem->content =
        "A longer message that runs past the column wraps at the spaces between its words, "
        "and keeps the same line spacing as a short one. 中文也一样换行，行距均匀。";
    host->messages = {wrapped, address, lines, link};
    // The text widgets exist only while shoot() runs, so the selection is made through its
    // callback. The prefix picks out one message, and offset 9 lies just past "A longer ".
    shoot("texts_links_and_selection", [](QWidget &page) {
        for (auto *text : page.findChildren<sarn::LinkText *>())
            if (text->plainText().startsWith(QStringLiteral("A longer"))) text->setSelection(9, 60);
    });
}

// Builds the bubbles directly from their fields, without host messages or rows, so shoot() cannot
// be used and the page is laid out, shown and saved here.
TEST_F(RowsGallery, TranslationPanels) {
    QWidget page;
    page.setObjectName(QStringLiteral("page"));
    page.setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(&page);
    column->setSpacing(12);
    std::vector<sarn::TextBubble *> bubbles;
    for (bool mine : {false, true}) {
        sarn::TextBubble::Fields f;
        f.mine = mine;
        f.text = mine ? QStringLiteral("我明天下午三点到，详情见 www.example.org/plan")
                      : QStringLiteral("Meet me at the station at three.\nBring the tickets.");
        f.translation =
            mine ? QStringLiteral("I arrive tomorrow at three pm, see www.example.org/plan")
                 : QStringLiteral("三点在车站见。\n带上票。");
        auto *bubble = new sarn::TextBubble(f, &page);
        // Half of the page's 720, which leaves room to see one bubble at the left and the other at
        // the right.
        bubble->fitTo(360);
        column->addWidget(bubble, 0, mine ? Qt::AlignRight : Qt::AlignLeft);
    }
    // QWidget answers -1 when its layout has no height that depends on the width; the size hint is
    // used then.
    page.resize(720,
                page.heightForWidth(720) > 0 ? page.heightForWidth(720) : page.sizeHint().height());
    page.show();
    testing_support::FakeClock::flush();
    const QString path = folder() + "/translation_panels.png";
    EXPECT_TRUE(page.grab().save(path)) << path.toStdString();
}

TEST_F(RowsGallery, PicturesAndVideos) {
    auto pic = [&](const std::string &id, const std::string &sender, int w, int h,
                   const std::string &url) {
        Message m = at(msg(id, sender, 102, 0), 0);
        m.pictureElem = chatcore::PictureElem{};
        m.pictureElem->sourcePicture = chatcore::PictureInfo{};
        // Zero means that the size is not given: the field stays unset rather than holding 0, so
        // the bubble has to fall back on a default shape.
        if (w) m.pictureElem->sourcePicture->width = w;
        if (h) m.pictureElem->sourcePicture->height = h;
        m.pictureElem->sourcePicture->url = url;
        return m;
    };
    Message tall = pic("tall", "peer", 1000, 4000, "https://img.example.test/ok/tall.png");
    Message wide = pic("wide", "peer", 4000, 1000, "https://img.example.test/ok/wide.png");
    Message broken = pic("broken", "peer", 0, 0, "https://img.example.test/gone.png");
    Message none = pic("none", "peer", 0, 0, "");
    Message local = pic("local", "me", 300, 400, "");
    local.pictureElem->sourcePath = "/pictures/local.png";
    // Copied after sourcePath is set, so it shows the same local picture; only the id and the
    // status differ.
    Message sending = local;
    sending.clientMsgID = "pending_1";
    sending.status = 1;
    Message video = at(msg("v", "peer", 104, 0), 0);
    video.videoElem = chatcore::VideoElem{};
    video.videoElem->snapshotUrl = "https://img.example.test/ok/still.png";
    video.videoElem->snapshotWidth = 1920;
    video.videoElem->snapshotHeight = 1080;
    video.videoElem->duration = 95;
    Message videoNone = at(msg("v2", "me", 104, 0), 0);
    videoNone.videoElem = chatcore::VideoElem{};
    videoNone.videoElem->duration = 7;
    videoNone.status = 3;
    host->messages = {videoNone, video, sending, local, none, broken, wide, tall};
    shoot("pictures_and_videos");

    // The fixed sizes, whatever loaded.
    auto *tallRow = row(7);
    auto *tallBubble = tallRow->findChild<sarn::PictureBubble *>();
    ASSERT_NE(tallBubble, nullptr);
    // 1000 × 4000 brought to a width of 200 would be 800 high, so the height is capped at 280.
    EXPECT_EQ(tallBubble->size(), QSize(200, 280));
    // 4000 × 1000 would come out only 50 high at this width and is raised to 90.
    EXPECT_EQ(row(6)->findChild<sarn::PictureBubble *>()->size(), QSize(200, 90));
    EXPECT_EQ(row(4)->findChild<sarn::PictureBubble *>()->size(), QSize(200, 140));
    // 200 × 1080 / 1920 is 112.5, rounded up to 113. Without a size the picture bubble takes a
    // height of 140 and the video bubble 150.
    EXPECT_EQ(row(1)->findChild<sarn::VideoBubble *>()->size(), QSize(200, 113));
    EXPECT_EQ(row(1)->findChild<sarn::VideoBubble *>()->durationText(), QStringLiteral("1:35"));
    EXPECT_EQ(row(0)->findChild<sarn::VideoBubble *>()->size(), QSize(200, 150));
}

TEST_F(RowsGallery, VoiceFilesCardsAndCalls) {
    auto voice = [&](const std::string &id, const std::string &sender, int seconds) {
        Message m = at(msg(id, sender, 103, 0), 0);
        m.soundElem = chatcore::SoundElem{};
        m.soundElem->duration = seconds;
        return m;
    };
    Message file = at(msg("f", "peer", 105, 0), 1);
    file.fileElem = chatcore::FileElem{};
    file.fileElem->fileName = "二〇二六年第四季度销售报告与明年预算的详细说明（最终版）.xlsx";
    // Multiplies before dividing, as 3 / 2 alone would be cut to 1. The result is 1,572,864 bytes,
    // shown below as 1.5 MB.
    file.fileElem->fileSize = 1048576 * 3 / 2;
    file.fileElem->sourceUrl = "https://files.example.test/ok/report.xlsx";
    Message merged = at(msg("mg", "me", 107, 0), 1);
    merged.mergeElem = chatcore::MergeElem{};
    merged.mergeElem->title = "Ann 和 Bob 的聊天记录";
    // Three lines go in, but the card shows just two of them, as checked below.
    merged.mergeElem->abstractList =
        std::vector<std::string>{"Ann: 明天几点开会？", "Bob: 十点", "Ann: 好"};
    Message location = at(msg("l", "peer", 109, 0), 1);
    location.locationElem = chatcore::LocationElem{};
    location.locationElem->description = "上海市浦东新区世纪大道 100 号";
    location.locationElem->latitude = 31.2304;
    location.locationElem->longitude = 121.4737;
    auto call = [&](const std::string &id, const std::string &sender, const char *data) {
        Message m = at(msg(id, sender, 110, 0), 2);
        m.customElem = chatcore::CustomElem{};
        m.customElem->data = data;
        return m;
    };
    Message ok = call("c1", "me", R"({"t":"sarn_callrec","media":"video","result":"ok","dur":65})");
    Message busyMine = call("c2", "me", R"({"t":"sarn_callrec","media":"audio","result":"busy"})");
    Message busyTheirs =
        call("c3", "peer", R"({"t":"sarn_callrec","media":"audio","result":"busy"})");
    Message group =
        call("c4", "peer", R"({"t":"sarn_gcallrec","kind":"end","media":"video","dur":125,"n":4})");
    Message junk = call("c5", "peer", "not json");
    // The checks below count from here: 0 is junk, 2 and 3 the busy calls, 5 location, 6 merged, 7
    // file, 8 the voice of 40 seconds and 10 the one of 0 seconds.
    host->messages = {junk,
                      group,
                      busyTheirs,
                      busyMine,
                      ok,
                      location,
                      merged,
                      file,
                      voice("v3", "me", 40),
                      voice("v2", "peer", 8),
                      voice("v1", "peer", 0)};
    shoot("voice_files_cards_calls");

    EXPECT_EQ(row(8)->findChild<sarn::VoiceBubble *>()->width(), 220);
    // A length of zero still gives a bubble 72 wide, so it stays visible and can be tapped.
    EXPECT_EQ(row(10)->findChild<sarn::VoiceBubble *>()->width(), 72);
    auto callText = [&](int i) {
        return row(i)->findChild<QLabel *>(QStringLiteral("callRecordText"))->text();
    };
    // Both records say "busy"; the sender decides the wording. An own call reads as the other side
    // being busy, a call from the peer as a missed one.
    EXPECT_EQ(callText(3), QStringLiteral("对方忙线"));
    EXPECT_EQ(callText(2), QStringLiteral("未接来电"));
    EXPECT_EQ(row(7)->findChild<QLabel *>(QStringLiteral("fileSize"))->text(),
              QStringLiteral("1.5 MB"));
    EXPECT_EQ(row(7)->findChild<QWidget *>(QStringLiteral("fileBubble"))->width(), 240);
    EXPECT_EQ(row(6)->findChild<QWidget *>(QStringLiteral("mergedBubble"))->width(), 230);
    EXPECT_EQ(row(6)->findChildren<QLabel *>(QStringLiteral("mergedLine")).size(), 2);
    EXPECT_EQ(row(5)->findChild<QWidget *>(QStringLiteral("locationBubble"))->width(), 230);
    // Data that is not JSON must end in the text for unsupported messages, not in an empty row.
    EXPECT_EQ(row(0)->findChild<sarn::LinkText *>(QStringLiteral("textBubbleText"))->plainText(),
              QStringLiteral("[暂不支持的消息类型]"));
}

TEST_F(RowsGallery, PictureViewer) {
    Message m = msg("p", "peer", 102);
    sarn::ImageViewer viewer(QStringLiteral("https://img.example.test/ok/full.png"), m,
                             QStringLiteral("https://img.example.test/ok/thumb.png"), QString());
    viewer.resize(720, 480);
    viewer.show();
    testing_support::FakeClock::flush();
    EXPECT_EQ(viewer.state(), sarn::ImageViewer::State::loaded);
    EXPECT_EQ(viewer.saveButton()->toolTip(), QStringLiteral("保存到相册"));
    EXPECT_TRUE(viewer.grab().save(folder() + "/picture_viewer.png"));

    // The full picture fails because its path lacks "ok", while the thumbnail still arrives. This
    // is the case where the viewer has a preview but no picture.
    sarn::ImageViewer failed(QStringLiteral("https://img.example.test/gone.png"), m,
                             QStringLiteral("https://img.example.test/ok/thumb.png"), QString());
    failed.resize(720, 480);
    failed.show();
    testing_support::FakeClock::flush();
    EXPECT_EQ(failed.state(), sarn::ImageViewer::State::failed);
    EXPECT_FALSE(failed.preview().isNull()) << "the preview stays under the failure note";
    EXPECT_TRUE(failed.grab().save(folder() + "/picture_viewer_failed.png"));
}

} // namespace
} // namespace rows_test
