/*
 * Checks avatars from the colours and the initial of the letter tile, through the disk cache of
 * pictures, to the widget, the zoom view and the faces that item delegates paint. The cache gets
 * its pictures from a fake fetcher that counts calls, and its ages and the fades run on a fake
 * clock, so the tests can tell a picture served from disk from one fetched again. The widget and
 * delegate tests build on the cache fixture and hand that cache to the object under test before
 * giving it an address.
 */
#include "app/ui/avatar.h"
#include "app/ui/delegate_faces.h"
#include "kit/errors.h"
#include "kit/ui/navigator.h"
#include "testing/fake_clock.h"
#include "testing/run_task.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// The same colour and size give the same bytes, which lets tests compare a cached picture with a
// freshly encoded one.
QByteArray pngBytes(QColor c, QSize size = {8, 8}) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(c);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

TEST(AvatarPalette, PairsFollowTheIdHash) {
    struct Case {
        QString id;
        int index;
    };
    // The indexes agree with a hash that multiplies by 31 and adds each character: "abc" gives
    // 96354, and 96354 % 8 is 2; "u1" gives 117 * 31 + 49 = 3676, and 3676 % 8 is 4. An empty id
    // gives 0.
    const Case cases[] = {{"abc", 2}, {"u1", 4}, {"", 0}, {"a", 97 % 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(sarn::avatarPaletteIndex(c.id), c.index);
    }
    // Tile and letter colour come from the same index, so they always match as a pair.
    EXPECT_EQ(sarn::avatarColor("abc"), QColor::fromRgba(0xFFE0E0F6));
    EXPECT_EQ(sarn::avatarTextColor("abc"), QColor::fromRgba(0xFF4A4DA8));
    EXPECT_EQ(sarn::avatarColor("u1"), QColor::fromRgba(0xFFF7DAD6));
    EXPECT_EQ(sarn::avatarTextColor("u1"), QColor::fromRgba(0xFFA83A33));
    EXPECT_EQ(sarn::avatarColor(""), QColor::fromRgba(0xFFD6EFE5));
    // A long id overflows 32 bits many times over; the mask keeps the hash positive.
    const QString longId(500, QChar(0xFFFF));
    EXPECT_GE(sarn::avatarPaletteIndex(longId), 0);
    EXPECT_LT(sarn::avatarPaletteIndex(longId), 8);
}

TEST(AvatarInitial, IsOneWholeGraphemeUpperCased) {
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    struct Case {
        const char *what;
        QString name;
        QString initial;
    };
    // Taking the first QChar would cut an emoji in half, and taking the first code point would
    // lose the rest of the family, the flag or the accent. Blanks are skipped first, and a name
    // with nothing else gives "?".
    const Case cases[] = {
        {"leading blanks", "   bob", "B"},
        {"chinese", QString::fromUtf8("张三"), QString::fromUtf8("张")},
        {"emoji", QString::fromUtf8("😀 smile"), QString::fromUtf8("😀")},
        {"zwj sequence", family + "home", family},
        {"flag", QString::fromUtf8("🇹🇭 team"), QString::fromUtf8("🇹🇭")},
        {"combining accent", QString::fromUtf8("e\u0301lodie"), QString::fromUtf8("E\u0301")},
        {"thai", QString::fromUtf8("กำไร"), QString::fromUtf8("กำ")},
        {"blank", "  \t ", "?"},
        {"empty", "", "?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sarn::avatarInitial(c.name), c.initial);
    }
}

// A fetcher that counts and answers from a table; addresses not in it fail.
struct FakeFetch {
    std::map<QString, QByteArray> answers;
    std::map<QString, int> calls;
};

// Both parameters are taken by value, so the coroutine keeps the table and the address for as long
// as it runs.
kit::Task<QByteArray> fakeFetch(std::shared_ptr<FakeFetch> f, QUrl url) {
    // Counted before the lookup, so a failed attempt counts as well.
    ++f->calls[url.toString()];
    auto it = f->answers.find(url.toString());
    if (it == f->answers.end()) throw kit::Exception("HTTP 404");
    QByteArray copy = it->second; // co_return moves from what it is given
    co_return copy;
}

class AvatarCacheTest : public ::testing::Test {
protected:
    AvatarCacheTest()
        : cache(dir.filePath("sarn_avatars_v2"),
                [f = fetch](QUrl u) { return fakeFetch(f, std::move(u)); }) {}

    QByteArray get(const QString &url) { return testing_support::runTask(cache.get(url)); }

    testing_support::FakeClock clock;
    QTemporaryDir dir;
    std::shared_ptr<FakeFetch> fetch = std::make_shared<FakeFetch>();
    // Must stay below dir and fetch: members are built in the order of declaration and the cache's
    // initialiser uses both. It is also destroyed before its folder is removed.
    sarn::AvatarCache cache;
};

TEST_F(AvatarCacheTest, APictureIsFetchedAgainOnlyAfterTheStalePeriod) {
    const QString url = "https://img.example.test/u1.png";
    fetch->answers[url] = pngBytes(Qt::red);
    EXPECT_EQ(get(url), fetch->answers[url]);
    EXPECT_EQ(fetch->calls[url], 1);
    // One millisecond short of the limit.
    clock.advance(sarn::AvatarCache::kStalePeriodMs - 1);
    EXPECT_EQ(get(url), fetch->answers[url]);
    EXPECT_EQ(fetch->calls[url], 1) << "fresh: served from disk";

    // The new bytes tell a fresh fetch from the old copy on disk.
    fetch->answers[url] = pngBytes(Qt::blue);
    // Completes the period: an age equal to it is already stale. The read a millisecond earlier
    // did not restart the count, as age runs from the fetch and not from the last use.
    clock.advance(1);
    EXPECT_EQ(get(url), pngBytes(Qt::blue)) << "stale after an hour: fetched again";
    EXPECT_EQ(fetch->calls[url], 2);

    // A new cache over the same folder (the next start) still has it.
    sarn::AvatarCache again(cache.folder(), [f = fetch](QUrl u) { return fakeFetch(f, u); });
    EXPECT_TRUE(again.contains(url));
    EXPECT_EQ(testing_support::runTask(again.get(url)), pngBytes(Qt::blue));
    EXPECT_EQ(fetch->calls[url], 2);
}

TEST_F(AvatarCacheTest, AStalePictureStillServesWhenTheFetchFails) {
    const QString url = "https://img.example.test/u2.png";
    fetch->answers[url] = pngBytes(Qt::green);
    get(url);
    // From now on the fetcher throws for this address.
    fetch->answers.erase(url);
    clock.advance(sarn::AvatarCache::kStalePeriodMs + 5);
    EXPECT_EQ(get(url), pngBytes(Qt::green));
    // The second call shows that a fetch was tried before the old picture was used. An address
    // that was never stored has nothing to fall back on, so its error reaches the caller.
    EXPECT_EQ(fetch->calls[url], 2);
    EXPECT_THROW(get("https://img.example.test/never.png"), kit::Exception);
}

TEST_F(AvatarCacheTest, KeepsAtMostItsLargestCountDroppingTheLeastRecentlyUsed) {
    const int n = sarn::AvatarCache::kMaxObjects;
    auto url = [](int i) { return QString("https://img.example.test/%1.png").arg(i); };
    const QByteArray bytes = pngBytes(Qt::gray);
    // One address more than the cache may hold.
    for (int i = 0; i <= n; ++i)
        fetch->answers[url(i)] = bytes;
    for (int i = 0; i < n; ++i) {
        get(url(i));
        // Gives each picture its own time of use, so the order of dropping is certain.
        clock.advance(1);
    }
    get(url(0)); // used again: now the most recent
    clock.advance(1);
    EXPECT_EQ(cache.count(), n);
    get(url(n));
    EXPECT_EQ(cache.count(), n);
    EXPECT_TRUE(cache.contains(url(0)));
    EXPECT_FALSE(cache.contains(url(1))) << "the least recently used goes";
    // The dropped picture's file has to go too, not just its entry in the index.
    EXPECT_EQ(QDir(cache.folder()).entryList({"*.img"}, QDir::Files).size(), n);
}

TEST_F(AvatarCacheTest, OnlyHttpAddressesAreFetchedAndFilesAreNamedByHash) {
    // Refused with an ArgumentError before the fetcher is called, as the empty call table shows.
    for (const char *bad : {"file:///etc/passwd", "../../etc/passwd", "ftp://x/a.png"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(get(bad), kit::ArgumentError);
    }
    EXPECT_TRUE(fetch->calls.empty());
    // The dots and slashes must not reach the folder: a picture is named by 40 hex digits, and the
    // only other file is the index.
    const QString url = "https://img.example.test/a/../../b.png?x=/../../y";
    fetch->answers[url] = pngBytes(Qt::red);
    get(url);
    const QStringList files = QDir(cache.folder()).entryList(QDir::Files);
    for (const QString &f : files)
        EXPECT_TRUE(f == "index.json" ||
                    QRegularExpression("^[0-9a-f]{40}\\.img$").match(f).hasMatch())
            << f.toStdString();
}

TEST_F(AvatarCacheTest, ConcurrentRequestsForOneAddressShareOneFetch) {
    const QString url = "https://img.example.test/shared.png";
    // Left open until both requests are waiting, so the second can't simply be served from disk.
    // The fetcher's copy and this one share the same future.
    kit::Completer<QByteArray> answer;
    int calls = 0;
    sarn::AvatarCache slow(dir.filePath("slow"), [&calls, answer](QUrl) {
        ++calls;
        return answer.future();
    });
    auto a = slow.get(url);
    auto b = slow.get(url);
    answer.complete(pngBytes(Qt::red));
    EXPECT_EQ(testing_support::runTask(std::move(a)), pngBytes(Qt::red));
    EXPECT_EQ(testing_support::runTask(std::move(b)), pngBytes(Qt::red));
    EXPECT_EQ(calls, 1);
}

class AvatarWidgetTest : public AvatarCacheTest {};

TEST_F(AvatarWidgetTest, APictureFadesInOverTheLetterTile) {
    const QString url = "https://img.example.test/face.png";
    // Twice as wide as high: to cover a tile of 40 by 40 the height must be 40, which leaves the
    // width at 80, with the sides cut off when painted.
    fetch->answers[url] = pngBytes(Qt::red, {80, 40});
    sarn::Avatar a("Ann", "abc", 40);
    // The widget is built without an address, so no load can start before the fake-backed cache is
    // set.
    a.setCache(&cache);
    a.set("Ann", "abc", 40, url);
    a.show();
    // Runs the pending load without moving the clock, so the fade stands at its very start.
    testing_support::FakeClock::flush();
    ASSERT_FALSE(a.picture().isNull());
    EXPECT_EQ(a.picture().height(), 40) << "decoded at the displayed pixel size, cover";
    EXPECT_EQ(a.picture().width(), 80);
    EXPECT_EQ(a.pictureOpacity(), 0.0);
    // Half of the fade; the wide range leaves room for an easing curve.
    clock.advance(60);
    EXPECT_GT(a.pictureOpacity(), 0.3);
    EXPECT_LT(a.pictureOpacity(), 0.7);
    // 60 + 70 = 130 ms, past the end of the fade.
    clock.advance(70);
    EXPECT_EQ(a.pictureOpacity(), 1.0) << "faded in after 120 ms";
    const QImage shot = a.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(Qt::red));
    // The top byte of the pixel is its alpha.
    EXPECT_EQ(shot.pixel(0, 0) >> 24, 0u) << "corners are rounded off";
}

TEST_F(AvatarWidgetTest, AnUnreachablePictureLeavesTheLetterTile) {
    sarn::Avatar a;
    a.setCache(&cache);
    a.set("Ann", "abc", 40, "https://img.example.test/missing.png");
    testing_support::FakeClock::flush();
    EXPECT_TRUE(a.picture().isNull());
    const QImage shot = a.grab().toImage();
    // A point at the left edge, halfway down, misses both the rounded corners and the letter.
    EXPECT_EQ(QColor(shot.pixel(4, 20)), sarn::avatarColor("abc"));

    sarn::Avatar group;
    // A group with a blank name has no initial to show and gets the icon; a named group gets its
    // letter.
    group.set("  ", "g1", 40, {}, true);
    EXPECT_TRUE(group.showsGroupIcon());
    group.set("Team", "g1", 40, {}, true);
    EXPECT_FALSE(group.showsGroupIcon());
}

TEST_F(AvatarWidgetTest, ATapOnAZoomableAvatarOpensTheZoomViewAndATapClosesIt) {
    kit::Navigator nav;
    nav.resize(400, 600);
    auto *home = new QWidget();
    auto *a = new sarn::Avatar("Ann", "u1", 40, {}, false, true, home);
    auto *plain = new sarn::Avatar("Bob", "u2", 40, {}, false, false, home);
    // Moved aside so that each click lands on the avatar it is meant for.
    plain->move(100, 0);
    nav.push(home);
    nav.show();
    QTest::mouseClick(plain, Qt::LeftButton);
    EXPECT_EQ(nav.routes().size(), 1u) << "not zoomable: nothing opens";
    QTest::mouseClick(a, Qt::LeftButton);
    ASSERT_EQ(nav.routes().size(), 2u);
    auto *zoom = qobject_cast<sarn::AvatarZoom *>(nav.top());
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->stand()->name(), "Ann");
    EXPECT_EQ(zoom->stand()->avatarSize(), zoom->width()) << "the letter tile of screen width";

    // A wheel notch is 120, so this is 40 notches in a single event, far more than the limit
    // allows.
    QWheelEvent wheel(QPointF(10, 10), zoom->mapToGlobal(QPointF(10, 10)), {}, {0, 120 * 40},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(zoom, &wheel);
    EXPECT_EQ(zoom->zoom(), sarn::AvatarZoom::kMaxZoom) << "zoom stops at 5 times";

    // The tap closes the view even when it is fully zoomed in.
    QTest::mouseClick(zoom, Qt::LeftButton);
    EXPECT_EQ(nav.routes().size(), 1u);
}

} // namespace

namespace {

class DelegateFacesTest : public AvatarCacheTest {};

TEST_F(DelegateFacesTest, APictureLoadsOnceCoversTwiceTheSideAndAsksForARepaint) {
    const QString url = "https://img.example.test/wide.png";
    fetch->answers[url] = pngBytes(Qt::red, {80, 40});
    // Faces of side 20 are decoded to cover 40 by 40, so this 80 by 40 picture keeps its size.
    sarn::DelegateFaces faces(20);
    faces.setCache(&cache);
    int loaded = 0;
    QObject::connect(&faces, &sarn::DelegateFaces::loaded, [&] { ++loaded; });
    // Both requests come before the load can finish, as happens when a list is painted twice in a
    // row; they must lead to one fetch and one signal.
    faces.face(url);
    faces.face(url);
    testing_support::FakeClock::flush();
    EXPECT_EQ(loaded, 1);
    const QImage *img = faces.face(url);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->height(), 40);
    EXPECT_EQ(img->width(), 80);
    EXPECT_EQ(fetch->calls[url], 1) << "asked once however often it was painted";
}

TEST_F(DelegateFacesTest, OtherAddressesAndFailedLoadsKeepTheLetterTile) {
    sarn::DelegateFaces faces(20);
    faces.setCache(&cache);
    // An empty address and other schemes give no picture and never reach the fetcher.
    for (const QString &url : {QString(), QString("file:///etc/passwd"), QString("ftp://h/a.png"),
                               QString("javascript:alert(1)")}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(faces.face(url), nullptr);
    }
    const QString missing = "https://img.example.test/missing.png";
    // The first request starts a fetch that fails. The second comes after the failure and must not
    // start another, or each repaint would send a new request.
    EXPECT_EQ(faces.face(missing), nullptr);
    testing_support::FakeClock::flush();
    EXPECT_EQ(faces.face(missing), nullptr);
    testing_support::FakeClock::flush();
    EXPECT_EQ(fetch->calls.size(), 1u) << "only the http address was fetched";
    EXPECT_EQ(fetch->calls[missing], 1) << "a failed address is not asked again on every paint";
}

} // namespace
