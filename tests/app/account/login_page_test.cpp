/*
 * Drives the sign-in screen from the typed form to the home, with a scripted account server, a
 * fake IM core and a clock that the tests move. A sign-in passes three stations: the account
 * server checks the address and the password digest, the IM core logs in with the user and token,
 * and the consent reply decides which page follows. The tests check what each station received,
 * and that a failure at the first two becomes a friendly text on an unchanged form. Others remove
 * or cover the screen in the middle of a sign-in. Replies are scripted before the button is
 * pressed.
 */
#include "app/account/login_page.h"
#include "app/account/request_access_page.h"
#include "app/home/home_page.h"
#include "tests/app/account/account_fixture.h"

#include <QComboBox>
#include <QCryptographicHash>

namespace account_test {
namespace {

using sarn::LoginPage;

// Builds the expected wire value apart from the page: the MD5 of the UTF-8 bytes as 32 lower-case
// hex digits.
QString md5Hex(const QString &text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

class LoginTest : public AccountTest {
protected:
    bool homeOnTop() const { return qobject_cast<sarn::DesktopHome *>(nav->top()) != nullptr; }
    // The arguments of the IM core's last "login" call.
    kit::Value coreLoginArgs() {
        // Later calls overwrite earlier ones, so the last login wins. If the core saw no login,
        // the value stays as it was constructed.
        kit::Value args;
        for (const auto &r : requests())
            if (r.method == "login") args = kit::Value::parse(r.args);
        return args;
    }
};

TEST_F(LoginTest, SignInSendsTheTrimmedAddressTheDigestAndTheMessageLanguage) {
    struct Case {
        const char *why;
        QString interface;
        QString pick; // empty: the language the screen starts with
        const char *screenshot;
    };
    // Both cases end with Thai as the message language, once taken over from the interface and
    // once picked against it. The second shows that the two languages are kept apart.
    const Case cases[] = {
        {"interface in Thai", "th", "", "login_thai"},
        {"Thai picked, interface stays Chinese", "zh", "th", "login_pick_thai"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // The first pass leaves an open session, a stored decision and stored values. They are
        // dropped so that the second pass starts signed out and finds nothing but its own results.
        sarn::Services::I().drop<sarn::ImService>();
        sarn::Services::I().drop<sarn::AiConsent>();
        store.values.clear();
        chat.clearRequests();
        markDiag();
        nav->popUntilFirst();
        // The language has to be set before the page is built, because the page takes its starting
        // choice from it.
        setInterface(c.interface);
        // The delay leaves time to see the locked button and its busy text.
        accountAnswers(signedIn("u1"), 200, 100);
        // A decided consent lets the sign-in go straight to the home; an undecided one would bring
        // up the consent page instead.
        consentAnswers(consentReply(true));

        auto *page = new LoginPage();
        if (nav->top())
            kit::launch(nav->replace(page), "test page");
        else
            show(page);
        window.show();
        auto *lang = child<QComboBox>("LoginLang");
        ASSERT_NE(lang, nullptr);
        EXPECT_EQ(lang->currentData().toString(), c.interface) << "starts at the interface's";
        if (!c.pick.isEmpty()) lang->setCurrentIndex(lang->findData(c.pick));
        type("LoginEmail", "  A@B.com ");
        type("LoginPassword", "pw 1");
        shot(c.screenshot);

        click("LoginButton");
        auto *button = child<QPushButton>("LoginButton");
        EXPECT_FALSE(button->isEnabled());
        // Compared through tl(), because the interface is Thai in one case and Chinese in the
        // other.
        EXPECT_EQ(button->text(), sarn::tl("请稍候…"));
        EXPECT_TRUE(child<QLineEdit>("LoginEmail")->isEnabled()) << "fields stay editable";
        if (c.pick.isEmpty()) shot("login_busy_thai");

        ASSERT_TRUE(waitFor([&] { return homeOnTop(); }));
        ASSERT_EQ(chat.requests().size(), 1u);
        const auto &req = chat.requests()[0];
        EXPECT_EQ(req.path, "/account/login");
        EXPECT_EQ(req.json().dump(), R"({"email":"a@b.com","password":")" +
                                         md5Hex("pw 1").toStdString() + R"(","platform":3})");
        // The core must receive the same user and token that belong to the account server's reply.
        const kit::Value core = coreLoginArgs();
        EXPECT_EQ(core.value("userID", ""), "u1");
        EXPECT_EQ(core.value("token", ""), session_test::kToken);
        EXPECT_EQ(svc().lang, "th");
        EXPECT_EQ(store.values["lang"], "th") << "kept with the stored session";
        EXPECT_TRUE(diagHas("login.chat ok"));
        EXPECT_EQ(sarn::L10n::I().code(), c.interface) << "the interface does not change";
        EXPECT_EQ(nav->routes().size(), 1u) << "the home replaces the sign-in screen";
    }
    // Runs after both passes, so the whole way from reply to home is covered by the check.
    expectNoTokenLogged();
}

TEST_F(LoginTest, FailuresShowTheFriendlyTextAndKeepTheForm) {
    const QString wrong = "账号或密码不正确";
    const QString network = "网络不通，请稍后再试";
    struct Case {
        const char *why;
        std::optional<kit::Value> account; // none: the account server is unreachable
        bool accountSilent;                // the account server never answers
        const char *coreError;             // the IM core's "login" failure, if any
        QString email;
        QString password;
        QString text;
    };
    const kit::Value ok = signedIn("u1");
    // The account server's code decides the text, not its message: 1001 and 1002 both say
    // ArgsError, yet one reads as wrong credentials and the other as a general failure. For code
    // 500 the raw message holds network details, and the user sees a plain text in their place.
    // Codes from the IM core are mapped in the same way.
    const Case cases[] = {
        {"refused password", kit::Value{{"errCode", 20001}, {"errMsg", "password error"}}, false,
         nullptr, "a@b.com", "wrong", wrong},
        {"empty fields go to the server",
         kit::Value{
             {"errCode", 1001}, {"errMsg", "ArgsError"}, {"errDlt", "email or phone required"}},
         false, nullptr, "", "", wrong},
        {"frozen account", kit::Value{{"errCode", 20012}, {"errMsg", "user is frozen"}}, false,
         nullptr, "a@b.com", "pw", "账号已停用，请联系管理员"},
        {"backend down",
         kit::Value{{"errCode", 500}, {"errMsg", "dial tcp 10.0.0.7:27017: connection refused"}},
         false, nullptr, "a@b.com", "pw", "服务暂时不可用，请稍后再试"},
        {"anything else", kit::Value{{"errCode", 1002}, {"errMsg", "ArgsError"}}, false, nullptr,
         "a@b.com", "pw", "操作失败，请稍后再试"},
        {"account server unreachable", std::nullopt, false, nullptr, "a@b.com", "pw", network},
        {"account server silent for 20 s", ok, true, nullptr, "a@b.com", "pw", network},
        {"IM core: signed in elsewhere", ok, false, R"({"code":1506,"msg":"kicked"})", "a@b.com",
         "pw", "账号已在其他设备登录，请重新登录"},
        {"IM core: token refused", ok, false, R"({"code":1501,"msg":"token invalid"})", "a@b.com",
         "pw", "登录已失效，请重新登录"},
        {"IM core: network", ok, false, R"({"code":10000,"msg":"unreachable"})", "a@b.com", "pw",
         network},
    };
    // One page serves all the cases, so from the second case on there is an old error for the next
    // press to clear.
    auto *page = show(new LoginPage());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        chat.clearRequests();
        // The set starts from the built-in addresses, so the IM and side servers are pointed at
        // the loopback again along with the chat server.
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        e.imApi = imRest.baseUrl();
        e.translatorApi = side.baseUrl();
        e.chatApi = c.account
                        ? chat.baseUrl()
                        : QStringLiteral("https://127.0.0.1:%1").arg(LoopbackServer::closedPort());
        sarn::Config::setEndpointsForTest(e);
        if (c.account) {
            // The HTTP status is 200 even for refusals, so the page has to find the failure in the
            // body's errCode.
            ScriptedReply reply = ScriptedReply::json(200, *c.account);
            reply.neverAnswer = c.accountSilent;
            chat.on("POST", "/account/login", reply);
        }
        // A second argument of 1 makes the core's login fail with the given JSON; 0 lets it
        // succeed with a null result.
        answer("login", testing_support::FakeImCore::sync, c.coreError ? 1 : 0,
               c.coreError ? c.coreError : "null");
        type("LoginEmail", c.email);
        type("LoginPassword", c.password);

        click("LoginButton");
        EXPECT_TRUE(shownText("LoginError").isEmpty()) << "the press clears the box at once";
        // The clock may move once the request has reached the server. One millisecond before the
        // limit the page must still be busy, and the last millisecond has to end it; together they
        // pin the exact moment.
        if (c.accountSilent) {
            ASSERT_TRUE(runLoopUntil([&] { return chat.requests().size() == 1; }));
            clock.advance(sarn::AuthService::kTimeoutMs - 1);
            FakeClock::flush();
            EXPECT_TRUE(page->busy()) << "not before 20 s";
            clock.advance(1);
        }
        ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
        EXPECT_EQ(shownText("LoginError"), c.text);
        EXPECT_EQ(child<QLineEdit>("LoginEmail")->text(), c.email);
        EXPECT_EQ(child<QLineEdit>("LoginPassword")->text(), c.password);
        EXPECT_TRUE(child<QPushButton>("LoginButton")->isEnabled());
        EXPECT_EQ(child<QPushButton>("LoginButton")->text(), "登录");
        EXPECT_EQ(nav->top(), page) << "nothing is navigated";
        // Requests are counted where the account server itself gave the refusal. The unreachable
        // and silent cases and the failures in the IM core are left out.
        if (c.account && !c.accountSilent && !c.coreError) {
            ASSERT_EQ(chat.requests().size(), 1u);
            // An empty address is sent as a phone sign-in: the body has areaCode and an empty
            // phoneNumber and no email key. The password is the digest of the empty text, so the
            // server and not the page turns the form down.
            if (c.email.isEmpty()) {
                EXPECT_EQ(chat.requests()[0].json().dump(),
                          R"({"areaCode":"+86","phoneNumber":"","password":")" +
                              md5Hex("").toStdString() + R"(","platform":3})");
            }
        }
    }
    EXPECT_TRUE(diagHas("login.chat fail"));
    shot("login_error");
}

TEST_F(LoginTest, ASignInThatEndsAfterTheScreenWasRemovedNavigatesNowhere) {
    // Gives the navigator a route to fall back to when the sign-in screen is popped.
    auto *below = new QWidget();
    below->setObjectName("Below");
    show(below);
    kit::launch(nav->push(new LoginPage()), "sign-in screen");
    FakeClock::flush();
    ScriptedReply slow = ScriptedReply::json(200, signedIn("u1"));
    slow.delayMs = 1000;
    chat.on("POST", "/account/login", slow);
    consentAnswers(consentReply(true));
    type("LoginEmail", "a@b.com");
    type("LoginPassword", "pw");
    click("LoginButton");
    // The screen is popped after the request has arrived, so the sign-in is truly under way when
    // its page goes.
    ASSERT_TRUE(runLoopUntil([&] { return chat.requests().size() == 1; }));
    ASSERT_TRUE(nav->pop());
    FakeClock::flush();
    // The loaded consent shows that the sign-in ran on after its screen was gone. The flush that
    // follows gives a late navigation the chance to happen before the routes are checked.
    ASSERT_TRUE(waitFor([] { return sarn::AiConsent::I().decided(); }));
    FakeClock::flush();
    EXPECT_EQ(nav->routes(), std::vector<QWidget *>{below});
    // The whole window is searched, so a home that was built but not put on top would be found
    // too.
    EXPECT_EQ(window.findChild<sarn::DesktopHome *>(), nullptr);
    EXPECT_EQ(svc().userID, std::optional<QString>("u1")) << "the session itself opened";
}

TEST_F(LoginTest, WhileSigningInTheButtonIsLockedAndTheRequestLinkStillOpens) {
    auto *page = show(new LoginPage());
    ScriptedReply slow = ScriptedReply::json(200, signedIn("u1"));
    slow.delayMs = 1000;
    chat.on("POST", "/account/login", slow);
    consentAnswers(consentReply(true));
    type("LoginEmail", "a@b.com");
    type("LoginPassword", "pw");
    click("LoginButton");
    ASSERT_TRUE(runLoopUntil([&] { return chat.requests().size() == 1; }));
    // The click meets a disabled button, while submit() goes past the button and tests the page's
    // own guard. The single request counted at the end proves that neither started a second
    // sign-in.
    QTest::mouseClick(child<QPushButton>("LoginButton"), Qt::LeftButton);
    page->submit();
    click("LoginRequestAccess");
    FakeClock::flush();
    EXPECT_NE(qobject_cast<sarn::RequestAccessPage *>(nav->top()), nullptr);
    EXPECT_EQ(nav->routes().size(), 2u);

    // The home takes the place of both routes, though the sign-in screen was covered by the access
    // request when the reply came.
    ASSERT_TRUE(waitFor([&] { return qobject_cast<sarn::DesktopHome *>(nav->top()); }));
    EXPECT_EQ(chat.requests().size(), 1u) << "one sign-in";
    EXPECT_EQ(nav->routes().size(), 1u) << "the access request left with the sign-in screen";
}

TEST_F(LoginTest, FooterLinksOpenTheWebPagesAndNoFieldSubmits) {
    auto *page = show(new LoginPage());
    EXPECT_EQ(child<QLabel>("LoginProduct")->text(), "Sarn Me");
    EXPECT_FALSE(child<QLabel>("LoginLogo")->pixmap().isNull()) << "the logo asset loads";
    EXPECT_EQ(child<QLabel>("LoginLogo")->size(), QSize(84, 84));
    click("LoginPrivacy");
    click("LoginTerms");
    // The fake launcher records the targets, so no browser opens, and their order follows the two
    // clicks.
    EXPECT_EQ(launcher.targetsOf(testing_support::FakeLauncher::Kind::url),
              (std::vector<QString>{sarn::Config::privacyUrl(), sarn::Config::termsUrl()}));
    EXPECT_EQ(child<QLineEdit>("LoginPassword")->echoMode(), QLineEdit::Password);
    type("LoginEmail", "a@b.com");
    type("LoginPassword", "pw");
    // Both Enter keys are tried on a filled form, so an empty field cannot be the reason that
    // nothing is sent.
    QTest::keyClick(child<QLineEdit>("LoginPassword"), Qt::Key_Return);
    QTest::keyClick(child<QLineEdit>("LoginEmail"), Qt::Key_Enter);
    EXPECT_FALSE(page->busy());
    FakeClock::flush();
    EXPECT_TRUE(chat.requests().empty());
}

} // namespace
} // namespace account_test
