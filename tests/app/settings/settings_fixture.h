#pragma once

#include "app/navigation.h"
#include "app/settings/settings_parts.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/snack_bar.h"
#include "testing/fake_audio_player.h"
#include "testing/fake_file_dialogs.h"
#include "testing/fake_version_info.h"
#include "tests/app/account/account_fixture.h"

#include <QLayout>

#include <algorithm>

namespace settings_test {

using account_test::AccountTest;
using testing_support::FakeClock;
using testing_support::FakeImCore;
using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

// The signed-in user u1 ("Ann") in a window whose navigator is the app's root navigator, with a
// scripted version, sound players and file dialogs.
class SettingsTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // The screens reach the app's top-level navigator through its key.
        delete nav;
        nav = new kit::Navigator(&window, &sarn::navigatorKey());
        window.layout()->addWidget(nav);
        answer("logout", FakeImCore::sync, 0, "null");
        signIn();
        FakeClock::flush();
    }
    void TearDown() override {
        for (auto *o : window.findChildren<kit::ModalOverlay *>())
            o->dismiss();
        FakeClock::flush();
        AccountTest::TearDown();
    }

    // Clicks the middle of `w`.
    static void tap(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        FakeClock::flush();
    }
    void tap(const char *name) { tap(child<QWidget>(name)); }

    // The open dialog or sheet, none when all are closed.
    kit::ModalOverlay *overlay() const {
        for (auto *o : window.findChildren<kit::ModalOverlay *>())
            if (!o->isFinished()) return o;
        return nullptr;
    }
    // Clicks the button of the open overlay that reads `label`.
    void press(const QString &label) {
        auto *o = overlay();
        ASSERT_NE(o, nullptr) << label.toStdString();
        for (auto *b : o->findChildren<QPushButton *>())
            if (b->text() == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                FakeClock::flush();
                return;
            }
        FAIL() << "no button " << label.toStdString();
    }

    QString snack() {
        auto *host = kit::SnackBarHost::of(nav->top());
        if (!host) host = kit::SnackBarHost::of(&window);
        if (!host || !host->current()) return {};
        auto *text = host->current()->findChild<QLabel *>("snackBarText");
        return text ? text->text() : QString();
    }

    // The object names of the rows of `page` that are shown, top to bottom.
    std::vector<QString> shownRows(QWidget *page) const {
        std::vector<std::pair<int, QString>> rows;
        for (auto *r : page->findChildren<sarn::TapRow *>())
            if (r->isVisibleTo(&window))
                rows.emplace_back(r->mapTo(page, QPoint(0, 0)).y(), r->objectName());
        std::sort(rows.begin(), rows.end());
        std::vector<QString> out;
        for (auto &[y, name] : rows)
            out.push_back(name);
        return out;
    }

    testing_support::FakeVersionInfo version;
    testing_support::FakeAudioPlayers players;
    testing_support::FakeFileDialogs dialogs;
};

} // namespace settings_test
