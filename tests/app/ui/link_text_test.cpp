#include "app/ui/link_text.h"

#include "kit/ui/snack_bar.h"
#include "testing/fake_clock.h"
#include "testing/fake_launcher.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using sarn::LinkRun;

LinkRun plain(const char *t) { return {false, QString::fromUtf8(t)}; }
LinkRun link(const char *t) { return {true, QString::fromUtf8(t)}; }

std::string show(const std::vector<LinkRun> &runs) {
    std::string out;
    for (const auto &r : runs)
        out += (r.link ? "[L:" : "[") + r.text.toStdString() + "]";
    return out;
}

TEST(SplitLinks, CutsLinksAndLeavesTheirTrailingPunctuation) {
    const struct {
        const char *text;
        std::vector<LinkRun> runs;
    } cases[] = {
        {"(see https://x.org/a).", {plain("(see "), link("https://x.org/a"), plain(").")}},
        {"no link here", {plain("no link here")}},
        {"", {}},
        {"https://x.org", {link("https://x.org")}},
        {"go to www.x.org.", {plain("go to "), link("www.x.org"), plain(".")}},
        {"HTTP://X.ORG/A?b=1&c=2#d!", {link("HTTP://X.ORG/A?b=1&c=2#d"), plain("!")}},
        {"a https://x.org, b http://y.org?",
         {plain("a "), link("https://x.org"), plain(", b "), link("http://y.org"), plain("?")}},
        {"'https://x.org/q'\"", {plain("'"), link("https://x.org/q"), plain("'\"")}},
        {"[http://x.org/a]:;", {plain("["), link("http://x.org/a"), plain("]:;")}},
        {"看https://x.org/路径", {plain("看"), link("https://x.org/"), plain("路径")}},
        {"ftp://x.org and mailto:a@b.org", {plain("ftp://x.org and mailto:a@b.org")}},
        {"https://x.org/(a)b", {link("https://x.org/(a)b")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(sarn::splitLinks(QString::fromUtf8(c.text))), show(c.runs)) << c.text;
}

TEST(LinkOpen, OnlyWebAndMailAddressesOpen) {
    testing_support::FakeClock clock;
    testing_support::FakeLauncher launcher;
    QWidget area;
    area.resize(400, 300);
    auto *snack = new kit::SnackBarHost(&area);
    const struct {
        const char *link;
        bool desktopTakes;
        const char *opened; // "" when nothing may open
    } cases[] = {
        {"https://x.org/a", true, "https://x.org/a"},
        {"http://x.org", true, "http://x.org"},
        {"www.x.org/p", true, "https://www.x.org/p"},
        {"WWW.X.ORG", true, "https://www.x.org"},
        {"mailto:a@b.org", true, "mailto:a@b.org"},
        {"javascript:alert(1)", true, ""},
        {"file:///etc/passwd", true, ""},
        {"ftp://x.org/f", true, ""},
        {"https://", true, ""},
        {"https://x.org/refused", false, "https://x.org/refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        launcher.requests.clear();
        launcher.result = c.desktopTakes;
        snack->hideCurrent();
        const bool ok = sarn::openLink(&area, QString::fromUtf8(c.link));
        const bool expectOpen = *c.opened && c.desktopTakes;
        EXPECT_EQ(ok, expectOpen);
        if (*c.opened) {
            ASSERT_EQ(launcher.requests.size(), 1u);
            EXPECT_EQ(launcher.requests[0].target, QString::fromUtf8(c.opened));
        } else {
            EXPECT_TRUE(launcher.requests.empty()) << "handed to the desktop";
        }
        auto *bar = snack->current();
        const QString said = bar ? bar->findChild<QLabel *>("snackBarText")->text() : QString();
        EXPECT_EQ(said, expectOpen ? QString() : QString("无法打开链接"));
    }
}

TEST(LinkText, ALinkClickOpensExactlyItsRun) {
    testing_support::FakeClock clock;
    testing_support::FakeLauncher launcher;
    sarn::LinkText text("see https://x.org/a). and www.y.org", 16, 1.35, Qt::black);
    EXPECT_EQ(text.textFormat(), Qt::RichText);
    ASSERT_EQ(text.runs().size(), 4u);
    text.activate(1);
    text.activate(3);
    text.activate(0); // a plain run opens nothing
    ASSERT_EQ(launcher.requests.size(), 2u);
    EXPECT_EQ(launcher.requests[0].target, "https://x.org/a");
    EXPECT_EQ(launcher.requests[1].target, "https://www.y.org");
    // Markup in the text stays text.
    sarn::LinkText markup("<b>x</b> https://x.org", 16, 1.35, Qt::black);
    EXPECT_TRUE(markup.text().contains("&lt;b&gt;"));
    sarn::LinkText none("just <b>text</b>", 16, 1.35, Qt::black);
    EXPECT_EQ(none.textFormat(), Qt::PlainText);
}

} // namespace
