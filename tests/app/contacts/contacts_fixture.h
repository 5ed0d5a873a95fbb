/*
 * Gives the contacts tests a window with a root navigator on top of the session fakes, plus
 * helpers that act on it as a user would. A test scripts the directory reply, shows a page, waits
 * while the fake clock advances, then clicks or types by object name and reads back list texts,
 * snack bar messages or the recorded chat openings. SetUp changes state shared by the whole
 * process, namely the chat screen factory, style sheet and palette, and TearDown puts it back. The
 * free functions at the end build the directory records.
 */
#pragma once

#include "app/l10n/l10n.h"
#include "app/media/share_in.h"
#include "app/navigation.h"
#include "app/pages/app_shell.h"
#include "app/services.h"
#include "app/stores/people.h"
#include "app/stores/remarks.h"
#include "app/ui/theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/snack_bar.h"
#include "tests/app/session/session_fixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <vector>

namespace contacts_test {

using testing_support::FakeClock;
using testing_support::FakeImCore;
using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

inline const QString kDirectoryPath = QStringLiteral("/v1/directory");

// A conversation screen stand-in: records what it was opened with.
struct OpenedChat {
    QString title;
    std::optional<QString> userID;
    std::optional<QString> groupID;
};

// The session service's fakes (IM core library, side server, clock, preferences), the signed-in
// user "me", the interface in Chinese and a window holding a root navigator. The conversation
// screen is a labelled stand-in that records each opening.
class ContactsTest : public session_test::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        sarn::installScreens();
        chatBefore = sarn::screens().chat;
        sarn::screens().chat = [this](const QString &title, const std::optional<QString> &userID,
                                      const std::optional<QString> &groupID,
                                      const std::optional<sarn::SharedContent> &) {
            opened.push_back({title, userID, groupID});
            auto *page = new QLabel(QStringLiteral("chat ") + title);
            page->setObjectName(QStringLiteral("StandInChat"));
            return static_cast<QWidget *>(page);
        };
        runTask(sarn::L10n::I().init());
        runTask(sarn::L10n::I().setPref(QStringLiteral("zh")));
        // The look is saved before the theme is applied, or TearDown would restore the themed one.
        styleBefore = qApp->styleSheet();
        paletteBefore = qApp->palette();
        sarn::applyTheme(*qApp);
        svc().userID = QStringLiteral("me");
        svc().imToken = QString::fromLatin1(session_test::kToken);
        svc().nickname = QStringLiteral("Ann");
        window.resize(420, 720);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new kit::Navigator(&window);
        layout->addWidget(nav);
        // Saving an image does not create missing folders, so the one shot() writes to is made
        // here.
        QDir().mkpath(screensFolder());
    }

    void TearDown() override {
        window.hide();
        // Deleted here and not left to the window, which as a member is destroyed after
        // SessionTest::TearDown() has run; the pages thus go while the services are still there.
        // Clearing the pointer keeps child() from using it afterwards.
        delete nav;
        nav = nullptr;
        FakeClock::flush();
        sarn::screens().chat = chatBefore;
        qApp->setStyleSheet(styleBefore);
        qApp->setPalette(paletteBefore);
        SessionTest::TearDown();
    }

    // The side server's directory: users, and units unless none.
    void directoryIs(const kit::Value &users, const kit::Value &units = kit::Value::array(),
                     std::optional<std::int64_t> delayMs = std::nullopt) {
        ScriptedReply r = ScriptedReply::json(200, {{"users", users}, {"units", units}});
        // A delay keeps the reply pending on the fake clock, which gives a test time to look at
        // the page while it loads.
        r.delayMs = delayMs;
        side.on("GET", kDirectoryPath, r);
    }
    void directoryFails() { side.on("GET", kDirectoryPath, ScriptedReply::json(500, {})); }

    // Shows `page` as the navigator's first route.
    template <class Page> Page *show(Page *page) {
        // The push is launched and not awaited, so show() returns with the page still open.
        kit::launch(nav->push(page), "test page");
        window.show();
        FakeClock::flush();
        return page;
    }

    // Runs the loop, moving the fake clock a little each round, until `done` holds.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000) {
        return runLoopUntil(
            [&] {
                // The clock moves before the condition is tested, so even a condition that already
                // holds costs 10 ms of fake time. A reply delayed by 300 ms needs about 30 rounds.
                clock.advance(10);
                return done();
            },
            timeoutMs);
    }

    template <class T = QWidget> T *child(const char *name) const {
        const QString n = QString::fromLatin1(name);
        // The top page is searched first, because pages further down the stack may hold a widget
        // of the same name. The whole window is the fallback, for things that lie outside the
        // page. Gives null when neither has it.
        if (QWidget *page = nav ? nav->top() : nullptr)
            if (T *found = page->findChild<T *>(n)) return found;
        return window.findChild<T *>(n);
    }
    bool shown(const char *name) const {
        QWidget *w = child(name);
        // Asks about visibility up to the window, so the answer does not depend on the window
        // itself being on screen.
        return w && w->isVisibleTo(&window);
    }
    void type(const char *field, const QString &text) {
        auto *f = child<QLineEdit>(field);
        ASSERT_NE(f, nullptr) << field;
        f->clear();
        // Key clicks carry Latin-1 only; other text arrives as an input method would put it.
        bool latin1 = true;
        // One character outside Latin-1 sends the whole text the second way: "é" is U+00E9 and can
        // be typed, while "你" is U+4F60, so "Ann你" is inserted in one piece.
        for (QChar c : text)
            latin1 = latin1 && c.unicode() < 0x100;
        if (latin1)
            QTest::keyClicks(f, text);
        else
            f->insert(text);
    }
    // The button must exist and be visible, so a test cannot press something the user could not
    // see. A failed ASSERT ends this helper but not the test that called it.
    void click(const char *button) {
        auto *b = child<QAbstractButton>(button);
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isVisibleTo(&window)) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The main texts of a list's rows, in order.
    static std::vector<QString> texts(const QAbstractItemModel &model) {
        std::vector<QString> out;
        for (int r = 0; r < model.rowCount(); ++r)
            out.push_back(model.index(r, 0).data().toString());
        return out;
    }
    // Clicks row `row` of the list view named `list`.
    void clickRow(const char *list, int row) {
        auto *view = child<QListView>(list);
        ASSERT_NE(view, nullptr) << list;
        const QModelIndex index = view->model()->index(row, 0);
        // A row outside the visible part would have its rectangle outside the viewport, and the
        // click would miss it; scrolling comes first. A row number beyond the model gives an
        // invalid index and an invalid rectangle, which the check below reports.
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        ASSERT_TRUE(rect.isValid()) << list << " row " << row;
        // Item views take mouse events on their viewport, and the rectangle is in its coordinates.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QString snack() const {
        // Without a host, a current snack bar or its label the result is an empty text, so a test
        // can also expect "" for no message.
        auto *host = kit::SnackBarHost::of(nav);
        if (!host || !host->current()) return {};
        auto *text = host->current()->findChild<QLabel *>("snackBarText");
        return text ? text->text() : QString();
    }

    static QString screensFolder() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    }
    // Saves the window as screens/<name>.png beside the test program, for a person to look at.
    void shot(const char *name) {
        // Pending work is run first, so that the picture shows the settled page.
        FakeClock::flush();
        const QString path = screensFolder() + "/" + name + ".png";
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    }

    std::vector<OpenedChat> opened;
    QWidget window;
    kit::Navigator *nav = nullptr;
    QString styleBefore;
    QPalette paletteBefore;
    std::function<QWidget *(const QString &, const std::optional<QString> &,
                            const std::optional<QString> &,
                            const std::optional<sarn::SharedContent> &)>
        chatBefore;
};

// A directory user record.
inline kit::Value user(const char *id, const char *nickname, std::vector<std::int64_t> units = {},
                       const char *title = "") {
    kit::Value u = {{"userID", id}, {"nickname", nickname}, {"title", title}};
    u["unitIds"] = units;
    return u;
}
inline kit::Value unit(std::int64_t id, std::optional<std::int64_t> parent, const char *name) {
    kit::Value u = {{"id", id}, {"name", name}};
    // A unit without a parent carries an explicit null and not a missing key.
    u["parentId"] = parent ? kit::Value(*parent) : kit::Value();
    return u;
}
inline kit::Value list(std::initializer_list<kit::Value> items) {
    // Goes through a vector to get an array: braces around key and value pairs, as in the records
    // above, make an object instead.
    return kit::Value(std::vector<kit::Value>(items));
}

} // namespace contacts_test
