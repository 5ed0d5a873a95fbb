/*
 * Opens the sheet for choosing the translation display mode in a real window and drives it with
 * clicks and keys. The sheet reads and sets the mode through TransPrefs, which here stores into a
 * fake store, and its task ends when the sheet closes. Tests open it, find its rows by object name
 * and then look at the check marks, the mode, the store and the done flag.
 */
#include "app/services.h"
#include "app/translation/trans_mode_sheet.h"
#include "kit/ui/dialogs.h"
#include "testing/fake_prefs.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace sarn {
namespace {

using testing_support::runTask;

// Sets the flag once the sheet's task has ended. The flag is shared and passed by value, so the
// waiting coroutine keeps it alive by itself.
kit::Task<> record(kit::Task<> t, std::shared_ptr<bool> done) {
    co_await std::move(t);
    *done = true;
}

class TransModeSheetTest : public ::testing::Test {
protected:
    TransModeSheetTest() {
        prefs.install();
        Services::I().drop<TransPrefs>();
        window.resize(900, 700);
        anchor = new QWidget(&window);
        window.show();
    }
    // Carries out the pending deferred deletions while the window and the fake store still exist,
    // and only then drops the service.
    ~TransModeSheetTest() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Services::I().drop<TransPrefs>();
    }
    // Doesn't wait for the sheet, since that would block until it is closed; the test goes on with
    // the sheet open and watches done.
    void open() { record(showTransModeSheet(anchor), done); }
    kit::ModalOverlay *overlay() const { return window.findChild<kit::ModalOverlay *>(); }
    QWidget *row(const char *mode) const {
        return window.findChild<QWidget *>(QStringLiteral("transModeRow_") + QLatin1String(mode));
    }
    // A row shows that it is checked through a non-empty accessible description. The row must
    // exist, so open the sheet first.
    bool checked(const char *mode) const { return !row(mode)->accessibleDescription().isEmpty(); }

    testing_support::FakePrefs prefs;
    QWidget window;
    QWidget *anchor;
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

TEST_F(TransModeSheetTest, LabelsOfTheModes) {
    EXPECT_EQ(transModeLabel(TransMode::both), QStringLiteral("双语"));
    EXPECT_EQ(transModeLabel(TransMode::translated), QStringLiteral("只看译文"));
    EXPECT_EQ(transModeLabel(TransMode::original), QStringLiteral("只看原文"));
}

TEST_F(TransModeSheetTest, ShowsTheHeadingAndChecksTheCurrentMode) {
    // A mode other than the default, so that the check mark proves the sheet read it.
    runTask(TransPrefs::I().set(TransMode::translated));
    open();
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->kind(), kit::ModalOverlay::Kind::bottomSheet);
    bool heading = false;
    for (auto *label : overlay()->findChildren<QLabel *>())
        heading = heading || label->text() == QStringLiteral("译文显示方式");
    EXPECT_TRUE(heading);
    EXPECT_FALSE(checked("both"));
    EXPECT_TRUE(checked("translated"));
    EXPECT_FALSE(checked("original"));
    // Rows lie in the order both, translated, original.
    EXPECT_LT(row("both")->y(), row("translated")->y());
    EXPECT_LT(row("translated")->y(), row("original")->y());
    // Leaves a picture in the working directory to look at; nothing is asserted on it.
    window.grab().save(QStringLiteral("trans_mode_sheet.png"));
}

TEST_F(TransModeSheetTest, ATapStoresTheModeAndCloses) {
    open();
    QTest::mouseClick(row("original"), Qt::LeftButton);
    EXPECT_TRUE(*done);
    EXPECT_EQ(TransPrefs::I().mode(), TransMode::original);
    ASSERT_TRUE(prefs.values.count(TransPrefs::kKey));
    EXPECT_EQ(prefs.values[TransPrefs::kKey], kit::Value("original"));
}

TEST_F(TransModeSheetTest, TheCurrentModeAgainOnlyCloses) {
    int notified = 0;
    TransPrefs::I().addListener([&] { ++notified; });
    open();
    // "both" is the default of the fresh service, so the tap closes the sheet without a notice or
    // a write.
    QTest::mouseClick(row("both"), Qt::LeftButton);
    EXPECT_TRUE(*done);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(prefs.values.count(TransPrefs::kKey), 0u);
}

TEST_F(TransModeSheetTest, FollowsAChangeMadeElsewhereWhileOpen) {
    open();
    EXPECT_TRUE(checked("both"));
    // The open sheet must move its check mark on the change, but only a tap or a dismissal may
    // close it.
    runTask(TransPrefs::I().set(TransMode::translated));
    EXPECT_FALSE(checked("both"));
    EXPECT_TRUE(checked("translated"));
    EXPECT_FALSE(*done);
    // Escape closes the sheet and leaves the mode as it is.
    QTest::keyClick(overlay(), Qt::Key_Escape);
    EXPECT_TRUE(*done);
    EXPECT_EQ(TransPrefs::I().mode(), TransMode::translated);
}

} // namespace
} // namespace sarn
