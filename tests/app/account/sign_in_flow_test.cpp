// The way in as a user takes it: the splash, the sign-in screen, the consent, the home and the
// forced password change, driven through the real widgets of the running app's root view.
#include "app/account/ai_consent_page.h"
#include "app/account/change_password_page.h"
#include "app/account/login_page.h"
#include "app/home/home_page.h"
#include "app/pages/app_shell.h"
#include "kit/ui/snack_bar.h"
#include "tests/app/account/account_fixture.h"

namespace account_test {
namespace {

class SignInFlowTest : public AccountTest {
protected:
    // Null both while the app has no navigator and while another type of page is on top, so the
    // waits below can poll it at any moment of a transition.
    template <class T> T *top(sarn::App &app) {
        return qobject_cast<T *>(app.navigator() ? app.navigator()->top() : nullptr);
    }
    void save(sarn::App &app, const char *name) {
        FakeClock::flush();
        EXPECT_TRUE(app.grab().save(screensFolder() + "/" + name + ".png"));
    }
    // Searches the whole widget tree under the app by object name, hidden widgets included, and
    // gives null when no T of that name exists.
    template <class T> T *in(sarn::App &app, const char *name) {
        return app.findChild<T *>(QString::fromLatin1(name));
    }
};

TEST_F(SignInFlowTest, ATypedSignInGoesThroughConsentAndTheForcedChangeToTheHome) {
    accountAnswers(signedIn("u1"));
    consentAnswers(consentReply(false));
    side.on("PUT", kConsentPath, ScriptedReply::json(200, {{"version", "v3"}, {"accepted", true}}));
    // With this status the flow does not end at the home after consent: the forced password page
    // comes on top of it.
    side.on("GET", kStatusPath, ScriptedReply::json(200, {{"mustChangePassword", true}}));
    side.on("POST", "/v1/me/change-password", ScriptedReply::json(200, kit::Value::object()));

    sarn::App app;
    app.resize(1120, 760);
    app.show();
    ASSERT_TRUE(waitFor([&] { return top<sarn::LoginPage>(app) != nullptr; }));
    clock.advance(400);
    save(app, "flow_1_sign_in");

    auto *email = in<QLineEdit>(app, "LoginEmail");
    auto *password = in<QLineEdit>(app, "LoginPassword");
    ASSERT_TRUE(email && password);
    QTest::keyClicks(email, "Ann@Example.com");
    QTest::keyClicks(password, "temp pass 1");
    QTest::mouseClick(in<QPushButton>(app, "LoginButton"), Qt::LeftButton);

    // Being on top is not enough here, because the page can be there while its consent state is
    // still loading; the click on accept comes after that load.
    ASSERT_TRUE(waitFor([&] {
        auto *consent = top<sarn::AiConsentPage>(app);
        return consent && !consent->loading();
    }));
    save(app, "flow_2_consent");
    QTest::mouseClick(in<QPushButton>(app, "ConsentAccept"), Qt::LeftButton);

    ASSERT_TRUE(waitFor([&] { return top<sarn::ChangePasswordPage>(app) != nullptr; }));
    auto *forced = top<sarn::ChangePasswordPage>(app);
    EXPECT_TRUE(forced->forced());
    // Index 0 is the consent route, already showing the home, and index 1 is the forced page above
    // it.
    EXPECT_EQ(app.navigator()->routes().size(), 2u);
    EXPECT_NE(app.navigator()->routes()[0]->findChild<sarn::DesktopHome *>(), nullptr)
        << "the consent route shows the home underneath";
    save(app, "flow_3_forced_password");

    QTest::keyClicks(in<QLineEdit>(app, "PasswordCurrent"), "temp pass 1");
    QTest::keyClicks(in<QLineEdit>(app, "PasswordNew"), "my own pass");
    QTest::keyClicks(in<QLineEdit>(app, "PasswordRepeat"), "my own pass");
    QTest::mouseClick(in<QPushButton>(app, "PasswordSubmit"), Qt::LeftButton);
    // Back to one route means the forced page has closed itself after the scripted 200, leaving
    // the home on top.
    ASSERT_TRUE(waitFor([&] { return app.navigator()->routes().size() == 1; }));
    save(app, "flow_4_home");

    EXPECT_EQ(chat.requests().at(0).json().value("email", ""), "ann@example.com");
    EXPECT_EQ(svc().userID, std::optional<QString>("u1"));
    EXPECT_TRUE(sarn::AiConsent::I().accepted());
    // Exactly one request: a submit that fired twice would fail here.
    EXPECT_EQ(side.requestsTo("/v1/me/change-password").size(), 1u);
    EXPECT_NE(app.findChild<sarn::DesktopHome *>(), nullptr);
    app.hide();
}

} // namespace
} // namespace account_test
