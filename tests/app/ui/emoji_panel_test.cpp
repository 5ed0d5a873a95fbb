/*
 * Checks the emoji tables, the rule that sizes a text made of a few emoji, and the panel that
 * offers emoji, stickers and a backspace key. The table and size tests call plain functions, while
 * the panel tests build a real widget and look up its buttons by object name and by the "tabKey"
 * property. In the driven tests a click goes through the panel's callbacks into the fixture's text
 * and picked list, which stand for a message being written. Cells belong to the selected tab, so a
 * test has to switch tabs before it asks for the cells of another one.
 */
#include "app/ui/emoji_panel.h"
#include "kit/ui/graphemes.h"

#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(EmojiCategories, HeadsCountsAndFirstEntries) {
    struct Case {
        const char *head;
        int count;
        std::vector<const char *> first;
    };
    // The rows are matched to the categories by position, not by head, so a reordered category
    // fails here even if its content is the same. The head need not come first: the fourth row is
    // headed by the noodles but starts with the apple.
    const Case cases[] = {
        {"😀", 72, {"😀", "😃", "😄", "😁", "😆", "😅", "😂", "🤣"}},
        {"👍", 30, {"👍", "👎", "👌", "✌️", "🤞", "🤟", "🤘", "🤙"}},
        {"❤️", 37, {"❤️", "🧡", "💛", "💚", "💙", "💜", "🖤", "🤍"}},
        {"🍜", 41, {"🍎", "🍊", "🍋", "🍌", "🍉", "🍇", "🍓", "🍒"}},
        {"🚚", 41, {"🚗", "🚕", "🚌", "🚚", "🚛", "🚜", "🏍️", "🚲"}},
    };
    const auto &cats = sarn::emojiCategories();
    // Has to stop the test on failure, because the loop below indexes cases by the category number
    // and a sixth category would read past the array.
    ASSERT_EQ(cats.size(), 5u);
    int total = 0;
    for (size_t i = 0; i < cats.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.head);
        EXPECT_EQ(cats[i].head, QString::fromUtf8(c.head));
        EXPECT_EQ(cats[i].emoji.size(), c.count);
        EXPECT_TRUE(cats[i].emoji.contains(cats[i].head)) << "the head is one of its emoji";
        for (size_t j = 0; j < c.first.size(); ++j)
            EXPECT_EQ(cats[i].emoji[j], QString::fromUtf8(c.first[j]));
        // A set drops repeats, so its size equals the count only when no emoji is listed twice
        // within the category.
        EXPECT_EQ(QSet<QString>(cats[i].emoji.begin(), cats[i].emoji.end()).size(), c.count);
        // Each entry has to be one grapheme and count as a single emoji, which gives the largest
        // size, 112. An entry missing its variation selector or joined from two emoji could break
        // either check.
        for (const QString &e : cats[i].emoji) {
            EXPECT_EQ(kit::graphemeCount(e), 1) << e.toStdString();
            EXPECT_EQ(sarn::emojiOnlySize(e), 112.0) << e.toStdString();
        }
        total += int(cats[i].emoji.size());
    }
    // 72 + 30 + 37 + 41 + 41 = 221.
    EXPECT_EQ(total, 221);
    // Spelled in UTF-16 escapes because the selector is invisible in the literals above, where its
    // loss would go unnoticed.
    EXPECT_EQ(cats[2].emoji[0], QString::fromUtf16(u"\u2764\uFE0F")) << "kept with U+FE0F";
}

// The size falls as the count of emoji grows: 112 for one, 88 for two, 68 for three. Beyond three,
// or with anything else but blanks in the text, there is no size at all.
TEST(EmojiOnlySize, OneTwoOrThreeEmojiOnly) {
    struct Case {
        const char *what;
        QString text;
        std::optional<double> size;
    };
    // What counts is graphemes, not code points: the family joins three people with joiners and is
    // still one, and two toned thumbs are two. Blanks around or between emoji are ignored, but
    // blanks alone give no size. A digit counts only in its keycap form, so "1" stays text.
    const Case cases[] = {
        {"one", QString::fromUtf8("😀"), 112},
        {"two", QString::fromUtf8("😀😂"), 88},
        {"three", QString::fromUtf8("😀😂👍"), 68},
        {"two with a blank", QString::fromUtf8("😀 😂"), 88},
        {"padded", QString::fromUtf8("  ❤️\n"), 112},
        {"zwj family is one", QString::fromUtf8("👨‍👩‍👧"), 112},
        {"skin tone is one", QString::fromUtf8("👍🏽👍🏽"), 88},
        {"flag", QString::fromUtf8("🇹🇭"), 112},
        {"keycap digit", QString::fromUtf8("1️⃣"), 112},
        {"four", QString::fromUtf8("😀😂👍❤️"), std::nullopt},
        {"emoji and a letter", QString::fromUtf8("😀a"), std::nullopt},
        {"flag and a letter", QString::fromUtf8("🇹🇭x"), std::nullopt},
        {"a plain digit", "1", std::nullopt},
        {"text", "ok", std::nullopt},
        {"chinese", QString::fromUtf8("好"), std::nullopt},
        {"blank", "   ", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sarn::emojiOnlySize(c.text), c.size);
    }
}

// Finds a tab by its key among the buttons that share one object name. Gives nullptr when no tab
// has the key, which the test for a panel without stickers relies on; the button still belongs to
// the panel.
QToolButton *tabButton(QWidget *panel, const QString &key) {
    for (auto *b : panel->findChildren<QToolButton *>("emojiTab"))
        if (b->property("tabKey").toString() == key) return b;
    return nullptr;
}

TEST(EmojiPanel, OpensOnTheStickerTabOnlyWhenStickersAreOffered) {
    // With only the emoji callback there is neither a sticker tab nor a backspace key, which
    // leaves the five category tabs.
    sarn::EmojiPanel plain([](QString) {});
    EXPECT_EQ(plain.tab(), QString::fromUtf8("😀"));
    EXPECT_EQ(tabButton(&plain, sarn::EmojiPanel::kStickerTab), nullptr);
    EXPECT_EQ(plain.findChild<QToolButton *>("emojiBackspace"), nullptr);
    EXPECT_EQ(plain.tabKeys().size(), 5);

    sarn::EmojiPanel full([](QString) {}, [] {}, [](sarn::Sticker) {});
    EXPECT_EQ(full.tab(), sarn::EmojiPanel::kStickerTab);
    EXPECT_EQ(full.tabKeys().front(), sarn::EmojiPanel::kStickerTab);
    EXPECT_NE(full.findChild<QToolButton *>("emojiBackspace"), nullptr);
    // The height is 260 before any resize or show, so it comes from the panel itself.
    EXPECT_EQ(full.height(), 260);
}

// The callbacks capture the fixture and write to text and picked. The panel is declared after
// both, so they exist before it is built and are destroyed after it.
class EmojiPanelDriven : public ::testing::Test {
protected:
    EmojiPanelDriven()
        : panel([this](QString e) { text += e; }, [this] { text = kit::dropLastGrapheme(text); },
                [this](sarn::Sticker s) { picked.push_back(s.id); }) {
        // Shown at a fixed width so the layout is real: the cell positions and tab widths checked
        // below follow from 420.
        panel.resize(420, sarn::EmojiPanel::kHeight);
        panel.show();
    }
    // Searches only the widget the scroll area holds at the moment, which leaves out tabs and
    // backspace. Call it again after a tab change rather than keep the old pointers.
    QList<QToolButton *> cells(const char *name) {
        return panel.findChild<QScrollArea *>("emojiGridScroll")
            ->widget()
            ->findChildren<QToolButton *>(name);
    }

    QString text;
    std::vector<QString> picked;
    sarn::EmojiPanel panel;
};

TEST_F(EmojiPanelDriven, TappingTabsCellsAndBackspace) {
    auto stickersShown = cells("stickerCell");
    ASSERT_EQ(stickersShown.size(), 24);
    // The cell width has to land between 80 and 96, so the columns stretch to fill the row without
    // growing past the limit.
    EXPECT_LE(stickersShown[0]->width(), 96);
    EXPECT_GE(stickersShown[0]->width(), 80) << "cells fill the row up to their largest size";
    EXPECT_EQ(stickersShown[1]->y(), stickersShown[0]->y()) << "several per row";
    EXPECT_EQ(stickersShown[0]->accessibleName(), QString::fromUtf8("收到"));
    QTest::mouseClick(stickersShown[2], Qt::LeftButton);
    EXPECT_EQ(picked, std::vector<QString>{"13-thank-you"});

    QTest::mouseClick(tabButton(&panel, QString::fromUtf8("👍")), Qt::LeftButton);
    EXPECT_EQ(panel.tab(), QString::fromUtf8("👍"));
    auto hands = cells("emojiCell");
    ASSERT_EQ(hands.size(), 30);
    // Cell 8 is the first of the second row and sits exactly one cell height lower, so the rows
    // have no gap; cell 7 still ends the first row.
    EXPECT_EQ(hands[8]->y(), hands[0]->y() + hands[0]->height()) << "8 columns";
    EXPECT_EQ(hands[7]->y(), hands[0]->y());
    QTest::mouseClick(hands[0], Qt::LeftButton);
    QTest::mouseClick(hands[3], Qt::LeftButton); // ✌️ with its selector
    QTest::mouseClick(hands[0], Qt::LeftButton);
    EXPECT_EQ(text, QString::fromUtf8("👍✌️👍"));
    EXPECT_EQ(panel.isVisible(), true) << "the panel does not close itself";

    auto *backspace = panel.findChild<QToolButton *>("emojiBackspace");
    QTest::mouseClick(backspace, Qt::LeftButton);
    EXPECT_EQ(text, QString::fromUtf8("👍✌️"));
    QTest::mouseClick(backspace, Qt::LeftButton);
    EXPECT_EQ(text, QString::fromUtf8("👍")) << "the emoji and its selector go together";
    // The family is several code points held together by joiners. One backspace has to remove them
    // all and leave the blank before it.
    text = QString::fromUtf8("hi 👨‍👩‍👧");
    QTest::mouseClick(backspace, Qt::LeftButton);
    EXPECT_EQ(text, "hi ");
    EXPECT_EQ(panel.tab(), QString::fromUtf8("👍")) << "backspace is no tab";
}

TEST_F(EmojiPanelDriven, TabsShareTheRowAndTheSelectedOneIsUnderlined) {
    QList<QToolButton *> tabs = panel.findChildren<QToolButton *>("emojiTab");
    tabs.append(panel.findChild<QToolButton *>("emojiBackspace"));
    // Six tabs, the stickers and five categories, plus the backspace key share the row. Each gets
    // 420 / 7 = 60 pixels, give or take one for rounding.
    ASSERT_EQ(tabs.size(), 7);
    for (auto *t : tabs) {
        EXPECT_EQ(t->height(), 40);
        EXPECT_NEAR(t->width(), 420 / 7, 1);
    }
    // Renders the tab and reads the middle pixel of its bottom row, where the underline is drawn.
    // The position comes from the image's own size, so it also holds when the screen scale makes
    // the image larger than the widget.
    auto underline = [&](const QString &key) {
        QToolButton *t = tabButton(&panel, key);
        const QImage img = t->grab().toImage();
        return QColor(img.pixel(img.width() / 2, img.height() - 1));
    };
    EXPECT_EQ(underline(sarn::EmojiPanel::kStickerTab), QColor(0xFF087F63));
    EXPECT_NE(underline(QString::fromUtf8("😀")), QColor(0xFF087F63));
    // Selecting by key has to move the underline, not add a second one, so both tabs are read
    // again.
    panel.selectTab(QString::fromUtf8("😀"));
    EXPECT_EQ(underline(QString::fromUtf8("😀")), QColor(0xFF087F63));
    EXPECT_NE(underline(sarn::EmojiPanel::kStickerTab), QColor(0xFF087F63));
}

} // namespace
