/*
 * Checks the password page in its forced and voluntary forms, the rules for a new password and the
 * home's decision to open the forced page. The rules are a static function and are tested without
 * a window. The other tests put a page over a plain home widget or a real home, script the side
 * server, and read the result from the error line, the snack bar, the routes and the request log.
 * The forced page has to stay until the server accepts the change, while the voluntary one can be
 * left at once.
 */
#include "app/account/change_password_page.h"
#include "app/home/home_page.h"
#include "kit/ui/snack_bar.h"
#include "tests/app/account/account_fixture.h"

#include <QToolButton>

namespace account_test {
namespace {

using sarn::ChangePasswordPage;

const QString kChangePath = QStringLiteral("/v1/me/change-password");

class PasswordTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        svc().userID = QStringLiteral("u1");
        svc().imToken = QString::fromLatin1(session_test::kToken);
        // This widget is the route under the password page; a test knows that the page has closed
        // when it is on top again.
        home = new QWidget();
        home->setObjectName("Home");
        show(home);
    }
    // Opens the page through its own push function, as a task, and flushes so that the route is in
    // place. The cast yields null if another page is on top, which is why callers assert on the
    // result before using it.
    ChangePasswordPage *open(bool forced) {
        kit::launch(ChangePasswordPage::push(nav, forced), "password page");
        FakeClock::flush();
        return qobject_cast<ChangePasswordPage *>(nav->top());
    }
    void fill(const QString &current, const QString &fresh, const QString &repeated) {
        type("PasswordCurrent", current);
        type("PasswordNew", fresh);
        type("PasswordRepeat", repeated);
    }
    // Reads the bar from the navigator's host, not from the password page, so the text can still
    // be read after that page has closed. With no host, no current bar or no label the result is
    // an empty string, and a comparison then fails instead of crashing.
    QString snack() const {
        auto *host = kit::SnackBarHost::of(nav);
        if (!host || !host->current()) return {};
        auto *text = host->current()->findChild<QLabel *>("snackBarText");
        return text ? text->text() : QString();
    }

    QWidget *home = nullptr;
};

TEST(PasswordRules, TheFirstBrokenRuleInOrder) {
    const QString tooShort = "新密码至少 8 位";
    const QString digits = "新密码不能全是数字";
    const QString same = "新密码不能和当前密码相同";
    const QString mismatch = "两次输入的新密码不一致";
    struct Case {
        const char *why;
        QString current;
        QString fresh;
        QString repeated;
        // No value means that the new password passes all the rules.
        std::optional<QString> broken;
    };
    // The order is length, digits, same as current, repetition. "1234567" breaks the first two and
    // reports the length; "pass word" with a different repetition reports that it equals the
    // current one. Length counts UTF-16 code units: three emoji of two units each plus "ab" make 8
    // and pass, though a reader sees five characters. The digits rule looks at ASCII digits alone.
    const Case cases[] = {
        {"seven digits: length first", "old", "1234567", "1234567", tooShort},
        {"seven with blanks", "old", " abc de", " abc de", tooShort},
        {"empty", "", "", "", tooShort},
        {"eight ASCII digits", "old", "12345678", "12345678", digits},
        {"one letter among eight", "old", "1234567a", "1234567a", std::nullopt},
        {"full-width digits are no digits", "old", "１２３４５６７８", "１２３４５６７８",
         std::nullopt},
        {"Arabic-Indic digits are no digits", "old", "٠١٢٣٤٥٦٧", "٠١٢٣٤٥٦٧", std::nullopt},
        {"blanks count and pass", "old", "  ab  cd", "  ab  cd", std::nullopt},
        {"same as current before the repetition", "pass word", "pass word", "other one", same},
        {"repetition differs", "old", "new pass 1", "new pass 2", mismatch},
        {"repetition differs by a blank", "old", "new pass 1", "new pass 1 ", mismatch},
        {"empty current is no rule", "", "new pass 1", "new pass 1", std::nullopt},
        {"code units: an astral letter counts twice", "old", "😀😀😀ab", "😀😀😀ab", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ChangePasswordPage::validateNew(c.current, c.fresh, c.repeated), c.broken);
    }
}

TEST_F(PasswordTest, TheForcedPageKeepsTheUserUntilTheChangeSucceeds) {
    auto *page = open(true);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QToolButton>("appBarBack"), nullptr) << "no back arrow";
    EXPECT_EQ(child<QLabel>("appBarTitle")->text(), "请先修改初始密码");
    EXPECT_EQ(shownText("PasswordExplain"),
              "这是管理员为你设置的临时密码。为了账号安全，请先设置你自己的密码。");
    // Escape is tried from inside a field and on the page itself, since a key that a field leaves
    // unhandled travels up to its parents.
    QTest::keyClick(child<QLineEdit>("PasswordCurrent"), Qt::Key_Escape);
    QTest::keyClick(page, Qt::Key_Escape);
    FakeClock::flush();
    EXPECT_EQ(nav->top(), page) << "Escape does nothing";
    EXPECT_FALSE(nav->pop()) << "the route refuses to be popped";
    EXPECT_EQ(nav->top(), page);
    shot("password_forced");

    ScriptedReply slow = ScriptedReply::json(200, kit::Value::object());
    // The delay keeps the request open while the busy text and the locked button are checked.
    slow.delayMs = 100;
    side.on("POST", kChangePath, slow);
    // The new password starts with a blank on purpose: if the page trimmed it, the body compared
    // below would differ and the user could not sign in with what was typed.
    fill("temp 1234", " mine 5678", " mine 5678");
    click("PasswordSubmit");
    EXPECT_EQ(child<QPushButton>("PasswordSubmit")->text(), "请稍候…");
    EXPECT_FALSE(child<QPushButton>("PasswordSubmit")->isEnabled());
    shot("password_busy");
    // The forced page refuses to be popped by hand, yet a successful change removes it.
    ASSERT_TRUE(waitFor([&] { return nav->top() == home; }));
    EXPECT_EQ(snack(), "密码已修改");
    const auto sent = side.requestsTo(kChangePath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json().dump(), R"({"old":"temp 1234","new":" mine 5678"})")
        << "exactly as typed";
    EXPECT_EQ(sent[0].header("Authorization"),
              std::optional<QByteArray>(QByteArray("Bearer ") + session_test::kToken));
    shot("password_changed_snack");
}

TEST_F(PasswordTest, TheVoluntaryPageGoesBackByArrowAndEscape) {
    auto *page = open(false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QLabel>("appBarTitle")->text(), "修改密码");
    EXPECT_TRUE(shownText("PasswordExplain").isEmpty());
    shot("password_voluntary");
    QTest::mouseClick(child<QToolButton>("appBarBack"), Qt::LeftButton);
    FakeClock::flush();
    EXPECT_EQ(nav->top(), home);
    // A second page is opened because the arrow closed the first; this time Escape is pressed
    // inside a field and has to reach the page.
    open(false);
    QTest::keyClick(child<QLineEdit>("PasswordNew"), Qt::Key_Escape);
    FakeClock::flush();
    EXPECT_EQ(nav->top(), home);
    EXPECT_TRUE(side.requestsTo(kChangePath).empty());
}

TEST_F(PasswordTest, RefusalsAndBrokenRulesShowInTheErrorLine) {
    struct Case {
        const char *why;
        int status; // 0: the side server is unreachable
        kit::Value reply;
        QString text;
    };
    // The status 429 has its own text even though the reply carries a detail. Other refusals show
    // the detail if there is one, and otherwise a general text with the status in it, as in the
    // 500 case.
    const Case cases[] = {
        {"rate limited", 429, {{"detail", "slow"}}, "操作太频繁，请稍后再试"},
        {"refused with a reason", 400, {{"detail", "当前密码不对"}}, "当前密码不对"},
        {"refused without a reason", 500, {{"error", "x"}}, "修改失败（500）"},
        {"unreachable", 0, nullptr, "网络不通，请稍后再试"},
    };
    // One page, filled once, serves all the cases, so each later case also proves that the refusal
    // before it left the fields usable.
    auto *page = open(false);
    fill("old pass", "new pass 1", "new pass 1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        side.clearRequests();
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        // The endpoints start from the built-in set, so the chat server has to be named again or
        // it would keep its built-in address.
        e.chatApi = chat.baseUrl();
        e.translatorApi =
            c.status ? side.baseUrl()
                     : QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort());
        sarn::Config::setEndpointsForTest(e);
        if (c.status) side.on("POST", kChangePath, ScriptedReply::json(c.status, c.reply));
        click("PasswordSubmit");
        ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
        EXPECT_EQ(shownText("PasswordError"), c.text);
        EXPECT_EQ(nav->top(), page);
        EXPECT_EQ(child<QLineEdit>("PasswordNew")->text(), "new pass 1") << "typed texts stay";
        EXPECT_TRUE(child<QPushButton>("PasswordSubmit")->isEnabled());
        EXPECT_EQ(child<QPushButton>("PasswordSubmit")->text(), "确定");
    }
    shot("password_refused");

    side.clearRequests();
    type("PasswordNew", "12345678");
    click("PasswordSubmit");
    EXPECT_EQ(shownText("PasswordError"), "新密码不能全是数字") << "the rule replaces the refusal";
    // Read straight after the click with no waiting: the rule is checked before a request is
    // started, so the page does not become busy.
    EXPECT_FALSE(page->busy());
    FakeClock::flush();
    EXPECT_TRUE(side.requestsTo(kChangePath).empty()) << "a broken rule sends nothing";
}

TEST_F(PasswordTest, TheHomeAsksForTheChangeWheneverTheStatusSaysSo) {
    struct Case {
        const char *why;
        int status;
        kit::Value reply;
        bool forced;
    };
    // The forced page needs a successful reply and a real JSON true. The text "true" and a true
    // inside a 401 reply both leave the home alone.
    const Case cases[] = {
        {"must change", 200, {{"mustChangePassword", true}, {"isAdmin", false}}, true},
        {"no need", 200, {{"mustChangePassword", false}}, false},
        {"a text is no yes", 200, {{"mustChangePassword", "true"}}, false},
        {"refused status", 401, {{"mustChangePassword", true}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        side.clearRequests();
        side.on("GET", kStatusPath, ScriptedReply::json(c.status, c.reply));
        // The first pass replaces the plain widget from SetUp, the later ones the home of the case
        // before, so the new home is the sole route.
        kit::launch(nav->replace(new sarn::DesktopHome()), "home");
        FakeClock::flush();
        // The home's duties ask, and so does the portals' load (for the administrator flag).
        ASSERT_TRUE(runLoopUntil([&] { return !side.requestsTo(kStatusPath).empty(); }));
        // A page that must come gets a long limit. Where none may come, the loop runs for the
        // short limit, to give a wrong push the chance to show up.
        const bool pushed =
            runLoopUntil([&] { return qobject_cast<ChangePasswordPage *>(nav->top()) != nullptr; },
                         c.forced ? 5000 : 300);
        EXPECT_EQ(pushed, c.forced);
        EXPECT_EQ(side.requestsTo(kStatusPath)[0].header("Authorization"),
                  std::optional<QByteArray>(QByteArray("Bearer ") + session_test::kToken));
        if (pushed) {
            auto *page = qobject_cast<ChangePasswordPage *>(nav->top());
            EXPECT_TRUE(page->forced());
            EXPECT_EQ(nav->routes().size(), 2u) << "over the whole home";
            // Takes the stack back to the home, so that the next case replaces the home and not
            // the password page over it.
            nav->popUntilFirst();
            FakeClock::flush();
        }
    }
}

} // namespace
} // namespace account_test
