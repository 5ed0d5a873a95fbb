/*
 * Checks the small widgets and the theme by building them for real and reading back sizes,
 * positions, child widgets and grabbed pixels. The empty state, the banner and the reading column
 * are each tested alone, with children found by their object names or types. The banner's
 * animation is observed through the number of timers pending on a fake clock. The theme tests work
 * on the one QApplication that the whole process shares, so the order of saving, applying and
 * putting back matters there.
 */
#include "app/ui/empty_state.h"
#include "app/ui/icons.h"
#include "app/ui/reading_width.h"
#include "app/ui/status_banner.h"
#include "app/ui/theme.h"
#include "testing/fake_clock.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs through the four combinations of label and action. Where one of the two is missing there
// must be no button at all, not a hidden or disabled one.
TEST(EmptyState, TheButtonShowsOnlyWithBothLabelAndAction) {
    struct Case {
        const char *what;
        QString label;
        bool withAction;
        bool button;
    };
    const Case cases[] = {{"both", "开始聊天", true, true},
                          {"label without action", "开始聊天", false, false},
                          {"action without label", "", true, false},
                          {"neither", "", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int pressed = 0;
        // Stays an empty function in the cases without an action, which is how the widget is told
        // that there is none. The counter it captures by reference is declared before the widget
        // and so outlives it.
        std::function<void()> action;
        if (c.withAction) action = [&] { ++pressed; };
        sarn::EmptyState e(sarn::icon(sarn::IconKind::chat, sarn::colors::brand), "还没有消息", {},
                           c.label, action);
        auto *b = e.findChild<QPushButton *>();
        EXPECT_EQ(b != nullptr, c.button);
        // The three cases without a button end here; what follows needs one to click.
        if (!b) continue;
        e.show();
        EXPECT_EQ(b->height(), 42);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(pressed, 1);
    }
}

TEST(EmptyState, StacksTileTitleAndMessageWithTheirSpacing) {
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        sarn::EmptyState e(QIcon(), "标题", "说明", {}, {}, compact);
        e.resize(360, 480);
        e.show();
        auto *tile = e.findChild<QLabel *>("emptyStateTile");
        auto *title = e.findChild<QLabel *>("emptyStateTitle");
        auto *message = e.findChild<QLabel *>("emptyStateMessage");
        ASSERT_TRUE(tile && title && message);
        EXPECT_EQ(tile->size(), QSize(72, 72));
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A tile in rows
        // 40 to 111 with a title at 128 gives 128 - 111 - 1 = 16 empty rows.
        EXPECT_EQ(title->y() - tile->geometry().bottom() - 1, 16);
        EXPECT_EQ(message->y() - title->geometry().bottom() - 1, 6);
        // Both centres round down alike: a width of 360 gives 179, and a tile 72 wide at x 144
        // covers 144 to 215, which gives 179 as well.
        EXPECT_EQ(tile->geometry().center().x(), e.rect().center().x());
        EXPECT_EQ(e.layout()->contentsMargins().top(), compact ? 24 : 40);
        EXPECT_EQ(e.layout()->contentsMargins().bottom(), compact ? 24 : 40);
    }
    // Without a message its label is not created, so no blank line or spacing is left for it.
    sarn::EmptyState bare(QIcon(), "标题");
    EXPECT_EQ(bare.findChild<QLabel *>("emptyStateMessage"), nullptr);
}

TEST(StatusBanner, SpinnerWhileBusyCloudIconOtherwise) {
    // Made before the banner, so that the spinner's timer is counted on it, and destroyed after
    // it.
    testing_support::FakeClock clock;
    sarn::StatusBanner b("正在重新连接…", true);
    b.resize(400, 40);
    b.show();
    EXPECT_EQ(b.mark()->size(), QSize(14, 14));
    EXPECT_EQ(b.findChild<QLabel *>("statusBannerText")->text(), "正在重新连接…");
    EXPECT_EQ(clock.pendingTimers(), 1u) << "the spinner turns";
    b.set("网络不可用，消息暂时发不出去", false);
    EXPECT_EQ(b.mark()->size(), QSize(17, 17));
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_FALSE(b.busy());
    const QImage shot = b.grab().toImage();
    // Two pixels in from the top right corner, away from the icon and the text, the grab shows the
    // plain background.
    EXPECT_EQ(QColor(shot.pixel(b.width() - 2, 2)), QColor(0xFFFFF4DC));
    // Made busy again before hiding, so that the zero below comes from the hiding and not from the
    // idle state set earlier.
    b.set("x", true);
    b.hide();
    EXPECT_EQ(clock.pendingTimers(), 0u) << "a hidden strip does not spin";
}

TEST(ReadingWidth, LimitsTheChildAndCentresItAtTheTop) {
    struct Case {
        int width;
        int childWidth;
        int childX;
    };
    // Up to 720 the child fills the width; beyond that it stays at 720 and the rest is split
    // evenly: (1000 - 720) / 2 = 140 on the left. It starts at the top and takes the full height
    // in each case.
    const Case cases[] = {{500, 500, 0}, {720, 720, 0}, {1000, 720, 140}};
    auto *child = new QWidget();
    sarn::ReadingWidth r(child);
    r.show();
    EXPECT_EQ(r.maxWidth(), 720);
    // One widget goes through all the widths, so the child has to follow each resize and not just
    // the first layout.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        r.resize(c.width, 300);
        EXPECT_EQ(child->geometry(), QRect(c.childX, 0, c.childWidth, 300));
    }
}

TEST(Theme, PaletteAndStyleSheetCarryTheAppColours) {
    const sarn::Theme t = sarn::buildTheme();
    EXPECT_EQ(t.palette.color(QPalette::Window), QColor(0xFFF5F7F6));
    EXPECT_EQ(t.palette.color(QPalette::Highlight), QColor(0xFF087F63));
    EXPECT_EQ(t.palette.color(QPalette::Text), QColor(0xFF182521));
    EXPECT_EQ(t.palette.color(QPalette::Link), QColor(0xFF1A6FDB));
    // The search is case-sensitive, so the sheet has to write its colours in lower case.
    for (const char *needle : {"QFrame#dialog", "border-radius: 20px", "QFrame#snackBar",
                               "border-radius: 12px", "#087f63", "#e5ebe8", "min-height: 48px"})
        EXPECT_TRUE(t.styleSheet.contains(needle)) << needle;

    // Applied, a filled button is 48 high in brand green.
    QApplication *app = qApp;
    // Style sheet and palette belong to the whole process and are put back at the end. The checks
    // in between are EXPECTs, since a failing ASSERT would return before that and leave later
    // tests themed.
    const QString before = app->styleSheet();
    const QPalette beforePalette = app->palette();
    sarn::applyTheme(*app, t);
    QPushButton b("发送");
    // The style sheet picks the button by this name, so it is set before the button is shown and
    // styled.
    b.setObjectName("filledButton");
    b.resize(200, 48);
    b.show();
    // The resize above would give 48 in any case; the size hint shows that the height comes from
    // the style.
    EXPECT_EQ(b.sizeHint().height(), 48);
    const QImage shot = b.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(8, 24)), QColor(0xFF087F63)) << "beside the label";
    EXPECT_EQ(app->font().family(), sarn::kUiFontFamily);
    app->setStyleSheet(before);
    app->setPalette(beforePalette);
}

// The family whose glyphs draw the first character of `text` in the application's font.
QString drawnWith(const QString &text) {
    // One line is laid out because glyph runs exist only after layout. A run has a single font, so
    // a character taken from a fallback font reports that font's family and not the one asked for.
    // Empty text has no runs and gives an empty name.
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}

// Emoji are drawn in colour: the colour emoji font comes right after the text family, before
// the system's fallback (whose fonts hold black outlines of many emoji).
TEST(Theme, EmojiAreDrawnWithTheColourEmojiFont) {
    QApplication *app = qApp;
    const QFont before = app->font();
    sarn::applyTheme(*app);
    // The order matters: the text family is asked first and the emoji family gets what it lacks.
    EXPECT_EQ(app->font().families(), (QStringList{sarn::kUiFontFamily, sarn::kEmojiFontFamily}));
    // Without the font installed the drawing cannot be checked, though the family order above has
    // been. The font is put back here because GTEST_SKIP returns from the test.
    if (!QFontDatabase::families().contains(sarn::kEmojiFontFamily)) {
        app->setFont(before);
        GTEST_SKIP() << "no colour emoji font installed (scripts/install-deps installs it)";
    }
    // The heart and the plane are older symbols that ordinary fonts may hold as outlines. The
    // digit and the hash sign are the bases of keycap emoji, so an emoji font may hold them too;
    // they must still come from the text font.
    const struct {
        const char *text;
        bool emoji;
    } cases[] = {
        {"😀", true},   {"👍", true},  {"❤", true},  {"🎉", true},  {"✈", true},
        {"中", false}, {"1", false}, {"a", false}, {"#", false},
    };
    for (const auto &c : cases) {
        const QString family = drawnWith(QString::fromUtf8(c.text));
        if (c.emoji)
            EXPECT_EQ(family, sarn::kEmojiFontFamily) << c.text;
        else
            EXPECT_EQ(family, sarn::kUiFontFamily) << c.text;
    }
    app->setFont(before);
}

} // namespace
