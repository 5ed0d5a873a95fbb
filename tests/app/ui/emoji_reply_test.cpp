/*
 * Opens the emoji reply sheet over a real window and checks its place, its content and the two
 * ways it can end. The fixture starts the sheet in its constructor and a small coroutine waits for
 * the answer, writing it to a shared Outcome. Each test then clicks or presses a key and reads the
 * Outcome directly, with no event loop in between.
 */
#include "app/ui/emoji_reply.h"
#include "kit/ui/dialogs.h"
#include "testing/fake_clock.h"

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct Outcome {
    // Tells a sheet that is still open from one closed without a choice, since emoji is empty in
    // both cases.
    bool done = false;
    std::optional<QString> emoji;
};

// Takes both arguments by value so they live in the coroutine's frame across the wait. The shared
// pointer keeps the Outcome alive even if the sheet ends after the fixture has let go of its own.
kit::Task<> record(kit::Task<std::optional<QString>> t, std::shared_ptr<Outcome> out) {
    std::optional<QString> v = co_await std::move(t);
    out->emoji = v;
    out->done = true;
}

class EmojiReplySheetTest : public ::testing::Test {
protected:
    EmojiReplySheetTest() {
        window.resize(900, 700);
        anchor = new QWidget(&window);
        window.show();
        out = std::make_shared<Outcome>();
        record(sarn::showEmojiReplySheet(anchor), out);
    }
    ~EmojiReplySheetTest() override {
        // Carries out pending deleteLater calls while the window still exists; no event loop runs
        // here to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    kit::ModalOverlay *overlay() const { return window.findChild<kit::ModalOverlay *>(); }

    QWidget window;
    QWidget *anchor;
    std::shared_ptr<Outcome> out;
};

TEST_F(EmojiReplySheetTest, IsANarrowEmojiOnlySheetAtTheBottom) {
    ASSERT_NE(overlay(), nullptr);
    auto *panel = overlay()->panel();
    EXPECT_EQ(panel->width(), sarn::kEmojiReplySheetMaxWidth);
    // Centred: the space left over by the sheet's width is split evenly on both sides.
    EXPECT_EQ(panel->x(), (window.width() - sarn::kEmojiReplySheetMaxWidth) / 2);
    EXPECT_EQ(panel->geometry().bottom(), window.rect().bottom());
    auto *content = overlay()->findChild<QWidget *>("emojiReplySheet");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->accessibleName(), QString::fromUtf8("选择表情回复"));
    EXPECT_EQ(overlay()->findChild<QToolButton *>("emojiBackspace"), nullptr);
    EXPECT_EQ(overlay()->findChild<QToolButton *>("stickerCell"), nullptr);
    EXPECT_FALSE(out->done);
}

TEST_F(EmojiReplySheetTest, PickingAnEmojiClosesWithIt) {
    auto cells = overlay()->findChildren<QToolButton *>("emojiCell");
    ASSERT_FALSE(cells.isEmpty());
    // Read before the click, because the click closes the sheet and its cells may go with it.
    const QString picked = cells.front()->text();
    QTest::mouseClick(cells.front(), Qt::LeftButton);
    ASSERT_TRUE(out->done);
    ASSERT_TRUE(out->emoji.has_value());
    EXPECT_EQ(*out->emoji, picked);
}

TEST_F(EmojiReplySheetTest, DismissingGivesNone) {
    // Escape finishes the task with an empty value instead of leaving it waiting.
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(out->done);
    EXPECT_FALSE(out->emoji.has_value());
}

} // namespace
