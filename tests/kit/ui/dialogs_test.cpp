/*
 * Drives modal dialogs, bottom sheets and popup menus with synthetic mouse and key events and
 * checks the value their tasks end with. Showing one returns a task at once; watch awaits it in a
 * coroutine and stores the result in a shared optional, so a test can tell a dialog still open
 * (empty) from one dismissed (a null value) or answered. The fixture's window hosts the overlays,
 * which are looked up from it afresh. An overlay is deleted through the event queue, so a test
 * that expects it gone runs the deferred deletes first, while a popup menu's result needs a flush
 * of the fake clock.
 */
#include "kit/ui/dialogs.h"
#include "testing/fake_clock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The tests run no event loop, so deleteLater calls stay queued until this delivers them; the null
// receiver means those of every object.
void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The slot is shared by value, so the coroutine frame keeps it alive even when a test drops its
// own copy, as the width test does.
kit::Task<> recordInto(kit::Task<kit::Value> t, std::shared_ptr<std::optional<kit::Value>> out) {
    kit::Value v = co_await std::move(t);
    *out = std::move(v);
}

std::shared_ptr<std::optional<kit::Value>> watch(kit::Task<kit::Value> t) {
    auto out = std::make_shared<std::optional<kit::Value>>();
    // The returned task is dropped: the coroutine has to carry on by itself and fill the slot when
    // t ends.
    recordInto(std::move(t), out);
    return out;
}

// Sibling buttons share one object name, so the label decides between them. The search covers all
// descendants and gives null when no text matches.
QPushButton *buttonLabelled(QWidget *root, const char *objectName, const QString &label) {
    for (auto *b : root->findChildren<QPushButton *>(objectName))
        if (b->text() == label) return b;
    return nullptr;
}

class DialogTest : public ::testing::Test {
protected:
    DialogTest() {
        window.resize(800, 600);
        // The window owns the anchor as its child, so the raw pointer is never deleted by the
        // fixture.
        anchor = new QWidget(&window);
        window.show();
    }
    // Null once no overlay is left. One that is hidden but still queued for deletion is found too.
    kit::ModalOverlay *overlay() const { return window.findChild<kit::ModalOverlay *>(); }
    std::shared_ptr<std::optional<kit::Value>> confirm() {
        // The extra true on the second button is what the tests read back as its "destructive"
        // property.
        return watch(kit::showMessageDialog(anchor, "删除", "删除这条消息？",
                                            {{"取消", false}, {"删除", true, true}}));
    }

    QWidget window;
    QWidget *anchor;
};

TEST_F(DialogTest, AButtonClosesTheDialogWithItsResult) {
    auto out = confirm();
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->geometry(), window.rect()) << "the barrier covers the whole window";
    EXPECT_FALSE(out->has_value()) << "showing returns at once, the result comes later";
    auto *del = buttonLabelled(overlay(), "dialogButton", "删除");
    ASSERT_NE(del, nullptr);
    EXPECT_TRUE(del->property("destructive").toBool());
    EXPECT_FALSE(
        buttonLabelled(overlay(), "dialogButton", "取消")->property("destructive").toBool());
    EXPECT_EQ(overlay()->findChild<QLabel *>("dialogTitle")->text(), "删除");
    QTest::mouseClick(del, Qt::LeftButton);
    // The result is there as soon as the click returns, with no event loop turn in between.
    EXPECT_EQ(*out, std::optional<kit::Value>(true));
    // Closing hides the overlay at once, but the object lives on until the deferred deletes run.
    EXPECT_FALSE(overlay()->isVisible());
    runDeferredDeletes();
    EXPECT_EQ(overlay(), nullptr) << "the overlay deletes itself";
}

TEST_F(DialogTest, DismissingGivesNullAndATapOnThePanelDoesNot) {
    struct Case {
        const char *what;
        std::function<void(kit::ModalOverlay *)> act;
        // An empty optional means the dialog must still be open; nullptr makes an optional that
        // holds a null value, which means dismissed.
        std::optional<kit::Value> expected;
    };
    const Case cases[] = {
        {"escape", [](kit::ModalOverlay *o) { QTest::keyClick(o, Qt::Key_Escape); }, nullptr},
        {"tap on the barrier",
         [](kit::ModalOverlay *o) { QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(5, 5)); },
         nullptr},
        {"tap on the panel",
         [](kit::ModalOverlay *o) {
             // The click is sent to the overlay itself at the panel's centre, so the overlay has
             // to tell panel from barrier by position, not by which widget got the event.
             QTest::mouseClick(o, Qt::LeftButton, {}, o->panel()->geometry().center());
         },
         std::nullopt},
        {"a key other than escape", [](kit::ModalOverlay *o) { QTest::keyClick(o, Qt::Key_A); },
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto out = confirm();
        c.act(overlay());
        EXPECT_EQ(*out, c.expected);
        // The cases that leave the dialog open are ended by hand, or their overlay would still be
        // there in the next round.
        if (!out->has_value()) overlay()->finish("cleanup");
        // Has to happen inside the loop: otherwise overlay() could return the hidden one of this
        // round instead of the next dialog's.
        runDeferredDeletes();
        EXPECT_EQ(overlay(), nullptr);
    }
}

TEST_F(DialogTest, ANonDismissibleDialogIgnoresBarrierAndEscape) {
    auto *content = new QPushButton("ok");
    auto out = watch(kit::showDialog(anchor, content, false));
    QTest::keyClick(overlay(), Qt::Key_Escape);
    QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(out->has_value());
    // The overlay is found from the content inside it. Turning dismissal off blocks the barrier
    // and Escape, not an explicit finish.
    kit::ModalOverlay::of(content)->finish("ok");
    EXPECT_EQ(*out, std::optional<kit::Value>("ok"));
}

TEST_F(DialogTest, DialogWidthKeepsWithinItsBoundsAndFollowsTheWindow) {
    struct Case {
        int windowWidth;
        int expected;
    };
    // The middle row is the one that follows the window: 420 lies between the 280 and the 440 that
    // the narrow and the wide window are held to.
    const Case cases[] = {{300, 280}, {500, 420}, {1000, 440}};
    // Opened once, before the loop, so each resize has to lay out again a dialog that is already
    // showing.
    confirm();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.windowWidth);
        window.resize(c.windowWidth, 700);
        const QRect panel = overlay()->panel()->geometry();
        EXPECT_EQ(panel.width(), c.expected);
        EXPECT_EQ(panel.center().x(), overlay()->rect().center().x());
        EXPECT_EQ(overlay()->geometry(), window.rect());
    }
    overlay()->dismiss();
}

TEST_F(DialogTest, ASheetLiesAlongTheBottomEdgeAndGivesTheTappedKey) {
    auto out = watch(kit::showActionSheet(
        anchor, {{"重新发送", "retry", false, {}}, {"删除", "delete", true, {}}}));
    ASSERT_NE(overlay(), nullptr);
    const QRect panel = overlay()->panel()->geometry();
    EXPECT_EQ(overlay()->panel()->objectName(), "bottomSheet");
    EXPECT_EQ(panel.width(), 800);
    // QRect::bottom() is top + height - 1, so the last pixel row of a window 600 high is 599.
    EXPECT_EQ(panel.bottom(), 599);
    // Two entries of at least 48 px each, so 96 or more.
    EXPECT_GE(panel.height(), 2 * 48);
    QTest::mouseClick(buttonLabelled(overlay(), "sheetEntry", "删除"), Qt::LeftButton);
    EXPECT_EQ(*out, std::optional<kit::Value>("delete"));
}

TEST_F(DialogTest, AWindowThatClosesUnderAnOpenDialogEndsItWithNull) {
    auto w = std::make_unique<QWidget>();
    w->resize(400, 400);
    w->show();
    auto out = watch(kit::showMessageDialog(w.get(), "t", "x", {{"ok", 1}}));
    // The overlay goes down with its window, and the task must end during that destruction instead
    // of waiting forever.
    w.reset();
    EXPECT_EQ(*out, std::optional<kit::Value>(nullptr));
}

TEST_F(DialogTest, AWaiterMayCloseTheWindowFromItsResult) {
    auto *w = new QWidget();
    w->resize(400, 400);
    w->show();
    auto t = kit::showMessageDialog(w, "t", "x", {{"ok", 1}});
    // The lambda captures nothing: parameters are copied into the coroutine frame, while captures
    // would sit in a temporary closure that is gone after this statement.
    [](kit::Task<kit::Value> t, QWidget *w) -> kit::Task<> {
        co_await std::move(t);
        // Runs inside the click that ends the dialog, so the window, the overlay and the clicked
        // button are destroyed before the click handling has returned.
        delete w;
    }(std::move(t), w);
    // Turns null when the window is destroyed, which the raw pointer could not show.
    QPointer<QWidget> alive(w);
    QTest::mouseClick(buttonLabelled(w, "dialogButton", "ok"), Qt::LeftButton);
    EXPECT_TRUE(alive.isNull());
}

class PopupMenuTest : public DialogTest {
protected:
    std::shared_ptr<std::optional<kit::Value>> open() {
        return watch(kit::showPopupMenu(&window, window.mapToGlobal(QPoint(100, 100)),
                                        {{"复制", "copy", false, {}},
                                         {"转发", "forward", false, {}},
                                         {"删除", "delete", true, {}}}));
    }
    // A menu is a popup window of its own, so it is asked for from the application. Null when no
    // popup is open or the open one is not a QMenu.
    QMenu *menu() const { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }
};

TEST_F(PopupMenuTest, AClickedEntryGivesItsKey) {
    auto out = open();
    ASSERT_NE(menu(), nullptr);
    QMenu *m = menu();
    EXPECT_EQ(m->findChildren<QPushButton *>("menuEntry").size(), 3);
    auto *del = buttonLabelled(m, "menuEntry", "删除");
    EXPECT_EQ(del->height(), 48);
    EXPECT_TRUE(del->property("destructive").toBool());
    QTest::mouseClick(buttonLabelled(m, "menuEntry", "转发"), Qt::LeftButton);
    // The menu's result arrives one turn after it closes; the flush runs that turn.
    testing_support::FakeClock::flush();
    EXPECT_EQ(*out, std::optional<kit::Value>("forward"));
    EXPECT_EQ(menu(), nullptr);
}

TEST_F(PopupMenuTest, ClosingWithoutAChoiceGivesNull) {
    auto out = open();
    ASSERT_NE(menu(), nullptr);
    QTest::keyClick(menu(), Qt::Key_Escape);
    EXPECT_FALSE(out->has_value()) << "decided one turn later";
    testing_support::FakeClock::flush();
    EXPECT_EQ(*out, std::optional<kit::Value>(nullptr));

    // With no entries the result is already there, without the flush that a closed menu needs.
    auto none = watch(kit::showPopupMenu(&window, QPoint(0, 0), {}));
    EXPECT_EQ(*none, std::optional<kit::Value>(nullptr)) << "no entries: nothing opens";
    EXPECT_EQ(menu(), nullptr);
}

} // namespace
