/*
 * Checks the functions that turn an announcement's data into what is shown: time labels, publisher
 * names, block values, picture addresses and link targets. They are called directly, with no page
 * or server. The table tests run case by case, and in the picture and link tables a null expected
 * value means that the function must return nothing. Two tests lean on shared state: the time
 * labels on a fake clock that fixes the current year, the pictures on the global endpoints, which
 * that test sets and resets.
 */
#include "app/settings/announcement_text.h"
#include "testing/fake_clock.h"
#include "tests/app/settings/settings_fixture.h"

#include <QDateTime>

namespace settings_test {
namespace {

// Seconds since the epoch of a local time.
std::int64_t local(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toSecsSinceEpoch();
}

TEST(AnnouncementTimeLabel, ShortInTheCurrentYearAndWithTheYearOtherwise) {
    // The short labels below hold only while the current year is 2026. Under this clock 2026-03-07
    // 09:05 loses its year, but 2024-12-31 23:59 keeps it even when the full form isn't asked for.
    // Zero and negative seconds give an empty label.
    FakeClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch());
    struct Case {
        std::int64_t seconds;
        bool full;
        const char *label;
    };
    const Case cases[] = {
        {local(2026, 3, 7, 9, 5), false, "03-07 09:05"},
        {local(2026, 3, 7, 9, 5), true, "2026-03-07 09:05"},
        {local(2024, 12, 31, 23, 59), false, "2024-12-31 23:59"},
        {local(2024, 12, 31, 23, 59), true, "2024-12-31 23:59"},
        {local(2026, 1, 1, 0, 0), false, "01-01 00:00"},
        {0, false, ""},
        {0, true, ""},
        {-5, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(sarn::_when(c.seconds, c.full), QString::fromUtf8(c.label));
    }
    // One second after the epoch is a time, shown with its year.
    EXPECT_EQ(sarn::_when(1, false),
              QDateTime::fromSecsSinceEpoch(1, Qt::LocalTime).toString("yyyy-MM-dd HH:mm"));
    // Pads to two digits but never cuts: 7 becomes "07", while 123 stays "123".
    EXPECT_EQ(sarn::_two(0), "00");
    EXPECT_EQ(sarn::_two(7), "07");
    EXPECT_EQ(sarn::_two(12), "12");
    EXPECT_EQ(sarn::_two(123), "123");
}

TEST(AnnouncementPublisher, NameWithIdNameAloneOrTheAdministrator) {
    struct Case {
        const char *name;
        const char *id;
        const char *text;
    };
    const Case cases[] = {
        {"Ops", "3", "Ops（ID 3）"},
        {"", "3", "（ID 3）"},
        {"Ops", "", "Ops"},
        {"", "", "管理员"},
    };
    for (const auto &c : cases) {
        sarn::Announcement a;
        a.publisherName = QString::fromUtf8(c.name);
        a.publisherId = QString::fromUtf8(c.id);
        EXPECT_EQ(sarn::publisherText(a), QString::fromUtf8(c.text)) << c.name << "/" << c.id;
    }
}

TEST(AnnouncementBlockValues, AreReadAsText) {
    // Values of other types become text: the number 5 gives "5" and true gives "true". Null, a
    // missing key and a block that isn't an object all give an empty string.
    const kit::Value block = {{"type", "text"}, {"text", 5}, {"name", nullptr}, {"url", true}};
    EXPECT_EQ(sarn::blockValue(block, "type"), "text");
    EXPECT_EQ(sarn::blockValue(block, "text"), "5");
    EXPECT_EQ(sarn::blockValue(block, "name"), "");
    EXPECT_EQ(sarn::blockValue(block, "url"), "true");
    EXPECT_EQ(sarn::blockValue(block, "missing"), "");
    EXPECT_EQ(sarn::blockValue(kit::Value::array(), "type"), "");
}

TEST(AnnouncementPictures, ResolveOnlyUnderTheSideServer) {
    sarn::Config::Endpoints e = sarn::Config::builtIn();
    e.translatorApi = "https://side.sarn.test:8443";
    sarn::Config::setEndpointsForTest(e);
    struct Case {
        const char *path;
        const char *url; // nullptr: refused
    };
    // A path needs exactly one leading slash. Pasted straight behind the base,
    // "@evil.example/a.png" would turn the side server's host and port into user info and make
    // evil.example the host.
    const Case cases[] = {
        {"/media/a.png", "https://side.sarn.test:8443/media/a.png"},
        {"/media/a b.png?v=2", "https://side.sarn.test:8443/media/a%20b.png?v=2"},
        {"", nullptr},
        {"media/a.png", nullptr},
        {"//evil.example/a.png", nullptr},
        {"@evil.example/a.png", nullptr},
        {".evil.example/a.png", nullptr},
        {":9999/a.png", nullptr},
        {"https://evil.example/a.png", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto url = sarn::announcementImageUrl(QString::fromUtf8(c.path));
        if (!c.url) {
            EXPECT_FALSE(url) << url->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url);
        // The encoded form shows that the blank became %20 while "?v=2" stayed a query.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), c.url);
    }
    // The endpoints are global, so without the reset later tests would still see this server.
    sarn::Config::resetForTest();
}

TEST(AnnouncementLinks, OnlyHttpAndHttpsAreShown) {
    struct Case {
        const char *url;
        const char *host; // nullptr: not shown
    };
    const Case cases[] = {
        {"https://intra.example.org/page?x=1", "intra.example.org"},
        {"HTTP://Wiki.Example.org", "wiki.example.org"},
        {"ftp://files.example.org/a", nullptr},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"", nullptr},
        {"http://[broken", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const auto link = sarn::announcementLink(QString::fromUtf8(c.url));
        if (!c.host) {
            EXPECT_FALSE(link);
            continue;
        }
        ASSERT_TRUE(link);
        // The host comes back in lower case, and an upper case scheme such as "HTTP" is accepted.
        EXPECT_EQ(link->host(), c.host);
    }
}

} // namespace
} // namespace settings_test
