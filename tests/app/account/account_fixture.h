#pragma once

#include "app/l10n/l10n.h"
#include "app/pages/app_shell.h"
#include "app/services.h"
#include "app/translation/ai_consent.h"
#include "app/ui/theme.h"
#include "kit/ui/navigator.h"
#include "testing/fake_launcher.h"
#include "tests/app/session/session_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace account_test {

using testing_support::FakeClock;
using testing_support::LoopbackServer;
using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

inline const QString kConsentPath = QStringLiteral("/v1/me/translation-consent");
inline const QString kStatusPath = QStringLiteral("/v1/me/status");

// The session service of the session tests plus a loopback account server over TLS, a window
// holding a root navigator, the app theme, a recording launcher and the interface in Chinese.
class AccountTest : public session_test::SessionTest {
protected:
    static void SetUpTestSuite() { LoopbackServer::trustTestCa(); }

    void SetUp() override {
        SessionTest::SetUp();
        sarn::installScreens();
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        e.imApi = imRest.baseUrl();
        e.translatorApi = side.baseUrl();
        e.chatApi = chat.baseUrl();
        sarn::Config::setEndpointsForTest(e);
        sarn::Services::I().drop<sarn::AiConsent>();
        answer("login", testing_support::FakeImCore::sync, 0, "null");
        runTask(sarn::L10n::I().init());
        setInterface("zh");
        styleBefore = qApp->styleSheet();
        paletteBefore = qApp->palette();
        sarn::applyTheme(*qApp);
        window.resize(900, 680);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new kit::Navigator(&window);
        layout->addWidget(nav);
        QDir().mkpath(screensFolder());
    }

    void TearDown() override {
        window.hide();
        delete nav;
        nav = nullptr;
        FakeClock::flush();
        sarn::Services::I().drop<sarn::AiConsent>();
        setInterface("zh");
        qApp->setStyleSheet(styleBefore);
        qApp->setPalette(paletteBefore);
        SessionTest::TearDown();
    }

    static void setInterface(const QString &code) { runTask(sarn::L10n::I().setPref(code)); }

    // Shows `page` as the navigator's first route.
    template <class Page> Page *show(Page *page) {
        kit::launch(nav->push(page), "test page");
        window.show();
        FakeClock::flush();
        return page;
    }

    // The account server's answer to every sign-in.
    // With `delayMs`, the answer waits for that much fake time.
    void accountAnswers(const kit::Value &reply, int status = 200,
                        std::optional<std::int64_t> delayMs = std::nullopt) {
        ScriptedReply r = ScriptedReply::json(status, reply);
        r.delayMs = delayMs;
        chat.on("POST", "/account/login", r);
    }
    static kit::Value signedIn(const char *uid = "u1", const char *token = session_test::kToken) {
        return {{"errCode", 0}, {"errMsg", ""}, {"data", {{"userID", uid}, {"imToken", token}}}};
    }
    void consentAnswers(const kit::Value &reply, int status = 200,
                        std::optional<std::int64_t> delayMs = std::nullopt) {
        ScriptedReply r = ScriptedReply::json(status, reply);
        r.delayMs = delayMs;
        side.on("GET", kConsentPath, r);
    }
    static kit::Value consentReply(bool decided, kit::Value providers = {"Model A", "Model B"}) {
        return {{"version", "v3"},
                {"providers", std::move(providers)},
                {"decided", decided},
                {"accepted", decided}};
    }

    // Runs the loop until `done` holds, the fake clock keeping pace with real time meanwhile: the
    // loopback servers answer in real time, so fake time must not run ahead of them (a slow
    // round trip would turn into a time-out), while fades and scripted delays still pass.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000) {
        QElapsedTimer real;
        real.start();
        std::int64_t moved = 0;
        return runLoopUntil(
            [&] {
                const std::int64_t now = real.elapsed();
                clock.advance(now - moved);
                moved = now;
                return done();
            },
            timeoutMs);
    }

    // The child named `name` of the page on top (pages that left may linger until deleted),
    // else of the window.
    template <class T = QWidget> T *child(const char *name) const {
        const QString n = QString::fromLatin1(name);
        if (QWidget *page = nav ? nav->top() : nullptr)
            if (T *found = page->findChild<T *>(n)) return found;
        return window.findChild<T *>(n);
    }
    // The child's text when it is shown, else "".
    QString shownText(const char *name) const {
        auto *label = child<QLabel>(name);
        return label && label->isVisibleTo(&window) ? label->text() : QString();
    }
    void type(const char *field, const QString &text) {
        auto *f = child<QLineEdit>(field);
        ASSERT_NE(f, nullptr) << field;
        f->clear();
        QTest::keyClicks(f, text);
    }
    void click(const char *button) {
        auto *b = child<QPushButton>(button);
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isVisibleTo(&window)) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    static QString screensFolder() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    }
    // Saves the window as screens/<name>.png beside the test program, for a person to look at.
    void shot(const char *name) {
        FakeClock::flush();
        const QString path = screensFolder() + "/" + name + ".png";
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    }

    LoopbackServer chat{LoopbackServer::Tls::trusted};
    testing_support::FakeLauncher launcher;
    QWidget window;
    kit::Navigator *nav = nullptr;
    QString styleBefore;
    QPalette paletteBefore;
};

} // namespace account_test
