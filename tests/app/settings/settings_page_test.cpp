/*
 * Exercises the settings page: row order and values, the language sheet, signing out, deleting the
 * account, the admin console and the screens behind the rows. Taps go through the real widgets,
 * while the server, launcher, version and IM core are scripted, and results are read from the
 * navigator, the services and the recorded requests. SoundPrefs, TransPrefs, Portals, L10n and
 * screens() are reached as shared objects, so what a test sets there is visible outside its own
 * page. Tests that leave the session build the page stack by hand to see what remains of it.
 */
#include "app/account/ai_consent_page.h"
#include "app/account/change_password_page.h"
#include "app/account/login_page.h"
#include "app/l10n/l10n.h"
#include "app/pages/app_shell.h"
#include "app/settings/diagnostics_page.h"
#include "app/settings/settings_page.h"
#include "app/settings/sound_page.h"
#include "app/stores/portals.h"
#include "app/stores/sound_prefs.h"
#include "app/translation/trans_prefs.h"
#include "tests/app/settings/settings_fixture.h"

namespace settings_test {
namespace {

// Top to bottom, without the admin and desktop rows, which appear under conditions. The order test
// inserts those two by index, so moving a row here means checking the offsets 8 and 4 there.
const std::vector<QString> kBaseRows = {
    "SettingsConsent",  "SettingsLanguage",    "SettingsSound",         "SettingsTransMode",
    "SettingsPassword", "SettingsDiagnostics", "SettingsDeleteAccount", "SettingsVersion",
    "SettingsPrivacy",  "SettingsTerms",       "SettingsLogout"};

// Adds lookups for row values, language entries and recorded preference writes. Helpers with
// ASSERT or FAIL end only themselves on failure and the calling test runs on, so callers still
// check the outcome.
class SettingsPageTest : public SettingsTest {
protected:
    void TearDown() override {
        // The hook is shared by every settings page in the process. Left set, it would add the
        // desktop row to pages in later tests and break their expected order.
        sarn::screens().desktopSettings = nullptr;
        SettingsTest::TearDown();
    }
    sarn::SettingsPage *open() { return show(new sarn::SettingsPage()); }
    QString value(const char *row) const {
        auto *l = child<QLabel>((QString::fromLatin1(row) + "Value").toLatin1().constData());
        return l ? l->text() : QStringLiteral("<none>");
    }
    // The entries of the open language sheet: code, label, checked.
    std::vector<std::tuple<QString, QString, bool>> sheetEntries() const {
        std::vector<std::tuple<QString, QString, bool>> out;
        if (auto *o = overlay())
            for (auto *b : o->findChildren<QPushButton *>("InterfaceLangEntry"))
                out.emplace_back(b->property("code").toString(), b->text(),
                                 b->property("chosen").toBool());
        return out;
    }
    // Picks by language code rather than by label, so the entry is found whatever text it shows.
    // Fails when the sheet lacks the code.
    void pickLanguage(const QString &code) {
        auto *o = overlay();
        ASSERT_NE(o, nullptr);
        for (auto *b : o->findChildren<QPushButton *>("InterfaceLangEntry"))
            if (b->property("code").toString() == code) {
                QTest::mouseClick(b, Qt::LeftButton);
                FakeClock::flush();
                return;
            }
        FAIL() << code.toStdString();
    }
    // Counts writes instead of comparing values, so storing the same language again would be
    // noticed too.
    std::size_t uiLangWrites() const {
        std::size_t n = 0;
        for (const auto &[key, v] : prefs.writes)
            if (key == "ui_lang") ++n;
        return n;
    }
    // Runs the delete-account dialog with `password` and presses `button`.
    void deleteWith(const QString &password, const QString &button) {
        // The password is typed key by key into the freshly opened dialog. The helper returns once
        // the button is pressed, so a caller has to wait for the server's answer itself.
        tap("SettingsDeleteAccount");
        auto *field =
            overlay() ? overlay()->findChild<QLineEdit *>("DeleteAccountPassword") : nullptr;
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, password);
        press(button);
    }
    // One route in total, not merely the login page on top: anything left beneath could be reached
    // by going back.
    bool onlySignIn() const {
        return nav->routes().size() == 1 && qobject_cast<sarn::LoginPage *>(nav->top());
    }
};

TEST_F(SettingsPageTest, RowsComeInTheirOrderWithTheServicesValues) {
    auto *page = open();
    EXPECT_EQ(shownRows(page), kBaseRows);
    EXPECT_EQ(child<QLabel>("SettingsConsentLabel")->text(), "AI 翻译授权");
    EXPECT_EQ(value("SettingsLanguage"), "中文");
    EXPECT_EQ(value("SettingsSound"), "叮咚（默认）");
    EXPECT_EQ(value("SettingsTransMode"), "双语");
    EXPECT_EQ(value("SettingsVersion"), "2.3.1 (45)");
    EXPECT_EQ(child<QLabel>("SettingsLogoutLabel")->alignment() & Qt::AlignHCenter,
              Qt::AlignHCenter);
    shot("settings");

    // The rows follow the services while the page is shown.
    runTask(sarn::SoundPrefs::I().set("dew_drop_s"));
    runTask(sarn::TransPrefs::I().set(sarn::TransMode::original));
    EXPECT_EQ(value("SettingsSound"), "露珠 · 短");
    EXPECT_EQ(value("SettingsTransMode"), "只看原文");
    sarn::Portals::I().isAdmin = true;
    sarn::Portals::I().notifyListeners();
    std::vector<QString> withAdmin = kBaseRows;
    // Index 8 is SettingsPrivacy, so the admin row is expected between the version and the privacy
    // rows.
    withAdmin.insert(withAdmin.begin() + 8, "SettingsAdmin");
    EXPECT_EQ(shownRows(page), withAdmin);
    auto *admin = child<QLabel>("SettingsAdminValue");
    EXPECT_LE(admin->maximumWidth(), 230);
    // The expected text is cut with the label's own font metrics at 230 pixels, because where the
    // ellipsis falls depends on the font in use.
    EXPECT_EQ(admin->text(),
              admin->fontMetrics().elidedText(sarn::Config::adminUrl(), Qt::ElideRight, 230));
    shot("settings_admin");
    // Shows that the row goes away again on notification, and puts the shared flag back for the
    // checks below.
    sarn::Portals::I().isAdmin = false;
    sarn::Portals::I().notifyListeners();
    EXPECT_EQ(shownRows(page), kBaseRows);

    // The desktop settings row shows once that screen exists, after the display mode.
    sarn::screens().desktopSettings = [] { return new QWidget(); };
    auto *again = show(new sarn::SettingsPage());
    std::vector<QString> withDesktop = kBaseRows;
    // Index 4 is SettingsPassword, so the desktop row lands right after the translation mode. A
    // second page is built because the hook was set after the first one.
    withDesktop.insert(withDesktop.begin() + 4, "SettingsDesktop");
    EXPECT_EQ(shownRows(again), withDesktop);
    EXPECT_EQ(child<QLabel>("SettingsDesktopSubtitle")->text(), "通知、窗口、发送键、更新");
}

TEST_F(SettingsPageTest, TheSoundRowIsTranslated) {
    setInterface("en");
    runTask(sarn::SoundPrefs::I().set("dew_drop_s"));
    open();
    // The expected value is built with tl(), which alone would also match if both sides stayed
    // Chinese. The two checks below rule that out by requiring real translations.
    EXPECT_EQ(value("SettingsSound"), sarn::tl("露珠") + " · " + sarn::tl("短"));
    EXPECT_NE(sarn::tl("露珠"), "露珠");
    EXPECT_NE(sarn::tl("短"), "短");
    shot("settings_en");
}

TEST_F(SettingsPageTest, TheVersionRowIsEmptyUntilKnownAndWhenUnreadable) {
    version.held = true;
    open();
    EXPECT_EQ(value("SettingsVersion"), "");
    version.release();
    FakeClock::flush();
    EXPECT_EQ(value("SettingsVersion"), "2.3.1 (45)");

    version.held = false;
    // With no answer to give, the version cannot be read. The row stays empty and versionText()
    // has no value, so no placeholder is shown.
    version.answer.reset();
    auto *page = show(new sarn::SettingsPage());
    EXPECT_EQ(value("SettingsVersion"), "");
    EXPECT_FALSE(page->versionText());
}

TEST_F(SettingsPageTest, TheLanguageSheetStoresOnlyANewChoice) {
    open();
    tap("SettingsLanguage");
    using E = std::tuple<QString, QString, bool>;
    // The languages carry their own names, so a user can find theirs in any interface language.
    // The check mark follows the stored choice, zh here.
    EXPECT_EQ(sheetEntries(), (std::vector<E>{{"system", "跟随系统", false},
                                              {"zh", "中文", true},
                                              {"en", "English", false},
                                              {"th", "ไทย", false},
                                              {"my", "မြန်မာ", false},
                                              {"nl", "Nederlands", false}}));
    shot("settings_language_sheet");
    // Taken as a baseline because set-up may have written the key already; the checks below look
    // at the difference.
    const std::size_t before = uiLangWrites();

    // Closing the sheet and picking the current language store nothing.
    QTest::keyClick(overlay(), Qt::Key_Escape);
    FakeClock::flush();
    EXPECT_EQ(overlay(), nullptr);
    tap("SettingsLanguage");
    pickLanguage("zh");
    EXPECT_EQ(uiLangWrites(), before);
    EXPECT_EQ(sarn::L10n::I().pref(), "zh");

    tap("SettingsLanguage");
    pickLanguage("system");
    // The write is waited for, and exactly one is expected: before + 1.
    ASSERT_TRUE(waitFor([&] { return uiLangWrites() == before + 1; }));
    EXPECT_EQ(sarn::L10n::I().pref(), "system");
    EXPECT_EQ(value("SettingsLanguage"), sarn::tl("跟随系统"));
}

// Uses a whole sarn::App instead of the fixture's window, since the change replaces the navigator
// and its screens. The fixture's overlay(), press() and pickLanguage() search only its own window,
// so the sheet is found by hand here.
TEST_F(SettingsPageTest, ANewLanguageRebuildsTheAppThroughTheSplash) {
    window.hide();
    sarn::App app;
    app.resize(900, 680);
    app.show();
    FakeClock::flush();
    // The rebuild may delete this navigator. QPointer then turns null, where a plain pointer would
    // dangle in the check further down.
    QPointer<kit::Navigator> before = app.navigator();
    kit::launch(before->push(new sarn::SettingsPage()), "settings");
    FakeClock::flush();
    auto *row = before->top()->findChild<QWidget *>("SettingsLanguage");
    tap(row);
    kit::ModalOverlay *sheet = app.findChild<kit::ModalOverlay *>();
    ASSERT_NE(sheet, nullptr);
    for (auto *b : sheet->findChildren<QPushButton *>("InterfaceLangEntry"))
        if (b->property("code").toString() == "en") QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return app.key() == "en"; }));
    FakeClock::flush();
    EXPECT_EQ(sarn::L10n::I().pref(), "en");
    // Deleted or merely hidden are both accepted; what matters is that the old screens no longer
    // show.
    EXPECT_TRUE(before.isNull() || !before->isVisible()) << "the old screens are gone";
    ASSERT_NE(app.navigator(), nullptr);
    // The navigator's name carries the language key, and its single route is the splash, so
    // neither the settings page nor its history survives the change.
    EXPECT_EQ(app.navigator()->objectName(), "RootNavigator:en");
    ASSERT_EQ(app.navigator()->routes().size(), 1u);
    EXPECT_EQ(app.navigator()->top()->objectName(), "Splash");
    EXPECT_TRUE(app.grab().save(screensFolder() + "/settings_language_splash_en.png"));
    app.hide();
}

TEST_F(SettingsPageTest, SigningOutAsksFirstAndThenLeavesOnlyTheSignInScreen) {
    // The settings inside a pane navigator of a page above the home, as in a two-pane shell.
    auto *home = new QWidget();
    // The home lies below the shell, so signing out has to clear pages under the current one as
    // well as the pane above.
    home->setObjectName("Home");
    kit::launch(nav->push(home), "home");
    auto *shell = new QWidget();
    shell->setObjectName("Shell");
    auto *paneLayout = new QVBoxLayout(shell);
    // The settings page sits in this inner navigator. Signing out must act on the root one, or the
    // sign-in screen would open inside the pane with the shell still around it.
    auto *pane = new kit::Navigator(shell);
    paneLayout->addWidget(pane);
    kit::launch(nav->push(shell), "shell");
    kit::launch(pane->push(new QWidget()), "pane first");
    auto *page = new sarn::SettingsPage();
    kit::launch(pane->push(page), "settings in the pane");
    // The pages are pushed by hand rather than with show(), so the window is shown explicitly.
    window.show();
    FakeClock::flush();

    struct Case {
        const char *why;
        std::function<void()> answer;
    };
    // Each lambda looks the overlay up when it runs, because the dialog does not exist yet while
    // this table is built.
    const Case refusals[] = {
        {"取消", [&] { press("取消"); }},
        {"Escape", [&] { QTest::keyClick(overlay(), Qt::Key_Escape); }},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.why);
        tap(page->findChild<QWidget *>("SettingsLogout"));
        ASSERT_NE(overlay(), nullptr);
        c.answer();
        FakeClock::flush();
        // A refusal must leave no trace: no logout call, the user still set and the same page on
        // top of the pane.
        EXPECT_EQ(count("logout"), 0);
        EXPECT_TRUE(svc().userID.has_value());
        EXPECT_EQ(pane->top(), page);
    }

    tap(page->findChild<QWidget *>("SettingsLogout"));
    EXPECT_EQ(overlay()->findChild<QLabel *>("dialogTitle")->text(), "退出登录？");
    shot("settings_logout_dialog");
    press("退出");
    // Signing out finishes after the press has returned, so the final stack is waited for before
    // the rest is checked.
    ASSERT_TRUE(waitFor([&] { return onlySignIn(); }));
    EXPECT_EQ(count("logout"), 1);
    EXPECT_FALSE(svc().userID.has_value());
    EXPECT_EQ(window.findChild<QWidget *>("Shell"), nullptr) << "no part of the shell stays";
    shot("settings_after_logout");
}

TEST_F(SettingsPageTest, DeletingTheAccountSendsThePasswordAsTypedThenSignsOut) {
    side.on("POST", "/v1/account/delete", ScriptedReply::json(200, kit::Value::object()));
    kit::launch(nav->push(new QWidget()), "home");
    auto *page = new sarn::SettingsPage();
    kit::launch(nav->push(page), "settings");
    window.show();
    FakeClock::flush();

    tap("SettingsDeleteAccount");
    auto *dialog = overlay();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>("dialogTitle")->text(), "删除账号");
    EXPECT_TRUE(
        dialog->findChild<QLabel *>("DeleteAccountText")->text().endsWith("请输入当前密码确认："));
    auto *field = dialog->findChild<QLineEdit *>("DeleteAccountPassword");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->text(), "");
    shot("settings_delete_dialog");
    press("取消");
    // The predicate is never true, so the event loop runs for the full 200 ms and a request sent
    // despite Cancel would be recorded by then.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(side.requestsTo("/v1/account/delete").empty());

    // The blanks at both ends are part of the password. Unlike a nickname it must not be trimmed,
    // or a correct password could be refused.
    deleteWith(" my pass ", "永久删除");
    ASSERT_TRUE(waitFor([&] { return onlySignIn(); }));
    const auto sent = side.requestsTo("/v1/account/delete");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), (kit::Value{{"password", " my pass "}}));
    // The request carries the session's token, so the deletion has to be sent before signing out
    // drops the session.
    EXPECT_EQ(sent[0].header("Authorization"),
              std::optional<QByteArray>(QByteArray("Bearer ") + session_test::kToken));
    EXPECT_EQ(count("logout"), 1);
    EXPECT_FALSE(svc().userID.has_value());
}

TEST_F(SettingsPageTest, ARefusedDeletionShowsWhyAndKeepsTheUserSignedIn) {
    struct Case {
        int status;
        kit::Value reply;
        const char *text;
    };
    // Both 401 replies share a status and are told apart by their detail: one means a wrong
    // password, the other a session that is no longer valid. For 429 and 500 the body is empty, so
    // the status alone picks the text.
    const Case cases[] = {
        {401, {{"detail", "incorrect password"}}, "当前密码不对"},
        {401,
         {{"detail", "token expired"}},
         "登录状态已失效（账号可能被停用或密码已重置），请重新登录；仍有问题请联系管理员。"},
        {429, kit::Value::object(), "操作太频繁，请稍后再试"},
        {500, kit::Value::object(), "服务器暂时无法完成注销，请稍后再点一次「删除账号」"},
    };
    auto *page = open();
    std::size_t asked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        side.on("POST", "/v1/account/delete", ScriptedReply::json(c.status, c.reply));
        // An empty password still asks the server.
        deleteWith("", "永久删除");
        ASSERT_TRUE(waitFor([&] { return snack() == QString::fromUtf8(c.text); }));
        // The list grows over the cases, so the running count allows exactly one new request per
        // round and would expose a silent retry.
        EXPECT_EQ(side.requestsTo("/v1/account/delete").size(), ++asked);
        EXPECT_EQ(side.requestsTo("/v1/account/delete").back().json(),
                  (kit::Value{{"password", ""}}));
        EXPECT_EQ(nav->top(), page);
        EXPECT_TRUE(svc().userID.has_value());
        EXPECT_EQ(count("logout"), 0);
        kit::SnackBarHost::of(page)->hideCurrent();
    }
}

TEST_F(SettingsPageTest, TheAdminConsoleOpensSignedOnAndTheCodeIsNeverLogged) {
    // Set before the page opens, so the admin row is there to tap.
    sarn::Portals::I().isAdmin = true;
    open();
    side.on("POST", "/v1/admin/sso", ScriptedReply::json(200, {{"code", "sso-secret-81"}}));
    tap("SettingsAdmin");
    ASSERT_TRUE(waitFor([&] { return !launcher.requests.empty(); }));
    // The code travels in the fragment after #, a part of the address that browsers do not send to
    // the server in the request.
    EXPECT_EQ(launcher.requests.back().target, sarn::Config::adminUrl() + "#sso=sso-secret-81");

    // Both steps go wrong at once: no code is issued and the launcher reports failure. The
    // console's plain address is still tried, and the user sees no message.
    side.on("POST", "/v1/admin/sso", ScriptedReply::json(500, kit::Value::object()));
    launcher.result = false;
    tap("SettingsAdmin");
    ASSERT_TRUE(waitFor([&] { return launcher.requests.size() == 2; }));
    EXPECT_EQ(launcher.requests.back().target, sarn::Config::adminUrl());
    waitFor([] { return false; }, 200);

    // The code must be absent from both records, the log lines and the AuthDiag events. The wait
    // above gives late entries time to arrive.
    for (const auto &line : session_test::logLines())
        EXPECT_FALSE(line.contains("sso-secret-81")) << line.toStdString();
    for (const auto &e : sarn::AuthDiag::I().events())
        EXPECT_FALSE(e.line().contains("sso-secret-81"));
    EXPECT_EQ(snack(), "") << "nothing is reported";
}

TEST_F(SettingsPageTest, RowsOpenTheirScreensOnTheSettingsNavigator) {
    side.on("GET", account_test::kConsentPath, ScriptedReply::json(200, consentReply(true)));
    struct Case {
        const char *row;
        std::function<bool(QWidget *)> isScreen;
    };
    // The type alone is not enough for two of the rows: the consent page must not be in its
    // after-sign-in mode, nor the password page in its forced one.
    const Case cases[] = {
        {"SettingsConsent",
         [](QWidget *w) {
             auto *p = qobject_cast<sarn::AiConsentPage *>(w);
             return p && !p->afterSignIn();
         }},
        {"SettingsSound", [](QWidget *w) { return qobject_cast<sarn::SoundPage *>(w) != nullptr; }},
        {"SettingsPassword",
         [](QWidget *w) {
             auto *p = qobject_cast<sarn::ChangePasswordPage *>(w);
             return p && !p->forced();
         }},
        {"SettingsDiagnostics",
         [](QWidget *w) { return qobject_cast<sarn::DiagnosticsPage *>(w) != nullptr; }},
    };
    auto *page = open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        tap(page->findChild<QWidget *>(c.row));
        EXPECT_TRUE(c.isScreen(nav->top()));
        // Two routes mean that the screen opened above the settings on the same navigator. Popping
        // it puts each case back to one route.
        EXPECT_EQ(nav->routes().size(), 2u);
        nav->pop();
        FakeClock::flush();
    }
    tap("SettingsPrivacy");
    tap("SettingsTerms");
    tap("SettingsVersion");
    // Exactly two addresses after three taps: privacy and terms open outside the app, and the
    // version row opens nothing.
    EXPECT_EQ(launcher.targetsOf(testing_support::FakeLauncher::Kind::url),
              (std::vector<QString>{sarn::Config::privacyUrl(), sarn::Config::termsUrl()}));
    EXPECT_EQ(nav->top(), page);
}

} // namespace
} // namespace settings_test
