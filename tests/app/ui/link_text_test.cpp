/*
 * Checks how text is cut into links, how links are opened, and how the text widget lays out,
 * selects and copies. Splitting is tested as a plain function, and opening goes through a fake
 * launcher that records what would be handed to the desktop. The widget tests send mouse, key and
 * focus events directly, so they need no visible window, and compute pointer positions from the
 * font's own measurements. Layout is judged by heights, by a count of layouts made, and by the
 * pixels actually drawn.
 */
#include "app/ui/link_text.h"

#include "kit/ui/snack_bar.h"
#include "testing/fake_clock.h"
#include "testing/fake_launcher.h"

#include "app/ui/text_lines.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QtMath>

#include <cmath>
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
    // Owned by the area; openLink is only given the area and has to find the host from there.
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
        // The launcher and the snack bar are shared by all cases, so requests and message are
        // cleared before each one.
        launcher.requests.clear();
        launcher.result = c.desktopTakes;
        snack->hideCurrent();
        const bool ok = sarn::openLink(&area, QString::fromUtf8(c.link));
        // The first character of opened is zero for "", so this is true only when an address is
        // expected and the desktop accepts it.
        const bool expectOpen = *c.opened && c.desktopTakes;
        EXPECT_EQ(ok, expectOpen);
        if (*c.opened) {
            ASSERT_EQ(launcher.requests.size(), 1u);
            EXPECT_EQ(launcher.requests[0].target, QString::fromUtf8(c.opened));
        } else {
            EXPECT_TRUE(launcher.requests.empty()) << "handed to the desktop";
        }
        auto *bar = snack->current();
        // No bar counts as no message, which is what a successful opening should leave.
        const QString said = bar ? bar->findChild<QLabel *>("snackBarText")->text() : QString();
        EXPECT_EQ(said, expectOpen ? QString() : QString("无法打开链接"));
    }
}

// Sends one mouse event to `w` at `at` (its own coordinates).
void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButtons held,
           Qt::MouseButton button = Qt::LeftButton) {
    // Button is the one that caused the event, held are those down after it. That is why a release
    // passes no held button and a move passes no cause.
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Presses at `from`, moves to `to` with the button held and releases there.
void drag(QWidget *w, QPointF from, QPointF to) {
    // The halfway step makes the move arrive in pieces, as from a real pointer.
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, Qt::NoButton);
    mouse(w, QEvent::MouseMove, to, Qt::LeftButton, Qt::NoButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A drag of no length: the moves sent between press and release stay on the spot and must not turn
// the click into a selection.
void click(QWidget *w, QPointF at) { drag(w, at, at); }

// An x just inside the character after `before`, on a line that starts with `before`: nearest to
// the cursor position after `before`, and on that character.
qreal xAfter(const QWidget *w, const QString &before) {
    // One pixel past the text before it is enough to hit the next character while the nearest
    // cursor position stays in front of it. After "he" in "hello" it is on the first "l", at
    // position 2.
    return QFontMetricsF(w->font()).horizontalAdvance(before) + 1;
}

// Records every selection the text reports.
struct Reports {
    // The connection keeps a pointer to this object, so it must neither be copied nor be gone
    // while the text can still change its selection.
    explicit Reports(sarn::LinkText &text) {
        QObject::connect(&text, &sarn::LinkText::selectionChanged,
                         [this](const QString &s) { seen << s; });
    }
    QStringList seen;
};

TEST(LinkText, TheHeightIsTheLinesTimesTheLineHeightForPlainAndLinkedTexts) {
    // Three lines however wide: the height is 3 line boxes, with links or without (a plain text
    // used to take the font's own line spacing instead).
    const struct {
        // The line boxes are summed before rounding up: 3 x 16 x 1.35 = 64.8 gives 65, where
        // rounding each line first would give 66. The others come out whole: 3 x 21 = 63, 3 x 26 =
        // 78 and 3 x 16 = 48.
        qreal px, lineHeight;
        int height;
    } cases[] = {{16, 1.35, 65}, {15, 1.4, 63}, {13, 2.0, 78}, {16, 1.0, 48}};
    for (const auto &c : cases) {
        for (const char *text : {"one\ntwo\nthree", "one\nhttps://x.org/two\nthree"}) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(c.px));
            sarn::LinkText t(text, c.px, c.lineHeight, Qt::black);
            // The natural width is the tightest at which no line wraps; a width of 4000 has to
            // give the same three lines.
            EXPECT_EQ(t.heightForWidth(t.naturalWidth()), c.height);
            EXPECT_EQ(t.heightForWidth(4000), c.height);
            EXPECT_EQ(t.sizeHint().height(), c.height);
        }
    }
}

// Measuring text is costly, so the widget remembers the height for each width asked and keeps the
// lines of the last layout. The counter shows when that memory is used; the order of calls here
// matters, since each step builds on the count before it.
TEST(LinkText, LaysOutOncePerWidthAndNotForPaintingOrRepeatedQuestions) {
    sarn::LinkText t("the quick brown fox jumps over the lazy dog and runs far away", 16, 1.35,
                     Qt::black);
    EXPECT_EQ(t.layoutCount(), 0) << "nothing is laid out before it is asked for";
    const int natural = t.naturalWidth();
    const int one = t.heightForWidth(natural);
    // One line is 16 x 1.35 = 21.6, rounded up to 22.
    EXPECT_EQ(one, 22);
    // Any width at least the natural one has the same single line.
    EXPECT_EQ(t.heightForWidth(natural + 80), one);
    EXPECT_EQ(t.sizeHint(), QSize(natural, one));
    t.minimumSizeHint();
    // The natural width, the wider question and both size hints were all answered from a single
    // layout.
    EXPECT_EQ(t.layoutCount(), 1);

    const int half = t.heightForWidth(natural / 2);
    EXPECT_EQ(t.layoutCount(), 2);
    const int third = t.heightForWidth(natural / 3);
    EXPECT_EQ(t.layoutCount(), 3);
    EXPECT_GT(half, one);
    EXPECT_GT(third, half);
    for (int lines : {half, third}) {
        // Heights are rounded up to whole pixels, so the division is slightly over: two lines are
        // 43.2, reported as 44, and 44 / 21.6 is about 2.04. The tolerance of 0.05 allows for
        // that.
        const qreal count = lines / 21.6;
        EXPECT_NEAR(count, std::round(count), 0.05) << lines << " is not whole lines";
    }
    // Asked again, in any order, and drawn at a width already measured: no new layout.
    t.heightForWidth(natural / 2);
    t.heightForWidth(natural / 3);
    t.heightForWidth(natural / 2);
    t.sizeHint();
    EXPECT_EQ(t.layoutCount(), 3);
    // The lines at a third are the ones laid out last: drawn at that width without a new layout.
    t.resize(natural / 3, third);
    t.grab();
    EXPECT_EQ(t.layoutCount(), 3);
    t.resize(natural / 2, half);
    t.grab();
    t.grab();
    t.heightForWidth(natural / 2);
    // The height at half the width was remembered, but the lines kept were those for a third. The
    // first drawing therefore lays out once more, and the second drawing and the question after it
    // add nothing.
    EXPECT_EQ(t.layoutCount(), 4) << "drawing lays out the width it is drawn at, once";
}

TEST(TextLines, WrapsAtWordsAndInsideAWordLongerThanTheLine) {
    QFont font;
    font.setPixelSize(16);
    // A word that fits moves whole to the next line.
    sarn::TextLines words("hello world", font, 20);
    // Wide enough for "hello w" but not for "hello world", so a break inside the word would be
    // possible and must not be chosen.
    const int hello = qCeil(QFontMetricsF(font).horizontalAdvance("hello w"));
    EXPECT_EQ(words.heightForWidth(hello), 40);
    words.ensure(hello);
    // The lines are 20 high, so y = 30 is in the middle of the second. Position 6 comes after
    // "hello" and the blank.
    EXPECT_EQ(words.cursorAt(QPointF(0, 30)), 6) << "the second line starts at \"world\"";

    // A long address breaks inside itself and never draws past the width.
    const QString address = "https://example.org/" + QString(300, 'a') + "/" + QString(200, 'b');
    sarn::TextLines lines(address, font, 20);
    constexpr int width = 200;
    const int height = lines.heightForWidth(width);
    // The address has no blanks, so more than ten lines can only come from breaks inside it.
    EXPECT_GT(height, 20 * 10);
    lines.ensure(width);
    // Three times as wide as the text may be, so anything drawn past the limit lands on the image
    // and is found, not clipped away.
    QImage image(3 * width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    lines.draw(&painter, {});
    painter.end();
    int rightmost = -1;
    int inkedRows = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool inked = false;
        for (int x = 0; x < image.width(); ++x) {
            // Counts only pixels darker than middle grey as ink, which leaves out the faint edges
            // of smoothed letters.
            if (qGray(image.pixel(x, y)) < 128) {
                rightmost = std::max(rightmost, x);
                inked = true;
            }
        }
        inkedRows += inked;
    }
    // The lower bound proves that something was drawn across the line; without it a blank image
    // would pass the check for the width.
    EXPECT_GT(rightmost, width / 2);
    EXPECT_LE(rightmost, width);
    EXPECT_GT(inkedRows, height / 2) << "the text runs down every line";
}

TEST(LinkText, SelectingWithTheMouseReportsTheSelectedText) {
    sarn::LinkText t("hello world\nsecond line", 16, 1.35, Qt::black);
    Reports reports(t);
    t.resize(400, t.heightForWidth(400));
    // With line boxes of 21.6, y = 10 lies in the first line and y = 32 in the second, which runs
    // from 21.6 to 43.2.
    const qreal line1 = 10, line2 = 32;
    // "-" stands for no report at all, as distinct from an empty one, which means the selection
    // was cleared.
    auto reported = [&] { return reports.seen.isEmpty() ? QString("-") : reports.seen.last(); };
    // Across the line break, which comes out as "\n".
    drag(&t, QPointF(0, line1), QPointF(390, line2));
    EXPECT_EQ(t.selectedText(), "hello world\nsecond line");
    EXPECT_EQ(reported(), t.selectedText());
    // From inside the first word to inside the second line's second word.
    drag(&t, QPointF(xAfter(&t, "he"), line1), QPointF(xAfter(&t, "second l"), line2));
    // The start falls after "he" and the end after "second l", so both words are cut where the
    // pointer was, not widened to whole words.
    EXPECT_EQ(t.selectedText(), "llo world\nsecond l");
    EXPECT_EQ(reported(), t.selectedText());
    // A click elsewhere in the text ends the selection.
    click(&t, QPointF(xAfter(&t, "hel"), line1));
    EXPECT_FALSE(t.hasSelectedText());
    EXPECT_EQ(reported(), "");
    // A double click selects the word under it.
    const QPointF word(xAfter(&t, "hello wo"), line1);
    // The order in which Qt delivers a double click: the second press arrives as the double click
    // event, between two releases.
    mouse(&t, QEvent::MouseButtonPress, word, Qt::LeftButton);
    mouse(&t, QEvent::MouseButtonRelease, word, Qt::NoButton);
    mouse(&t, QEvent::MouseButtonDblClick, word, Qt::LeftButton);
    mouse(&t, QEvent::MouseButtonRelease, word, Qt::NoButton);
    EXPECT_EQ(t.selectedText(), "world");
    EXPECT_EQ(reported(), "world");
    // Moves that leave the selection as it was must stay silent, so no two neighbouring reports
    // may be equal.
    for (int i = 1; i < reports.seen.size(); ++i)
        EXPECT_NE(reports.seen[i], reports.seen[i - 1]) << "a report without a change";
}

TEST(LinkText, AClickOnALinkOpensExactlyThatRunAndADragFromItSelects) {
    testing_support::FakeClock clock;
    testing_support::FakeLauncher launcher;
    const QString text = "see https://x.org/a). and www.y.org";
    sarn::LinkText t(text, 16, 1.35, Qt::black);
    // The runs are "see ", the first link, "). and " and the second link.
    ASSERT_EQ(t.runs().size(), 4u);
    t.resize(t.sizeHint());
    const qreal y = 10;
    // The later link is clicked first, so the order of the requests shows that each click opened
    // its own run and not simply the first link in the text.
    click(&t, QPointF(xAfter(&t, "see https://x.org/a). and www"), y));
    click(&t, QPointF(xAfter(&t, "s"), y));                    // plain text
    click(&t, QPointF(xAfter(&t, "see https://x.org/a)"), y)); // the ")" after the link
    click(&t, QPointF(xAfter(&t, "see https://x"), y));
    ASSERT_EQ(launcher.requests.size(), 2u);
    EXPECT_EQ(launcher.requests[0].target, "https://www.y.org");
    EXPECT_EQ(launcher.requests[1].target, "https://x.org/a");

    // Press on one link and release on the other: nothing opens.
    mouse(&t, QEvent::MouseButtonPress, QPointF(xAfter(&t, "see h"), y), Qt::LeftButton);
    mouse(&t, QEvent::MouseButtonRelease, QPointF(xAfter(&t, "see https://x.org/a). and w"), y),
          Qt::NoButton);
    // A drag that starts on a link selects.
    drag(&t, QPointF(xAfter(&t, "see h"), y), QPointF(xAfter(&t, "see https://x.org/a). a"), y));
    EXPECT_EQ(launcher.requests.size(), 2u);
    // The selection starts inside the link, after its "h", and runs on into plain text and the
    // next link.
    EXPECT_EQ(t.selectedText(), "ttps://x.org/a). a");

    // Run 0 is plain and run 9 lies past the four there are; both are ignored.
    t.activate(0); // a plain run opens nothing
    t.activate(9);
    EXPECT_EQ(launcher.requests.size(), 2u);
}

TEST(LinkText, TheHandShowsOverLinksOnly) {
    sarn::LinkText t("see https://x.org/a", 16, 1.35, Qt::black);
    t.resize(t.sizeHint());
    // Without tracking, Qt sends moves only while a button is held, and the cursor could not
    // change on hovering.
    EXPECT_TRUE(t.hasMouseTracking());
    mouse(&t, QEvent::MouseMove, QPointF(xAfter(&t, "see ht"), 10), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(t.cursor().shape(), Qt::PointingHandCursor);
    mouse(&t, QEvent::MouseMove, QPointF(xAfter(&t, "s"), 10), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(t.cursor().shape(), Qt::IBeamCursor);
    sarn::LinkText plain("see x.org", 16, 1.35, Qt::black);
    EXPECT_FALSE(plain.hasMouseTracking()) << "a text without links does not follow the pointer";
}

TEST(LinkText, CopyKeyCopiesTheSelection) {
    sarn::LinkText t("copy <b>this</b> https://x.org", 16, 1.35, Qt::black);
    // A known text on the shared clipboard shows whether the first key press copied anything.
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "nothing selected, nothing copied";
    // Starts after "copy " and reaches far beyond the 30 characters, so the selection has to stop
    // at the end of the text.
    t.setSelection(5, 100);
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "<b>this</b> https://x.org")
        << "markup stays text";
    // Qt asks the focused widget with this event before it tries shortcuts; accepting it makes the
    // key arrive as an ordinary key press.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&t, &override);
    EXPECT_TRUE(override.isAccepted()) << "the copy key is not left to a window shortcut";
    EXPECT_EQ(t.accessibleName(), t.plainText());
}

TEST(LinkText, OnlyAClickElsewhereEndsTheSelection) {
    // A row hidden while the list redraws moves the focus on as the tab key does.
    const struct {
        Qt::FocusReason reason;
        bool kept;
    } cases[] = {{Qt::MouseFocusReason, false},
                 {Qt::TabFocusReason, true},
                 {Qt::OtherFocusReason, true},
                 {Qt::PopupFocusReason, true},
                 {Qt::ActiveWindowFocusReason, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.reason));
        sarn::LinkText t("some text", 16, 1.35, Qt::black);
        Reports reports(t);
        t.setSelection(0, 4);
        // Sent by hand, so each reason can be tried without a second widget or a window that
        // really has the focus.
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(&t, &out);
        EXPECT_EQ(t.selectedText(), c.kept ? "some" : "");
        // A kept selection must not be reported again, while a cleared one adds exactly one empty
        // report. The brackets keep the comma in the list from splitting the macro's arguments.
        EXPECT_EQ(reports.seen, c.kept ? QStringList{"some"} : (QStringList{"some", ""}));
    }
}

} // namespace
