/*
 * Runs the announcement list, the detail page and the full screen picture against scripted
 * loopback servers, and checks both what is shown and which requests were made. A test scripts the
 * side server first, then shows the list or pushes a detail page directly, and reads the widgets
 * back by object name. Answers can be held back in fake time, so a test can look at a page while a
 * refresh is still pending. The navigator, the fake clock and the announcement store are shared
 * between the steps of a test, and the row lookup sees only the page on top.
 */
#include "app/navigation.h"
#include "app/settings/announcement_detail_page.h"
#include "app/settings/announcement_image.h"
#include "app/settings/announcements_page.h"
#include "app/settings/elided_text.h"
#include "app/stores/announcements.h"
#include "app/ui/http_fetch.h"
#include "app/ui/link_text.h"
#include "testing/plain_text_check.h"
#include "tests/app/settings/settings_fixture.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontInfo>
#include <QImage>
#include <QScrollArea>
#include <QWheelEvent>
#include <QtMath>

namespace settings_test {
namespace {

const QString kList = QStringLiteral("/v1/announcements");

QString readPath(std::int64_t id) { return QStringLiteral("/v1/announcements/%1/read").arg(id); }

// Encodes a plain picture of the given size in memory, so a scripted reply carries real PNG data
// that the image view can decode.
QByteArray pngBytes(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(0x2e, 0x86, 0x6b));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

class AnnouncementsPageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // Pictures then load over HTTP, which lets the tests count picture requests and look at
        // their headers on the loopback servers.
        sarn::installHttpImageFetcher();
    }

    // The side server lists `items`; with `delayMs` the answer waits for that much fake time.
    void serverHas(const std::vector<kit::Value> &items,
                   std::optional<std::int64_t> delayMs = std::nullopt) {
        // Can be called again during a test to script the answer to the next refresh. The delay
        // holds back only the list; the read reports are answered without one.
        ScriptedReply r = ScriptedReply::json(200, {{"announcements", kit::Value(items)}});
        r.delayMs = delayMs;
        side.on("GET", kList, r);
        for (const auto &a : items)
            side.on("POST", readPath(a["id"].get<std::int64_t>()),
                    ScriptedReply::json(200, kit::Value::object()));
    }
    std::size_t listRequests() const { return side.requestsTo(kList).size(); }

    // An announcement as the side server sends it.
    static kit::Value item(std::int64_t id, const char *title, bool read, bool important,
                           std::int64_t publishedAt, const char *body = "",
                           kit::Value blocks = kit::Value::array()) {
        // The publisher is always "Ops" with ID 7 unless a test overwrites that key. A
        // `publishedAt` of 0 stands for no time and gives an empty label.
        return {{"id", id},
                {"title", title},
                {"body", body},
                {"important", important},
                {"read", read},
                {"publishedAt", publishedAt},
                {"blocks", std::move(blocks)},
                {"publisher", {{"id", "7"}, {"name", "Ops"}}}};
    }

    std::vector<QWidget *> rows() const {
        std::vector<QWidget *> out;
        // Searches the top page only, so the list's rows are found again only after a detail page
        // has been popped. Hidden rows are left out.
        for (auto *r : nav->top()->findChildren<sarn::TapRow *>("AnnouncementRow"))
            if (r->isVisibleTo(&window)) out.push_back(r);
        // The order of the child widgets need not be the order on the screen, so rows are sorted
        // by their global y. Index 0 is then the topmost row.
        std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) {
            return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
        });
        return out;
    }
    static QWidget *rowPart(QWidget *row, const char *name) {
        // Gives null when the row has no such part. The tests use this to show that a read row has
        // no dot.
        return row->findChild<QWidget *>(QString::fromLatin1(name));
    }

    // The shown content of a detail page, top to bottom: "text:<text>", "link:<host>",
    // "image:<state>".
    std::vector<std::string> blocksOf(sarn::AnnouncementDetailPage *page) const {
        // Each entry is kept with its y within the page, because the search returns children in
        // tree order. Sorting the pairs puts them top to bottom, and entries at the same height by
        // their text.
        std::vector<std::pair<int, std::string>> found;
        for (auto *w : page->findChildren<QWidget *>()) {
            // Widgets hidden within the page don't count as content.
            if (!w->isVisibleTo(page)) continue;
            const int y = w->mapTo(page, QPoint()).y();
            if (w->objectName() == "AnnouncementText")
                found.emplace_back(
                    y, "text:" + static_cast<sarn::LinkText *>(w)->plainText().toStdString());
            else if (w->objectName() == "AnnouncementLink")
                found.emplace_back(y, "link:" +
                                          w->findChild<sarn::ElidedText *>("AnnouncementLinkHost")
                                              ->text()
                                              .toStdString());
            else if (auto *img = qobject_cast<sarn::AnnouncementImage *>(w))
                found.emplace_back(y, std::string("image:") +
                                          (img->state() == kit::NetworkImageView::State::loaded
                                               ? "loaded"
                                               : "broken"));
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto &[y, s] : found)
            out.push_back(s);
        return out;
    }

    sarn::AnnouncementDetailPage *openDetail(const kit::Value &json) {
        // Builds the page from JSON alone, without the list or a refresh. The caller pops it
        // before opening the next one.
        auto *page = new sarn::AnnouncementDetailPage(sarn::Announcement::fromJson(json));
        kit::launch(nav->push(page), "detail");
        window.show();
        FakeClock::flush();
        return page;
    }

    std::int64_t thisYear(int month, int day, int hour, int minute) const {
        // The year comes from the fake clock, so the times made here get the short label without a
        // year in the list.
        const int year = QDateTime::fromMSecsSinceEpoch(clock.now()).date().year();
        return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime)
            .toSecsSinceEpoch();
    }
};

TEST_F(AnnouncementsPageTest, AnEmptyListShowsItsPlaceholderAndTheRefreshOnOpeningFillsIt) {
    // The answer is held back for 500 ms of fake time, which keeps the list empty long enough to
    // check its placeholder.
    serverHas({item(1, "Welcome", false, false, thisYear(3, 7, 9, 5))}, 500);
    auto *page = show(new sarn::AnnouncementsPage());
    ASSERT_TRUE(waitFor([&] { return listRequests() == 1; }));
    auto *empty = child<QWidget>("AnnouncementsEmpty");
    ASSERT_TRUE(empty && empty->isVisibleTo(&window));
    QStringList texts;
    for (auto *l : empty->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.join('|').contains("还没有公告"));
    EXPECT_TRUE(texts.join('|').contains("管理员发布的公告会显示在这里"));
    shot("announcements_empty");
    page->pull();
    EXPECT_FALSE(page->pulling()) << "an empty list cannot be pulled";

    // Makes the held answer due. The count is still one afterwards, so the attempted pull on the
    // empty list sent no request of its own.
    clock.advance(500);
    ASSERT_TRUE(waitFor([&] { return rows().size() == 1; }));
    EXPECT_FALSE(empty->isVisibleTo(&window));
    EXPECT_EQ(listRequests(), 1u);
}

TEST_F(AnnouncementsPageTest, RowsShowDotTagWeightTimeAndTwoLinesOfBody) {
    // The 400 letters form one unbroken word, too long for the two lines a row gives to the body,
    // so the second line has to end in an ellipsis.
    const std::string longBody = "first line\nsecond " + std::string(400, 'x');
    serverHas(
        {item(1, "Office closed on Friday", false, true, thisYear(3, 7, 9, 5), longBody.c_str()),
         item(2, "Old news", true, false, 0)});
    show(new sarn::AnnouncementsPage());
    ASSERT_TRUE(waitFor([&] { return rows().size() == 2; }));
    shot("announcements_list");

    auto *first = rows()[0];
    EXPECT_NE(rowPart(first, "AnnouncementDot"), nullptr);
    auto *tag = static_cast<QLabel *>(rowPart(first, "AnnouncementTag"));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->text(), "重要");
    auto *title = static_cast<sarn::ElidedText *>(rowPart(first, "AnnouncementTitle"));
    EXPECT_EQ(title->text(), "Office closed on Friday");
    EXPECT_EQ(title->font().weight(), QFont::Medium);
    EXPECT_EQ(static_cast<QLabel *>(rowPart(first, "AnnouncementTime"))->text(), "03-07 09:05");
    auto *body = static_cast<sarn::ElidedText *>(rowPart(first, "AnnouncementBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->text().startsWith("first line second ")) << "line breaks become blanks";
    // Asks for the lines at the width the row really has, since the breaks depend on it.
    const QStringList lines = body->linesAt(body->width());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));

    // The second item is read, not important, undated and has no body: the dot, tag and body
    // widgets are missing altogether, while the time label exists but is empty.
    auto *second = rows()[1];
    EXPECT_EQ(rowPart(second, "AnnouncementDot"), nullptr);
    EXPECT_EQ(rowPart(second, "AnnouncementTag"), nullptr);
    EXPECT_EQ(rowPart(second, "AnnouncementBody"), nullptr);
    EXPECT_EQ(
        static_cast<sarn::ElidedText *>(rowPart(second, "AnnouncementTitle"))->font().weight(),
        QFont::Normal);
    EXPECT_EQ(static_cast<QLabel *>(rowPart(second, "AnnouncementTime"))->text(), "");
}

TEST_F(AnnouncementsPageTest, OpeningAnUnreadAnnouncementMarksItReadOnceAndOnlyIt) {
    serverHas({item(1, "Unread", false, true, thisYear(3, 7, 9, 5)),
               item(2, "Read", true, false, thisYear(3, 8, 9, 5))});
    show(new sarn::AnnouncementsPage());
    ASSERT_TRUE(waitFor([&] { return rows().size() == 2; }));
    EXPECT_EQ(sarn::Announcements::I().unread(), 1);

    tap(rows()[0]);
    auto *detail = qobject_cast<sarn::AnnouncementDetailPage *>(nav->top());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->announcement().id, 1);
    // The report is sent on opening, without any action on the detail page. The unread count has
    // dropped from 1 to 0 by the time the request is seen.
    ASSERT_TRUE(waitFor([&] { return side.requestsTo(readPath(1)).size() == 1; }));
    EXPECT_EQ(sarn::Announcements::I().unread(), 0);
    nav->pop();
    FakeClock::flush();
    EXPECT_EQ(rowPart(rows()[0], "AnnouncementDot"), nullptr);
    EXPECT_EQ(
        static_cast<sarn::ElidedText *>(rowPart(rows()[0], "AnnouncementTitle"))->font().weight(),
        QFont::Normal);

    // Opens the first announcement a second time and the read one for the first time. Neither may
    // send a report.
    tap(rows()[0]);
    nav->pop();
    tap(rows()[1]);
    nav->pop();
    // The condition is never true, so this spends the whole wait and gives an unwanted report time
    // to arrive before the requests are counted.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(side.requestsTo(readPath(1)).size(), 1u) << "reported once";
    EXPECT_EQ(side.requestsTo(readPath(2)).size(), 0u) << "already read";
}

TEST_F(AnnouncementsPageTest, APullRefreshesAndItsIndicatorStaysUntilTheRefreshEnds) {
    serverHas({item(1, "One", true, false, 0)});
    auto *page = show(new sarn::AnnouncementsPage());
    ASSERT_TRUE(waitFor([&] { return rows().size() == 1; }));
    // Scripts the answer for the pull: one more item, held back for 2000 ms. The second row later
    // proves that the refreshed list is the one shown.
    serverHas({item(1, "One", true, false, 0), item(2, "Two", true, false, 0)}, 2000);

    // Overscrolling at the top by two wheel steps is a pull.
    auto *viewport = child<QScrollArea>("AnnouncementsList")->viewport();
    for (int i = 0; i < 2; ++i) {
        QWheelEvent wheel(QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    EXPECT_TRUE(page->pulling());
    auto *indicator = child<QWidget>("AnnouncementsPullIndicator");
    EXPECT_TRUE(indicator->isVisibleTo(&window));
    ASSERT_TRUE(waitFor([&] { return listRequests() == 2; }));
    // The wait lets fake time follow real time, so the answer may be due a little under 2 s
    // from here: halfway is safely before it.
    clock.advance(1000);
    FakeClock::flush();
    EXPECT_TRUE(page->pulling());
    EXPECT_TRUE(indicator->isVisibleTo(&window));
    // Together with the first 1000 ms this reaches the full delay, so the answer is due and the
    // pull can end.
    clock.advance(1000);
    ASSERT_TRUE(waitFor([&] { return !page->pulling(); }));
    EXPECT_FALSE(indicator->isVisibleTo(&window));
    EXPECT_EQ(rows().size(), 2u);
}

// A paragraph is 15.5 pixel type whose lines are 1.6 times its size apart.
TEST_F(AnnouncementsPageTest, AParagraphsLinesAreOnePointSixTimesItsTypeApart) {
    auto *page = openDetail(item(5, "Title", true, false, 0, "第一行\n第二行\n第三行"));
    FakeClock::flush();
    auto *paragraph = page->findChild<QWidget *>("AnnouncementText");
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(QFontInfo(paragraph->font()).pixelSize(), 16) << "15.5 pixels, rounded";
    // At width 4000 nothing wraps, so there are three lines: 3 * 15.5 * 1.6 = 74.4, rounded up to
    // 75. Using the rounded type size of 16 would give 76.8 and so 77. The small subtraction keeps
    // a floating point error from lifting a whole result by one pixel.
    EXPECT_EQ(paragraph->heightForWidth(4000), qCeil(3 * 15.5 * 1.6 - 1e-3));
}

TEST_F(AnnouncementsPageTest, TheDetailShowsTitleMetaAndBlocksInOrder) {
    side.on("GET", "/media/p.png", ScriptedReply::text(200, pngBytes(400, 200), "image/png"));
    struct Case {
        const char *why;
        kit::Value blocks;
        const char *body;
        std::vector<std::string> shown;
    };
    // Blocks replace the body as soon as there are any. Blocks of an unknown type or without a
    // type, empty texts, and links without an http or https address leave nothing behind, but a
    // picture without an address still shows as broken.
    const Case cases[] = {
        {"no blocks: the body", kit::Value::array(), "Body text", {"text:Body text"}},
        {"blocks: not the body",
         kit::Value::array({{{"type", "text"}, {"text", "a"}},
                            {{"type", "video"}, {"url", "/v.mp4"}},
                            {{"text", "no type"}},
                            {{"type", "text"}, {"text", "b"}}}),
         "Body text",
         {"text:a", "text:b"}},
        {"links",
         kit::Value::array(
             {{{"type", "link"}, {"url", "ftp://files.example.org/a"}, {"name", "F"}},
              {{"type", "link"}, {"name", "no url"}},
              {{"type", "link"}, {"url", "https://intra.example.org/x"}, {"name", "Handbook"}}}),
         "",
         {"link:intra.example.org"}},
        {"pictures",
         kit::Value::array({{{"type", "image"}, {"url", "/media/p.png"}},
                            {{"type", "image"}},
                            {{"type", "text"}, {"text", ""}}}),
         "",
         {"image:loaded", "image:broken"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        auto *page = openDetail(item(5, "Title", true, false, 0, c.body, c.blocks));
        // Pages without pictures pass at once, as there is nothing to wait for.
        waitFor([&] {
            for (auto *img : page->findChildren<sarn::AnnouncementImage *>())
                if (img->state() == kit::NetworkImageView::State::loading) return false;
            return true;
        });
        FakeClock::flush();
        EXPECT_EQ(blocksOf(page), c.shown);
        if (std::string(c.why) == "blocks: not the body") {
            // The skipped blocks between the two texts leave no gap of their own.
            auto texts = page->findChildren<QWidget *>("AnnouncementText");
            ASSERT_EQ(texts.size(), 2);
            // QRect's bottom is the last row inside the rectangle, hence the extra 1. With a first
            // text at top 0 and height 20, bottom is 19, and a second text at 20 + gap gives
            // exactly the gap.
            EXPECT_EQ(texts[1]->geometry().top() - texts[0]->geometry().bottom() - 1,
                      sarn::AnnouncementDetailPage::kBlockGap);
            shot("announcement_detail_blocks");
        }
        if (std::string(c.why) == "pictures") {
            shot("announcement_detail_pictures");
            // The second picture is the one without an address; it takes a fixed height because it
            // has no size of its own.
            auto *broken = page->findChildren<sarn::AnnouncementImage *>().at(1);
            EXPECT_EQ(broken->height(), sarn::AnnouncementImage::kFailedHeight);
        }
        if (std::string(c.why) == "links") {
            // Only the https link is shown, so this is the link that gets tapped. The launcher
            // must receive its whole address, not just the host on display.
            tap(page->findChild<QWidget *>("AnnouncementLink"));
            EXPECT_EQ(launcher.targetsOf(testing_support::FakeLauncher::Kind::url).back(),
                      "https://intra.example.org/x");
        }
        nav->pop();
        FakeClock::flush();
    }
}

// Titles, bodies, link names and publishers are written by others: every one is shown as typed,
// in the list and on the detail page.
TEST_F(AnnouncementsPageTest, MarkupInTitlesBodiesAndNamesIsShownAsTyped) {
    const QStringList texts = testing_support::hostileTexts();
    std::vector<kit::Value> items;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const std::string t = texts[i].toStdString();
        // Puts the same text into the title, the body, the link name and a text block, and just
        // below into the publisher's name, so one announcement covers all these places.
        kit::Value a =
            item(i + 1, t.c_str(), true, false, 0, t.c_str(),
                 kit::Value::array(
                     {{{"type", "link"}, {"url", "https://intra.example.org/x"}, {"name", t}},
                      {{"type", "text"}, {"text", t}}}));
        a["publisher"] = {{"id", "7"}, {"name", t}};
        items.push_back(a);
    }
    serverHas(items);
    auto *list = show(new sarn::AnnouncementsPage());
    ASSERT_TRUE(waitFor([&] { return rows().size() == std::size_t(texts.size()); }));
    shot("announcements_hostile");
    testing_support::expectShownAsTyped(list);
    QStringList titles;
    for (auto *row : rows())
        titles << static_cast<sarn::ElidedText *>(rowPart(row, "AnnouncementTitle"))->text();
    for (const QString &t : texts)
        EXPECT_TRUE(titles.contains(t)) << t.toStdString();

    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        auto *page = openDetail(items[std::size_t(i)]);
        EXPECT_GT(testing_support::expectShownAsTyped(page, {texts[i]}), 0) << "not shown at all";
        // The link entry holds the host, not the name; the name is covered by the check above. The
        // body is not listed because the announcement has blocks.
        EXPECT_EQ(blocksOf(page), (std::vector<std::string>{"link:intra.example.org",
                                                            "text:" + texts[i].toStdString()}));
        if (i == 0) shot("announcement_detail_hostile");
        nav->pop();
        FakeClock::flush();
    }
}

TEST_F(AnnouncementsPageTest, TheMetaLineNamesThePublisherAfterTheFullTime) {
    // With neither a time nor a publisher the line keeps its separator and names the
    // administrator, so it starts with blanks.
    kit::Value noTime = item(5, "T", true, false, 0);
    noTime["publisher"] = kit::Value::object();
    auto *page = openDetail(noTime);
    EXPECT_EQ(page->findChild<QLabel *>("AnnouncementMeta")->text(), "  ·  发布人：管理员");
    nav->pop();
    auto *dated = openDetail(item(6, "T", true, false, thisYear(3, 7, 9, 5)));
    // The detail page writes the year even for the current one, unlike the list. It is taken from
    // the fake clock, as in thisYear().
    const QString year = QString::number(QDateTime::fromMSecsSinceEpoch(clock.now()).date().year());
    EXPECT_EQ(dated->findChild<QLabel *>("AnnouncementMeta")->text(),
              year + "-03-07 09:05  ·  发布人：Ops（ID 7）");
}

TEST_F(AnnouncementsPageTest, PicturesComeOnlyFromTheSideServerAndWithoutTheToken) {
    side.on("GET", "/media/p.png", ScriptedReply::text(200, pngBytes(300, 300), "image/png"));
    testing_support::LoopbackServer elsewhere;
    // The other server would answer with a valid picture, so a request that went there would show
    // up both as a loaded picture and in its request log.
    elsewhere.on("GET", "/p.png", ScriptedReply::text(200, pngBytes(300, 300), "image/png"));
    const QString other = elsewhere.baseUrl().mid(QString("http:").size()); // "//127.0.0.1:<port>"
    // The second address starts with "//" and names its own host. The third, pasted behind the
    // side server's address, would turn that into user info and lead to the other server's port.
    auto *page = openDetail(item(
        5, "T", true, false, 0, "",
        kit::Value::array(
            {{{"type", "image"}, {"url", "/media/p.png"}},
             {{"type", "image"}, {"url", (other + "/p.png").toStdString()}},
             {{"type", "image"},
              {"url",
               ("@127.0.0.1:" + QString::number(elsewhere.port()) + "/p.png").toStdString()}}})));
    ASSERT_TRUE(
        waitFor([&] { return blocksOf(page).size() == 3 && blocksOf(page)[0] != "image:broken"; }));
    // Leaves time for a stray request to reach the other server before its log is checked.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(blocksOf(page),
              (std::vector<std::string>{"image:loaded", "image:broken", "image:broken"}));
    const auto fetched = side.requestsTo("/media/p.png");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_FALSE(fetched[0].header("Authorization")) << "no bearer token on picture loads";
    EXPECT_TRUE(elsewhere.requestsTo("/p.png").empty()) << "no other host is asked";

    // A tap shows the picture full screen; it zooms from 1 to 5 times, and a tap closes it.
    tap(page->findChildren<sarn::AnnouncementImage *>().at(0));
    auto *full = qobject_cast<sarn::FullImagePage *>(nav->top());
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(waitFor([&] { return full->state() == kit::NetworkImageView::State::loaded; }));
    shot("announcement_full_image");
    auto wheel = [&](int dy) {
        // An angle delta of 120 is one wheel notch. The event is delivered before sendEvent
        // returns, so the zoom can be read right after the loop.
        QWheelEvent e(QPointF(200, 300), full->mapToGlobal(QPointF(200, 300)), QPoint(),
                      QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(full, &e);
    };
    // More notches than needed in both directions, so the zoom has to stop at its limits instead
    // of running past them.
    for (int i = 0; i < 20; ++i)
        wheel(120);
    EXPECT_DOUBLE_EQ(full->zoom(), sarn::FullImagePage::kMaxZoom);
    for (int i = 0; i < 40; ++i)
        wheel(-120);
    EXPECT_DOUBLE_EQ(full->zoom(), 1.0);
    QTest::mouseClick(full, Qt::LeftButton, {}, QPoint(full->width() / 2, full->height() / 2));
    FakeClock::flush();
    EXPECT_EQ(nav->top(), page);
}

TEST_F(AnnouncementsPageTest, TheBannerOpensTheStoredAnnouncementById) {
    serverHas({item(3, "Stored one", false, true, 0, "Hello")});
    // The store has to hold the announcement before the screen is asked for, since only the id "3"
    // is passed on.
    runTask(sarn::Announcements::I().refresh());
    sarn::installScreens();
    kit::launch(nav->push(sarn::screens().announcementDetail("3")), "banner");
    window.show();
    FakeClock::flush();
    auto *page = qobject_cast<sarn::AnnouncementDetailPage *>(nav->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChild<QLabel *>("AnnouncementDetailTitle")->text(), "Stored one");
    EXPECT_EQ(blocksOf(page), std::vector<std::string>{"text:Hello"});
    // The item is unread, and opening it this way reports it just like a tap in the list.
    ASSERT_TRUE(waitFor([&] { return side.requestsTo(readPath(3)).size() == 1; }));
}

} // namespace
} // namespace settings_test
