/*
 * Runs the consent screen, and the choice of the first screen after sign-in, against scripted
 * replies of a loopback server. A test scripts the load and, where it saves, the PUT; then it
 * shows the page, waits for the load to end and presses a button. The outcome is read from four
 * places: the widgets, the navigator's routes, the server's request log and the shared AiConsent
 * object. Replies have to be scripted before the step that asks for them, and delays are added
 * where a passing state such as loading or saving is checked.
 */
#include "app/account/ai_consent_page.h"
#include "app/account/page_after_sign_in.h"
#include "app/home/home_page.h"
#include "tests/app/account/account_fixture.h"

#include <QToolButton>

namespace account_test {
namespace {

using sarn::AiConsentPage;

class ConsentTest : public AccountTest {
protected:
    // The session is written straight into the service, so these tests start signed in without
    // running a login.
    void SetUp() override {
        AccountTest::SetUp();
        svc().userID = QStringLiteral("u1");
        svc().imToken = QString::fromLatin1(session_test::kToken);
    }
    // Load and save share one path and are told apart by the method, so this leaves the load's
    // reply as it was scripted. A delay keeps the page in its saving state long enough for a test
    // to look at it.
    void saveAnswers(const kit::Value &reply, int status = 200,
                     std::optional<std::int64_t> delayMs = std::nullopt) {
        ScriptedReply r = ScriptedReply::json(status, reply);
        r.delayMs = delayMs;
        side.on("PUT", kConsentPath, r);
    }
    // A missing button counts as not offered. isVisibleTo asks whether the button would show if
    // the window did, so the answer does not depend on the window being shown. A disabled button
    // is still offered; use pressable() where that matters.
    bool offered(const char *button) const {
        auto *b = child<QPushButton>(button);
        return b && b->isVisibleTo(&window);
    }
    bool pressable(const char *button) const {
        auto *b = child<QPushButton>(button);
        return b && b->isVisibleTo(&window) && b->isEnabled();
    }
    // Returns the page so that the call can wrap show(). EXPECT is used because ASSERT cannot
    // stand in a function that returns a value; after a timeout the test is marked failed but runs
    // on.
    AiConsentPage *loaded(AiConsentPage *page) {
        EXPECT_TRUE(waitFor([&] { return !page->loading(); }));
        return page;
    }
};

TEST_F(ConsentTest, ThePageAfterSignInFollowsTheStoredDecision) {
    struct Case {
        const char *why;
        int status;
        kit::Value reply;
        bool home;
    };
    // The home needs three things at once: a successful reply, at least one provider and decided
    // being true. What was decided does not count, hence the home for a refusal. The 503 and the
    // empty provider list both come with decided true, so a check of that flag alone would fail
    // here.
    const Case cases[] = {
        {"decided", 200, consentReply(true), true},
        {"refused earlier is decided too",
         200,
         {{"version", "v3"}, {"providers", {"Model A"}}, {"decided", true}, {"accepted", false}},
         true},
        {"undecided", 200, consentReply(false), false},
        {"server failure", 503, consentReply(true), false},
        {"no provider disclosed", 200, consentReply(true, kit::Value::array()), false},
        {"unreachable", 0, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        // Status 0 stands for a server that cannot be reached: the address names a loopback port
        // on which nothing listens, so no reply is scripted either.
        e.translatorApi =
            c.status ? side.baseUrl()
                     : QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort());
        sarn::Config::setEndpointsForTest(e);
        if (c.status) consentAnswers(c.reply, c.status);
        std::unique_ptr<QWidget> page(runTask(sarn::pageAfterSignIn()));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(qobject_cast<sarn::DesktopHome *>(page.get()) != nullptr, c.home);
        if (!c.home) {
            auto *consent = qobject_cast<AiConsentPage *>(page.get());
            ASSERT_NE(consent, nullptr);
            EXPECT_TRUE(consent->afterSignIn());
            // The screen loads once more of its own; that load ends before the next case.
            ASSERT_TRUE(waitFor([&] { return !consent->loading(); }));
        }
        // The page is deleted and the loop flushed before the next case changes the endpoints and
        // the reply under it.
        page.reset();
        FakeClock::flush();
    }
}

TEST_F(ConsentTest, AfterSignInTheDecisionTurnsThePageIntoTheHome) {
    struct Case {
        const char *button;
        bool accepted;
    };
    for (const auto &c : {Case{"ConsentAccept", true}, Case{"ConsentDecline", false}}) {
        SCOPED_TRACE(c.button);
        // The count of two requests further down covers one pass, so the log of the pass before
        // must go.
        side.clearRequests();
        // The 100 ms delay holds the page in its loading state for the checks that follow the
        // flush.
        consentAnswers(consentReply(false), 200, 100);
        saveAnswers({{"version", "v3"}, {"accepted", c.accepted}});
        auto *page = new AiConsentPage(true);
        // The first pass finds an empty navigator and shows the page. The second replaces the page
        // left by the first, so the stack again holds one route.
        if (nav->top())
            kit::launch(nav->replace(page), "consent");
        else
            show(page);
        FakeClock::flush();
        EXPECT_TRUE(page->loading());
        EXPECT_TRUE(child<QWidget>("ConsentLoading")->isVisibleTo(&window));
        if (c.accepted) shot("consent_loading");
        loaded(page);
        EXPECT_EQ(child<QToolButton>("appBarBack"), nullptr) << "no way back after sign-in";
        EXPECT_EQ(child<QLabel>("appBarTitle")->text(), "AI 翻译授权");
        EXPECT_EQ(shownText("ConsentNotice"),
                  "启用后，你发送的聊天文本会提交给 Model A / Model B 进行机器翻译，文本可能包含个"
                  "人信息。图片、文件和通话音视频不会用于此翻译。");
        EXPECT_TRUE(offered("ConsentAccept"));
        EXPECT_TRUE(offered("ConsentDecline"));
        EXPECT_FALSE(offered("ConsentRetry"));
        if (c.accepted) shot("consent_after_sign_in");

        click(c.button);
        ASSERT_TRUE(waitFor([&] { return page->done(); }));
        // The list holds both requests to the path: index 0 is the load and index 1 the save.
        const auto puts = side.requestsTo(kConsentPath);
        ASSERT_EQ(puts.size(), 2u);
        EXPECT_EQ(puts[1].method, "PUT");
        // Comparing the serialized text also pins that accepted is a JSON boolean and that the
        // version is the one the load delivered.
        EXPECT_EQ(puts[1].json().dump(), std::string(R"({"accepted":)") +
                                             (c.accepted ? "true" : "false") +
                                             R"(,"version":"v3"})");
        FakeClock::flush();
        // The home is built inside the page: the route is still the same pointer, and the home is
        // found among the page's children.
        EXPECT_EQ(nav->routes(), std::vector<QWidget *>{page}) << "the same route, no new page";
        auto *home = page->findChild<sarn::DesktopHome *>();
        ASSERT_NE(home, nullptr);
        EXPECT_TRUE(home->isVisibleTo(&window));
        EXPECT_EQ(sarn::AiConsent::I().accepted(), c.accepted);
    }
}

TEST_F(ConsentTest, AfterSignInADecidedConsentShowsTheHomeWithoutATap) {
    consentAnswers(consentReply(true));
    auto *page = loaded(show(new AiConsentPage(true)));
    EXPECT_TRUE(page->done());
    EXPECT_NE(page->findChild<sarn::DesktopHome *>(), nullptr);
    // One request means the load alone; an already decided consent is not saved again.
    EXPECT_EQ(side.requestsTo(kConsentPath).size(), 1u);
}

TEST_F(ConsentTest, FromTheSettingsBothButtonsAreOfferedAndSavingCloses) {
    // A plain widget lies below the page, so that closing the page has somewhere to return to.
    auto *settings = show(new QWidget());
    consentAnswers(consentReply(true));
    // The loaded decision is true and the saved one false, so the final state can only come from
    // the save.
    saveAnswers({{"version", "v3"}, {"accepted", false}}, 200, 100);
    auto *page = new AiConsentPage(false);
    kit::launch(nav->push(page), "consent from settings");
    loaded(page);
    EXPECT_FALSE(page->done()) << "a decided consent is asked again";
    EXPECT_NE(child<QToolButton>("appBarBack"), nullptr);
    EXPECT_TRUE(offered("ConsentAccept"));
    EXPECT_TRUE(offered("ConsentDecline"));
    shot("consent_from_settings");

    click("ConsentDecline");
    EXPECT_TRUE(page->saving());
    EXPECT_FALSE(pressable("ConsentAccept"));
    EXPECT_FALSE(pressable("ConsentDecline"));
    ASSERT_TRUE(waitFor([&] { return nav->top() == settings; }));
    EXPECT_TRUE(sarn::AiConsent::I().decided());
    EXPECT_FALSE(sarn::AiConsent::I().accepted());

    auto *again = new AiConsentPage(false);
    kit::launch(nav->push(again), "again");
    loaded(again);
    // The key goes to the page on top, which has finished loading; nothing is saved on this way
    // out.
    QTest::keyClick(nav->top(), Qt::Key_Escape);
    FakeClock::flush();
    EXPECT_EQ(nav->top(), settings) << "Escape goes back from the settings";
}

TEST_F(ConsentTest, WithoutADisclosedProviderNoDecisionIsOffered) {
    consentAnswers(consentReply(false, kit::Value::array()));
    auto *page = loaded(show(new AiConsentPage(true)));
    // The version arrives and is stored although the provider list is empty, so the buttons must
    // depend on the providers and not on the version.
    EXPECT_EQ(sarn::AiConsent::I().version(), "v3") << "a version alone once offered the buttons";
    EXPECT_EQ(shownText("ConsentError"), "无法读取翻译授权，请重试");
    EXPECT_FALSE(offered("ConsentAccept"));
    EXPECT_FALSE(offered("ConsentDecline"));
    EXPECT_TRUE(offered("ConsentRetry"));
    shot("consent_no_provider");

    // The new reply takes the place of the one with no provider, so the retry meets a different
    // answer on the same page.
    consentAnswers(consentReply(false, {"Model C"}));
    click("ConsentRetry");
    // Checked without running the loop first: the press itself starts the load and clears the old
    // error.
    EXPECT_TRUE(page->loading());
    EXPECT_TRUE(shownText("ConsentError").isEmpty());
    loaded(page);
    EXPECT_TRUE(offered("ConsentAccept"));
    EXPECT_FALSE(offered("ConsentRetry"));
    EXPECT_TRUE(shownText("ConsentNotice").contains("提交给 Model C 进行"));
}

TEST_F(ConsentTest, LoadAndSaveFailuresKeepThePage) {
    consentAnswers(kit::Value::object(), 500);
    auto *page = loaded(show(new AiConsentPage(true)));
    EXPECT_EQ(shownText("ConsentError"), "无法读取翻译授权，请重试");
    EXPECT_TRUE(offered("ConsentRetry"));
    EXPECT_FALSE(offered("ConsentAccept"));

    consentAnswers(consentReply(false));
    click("ConsentRetry");
    loaded(page);
    struct Case {
        const char *why;
        int status;
        kit::Value reply;
    };
    // A save counts when the reply repeats both the version v3 and the decision true. The last
    // three cases answer 200 and still fail, because one or both of these differ or are absent.
    const Case cases[] = {
        {"refused", 500, kit::Value::object()},
        {"another version echoed", 200, {{"version", "v2"}, {"accepted", true}}},
        {"another decision echoed", 200, {{"version", "v3"}, {"accepted", false}}},
        {"nothing echoed", 200, kit::Value::object()},
    };
    std::size_t saves = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        saveAnswers(c.reply, c.status, 50);
        click("ConsentAccept");
        EXPECT_FALSE(pressable("ConsentAccept")) << "nothing can be pressed while saving";
        EXPECT_FALSE(pressable("ConsentDecline"));
        ASSERT_TRUE(waitFor([&] { return !page->saving(); }));
        // Two loads came first, the failed one and the retry, so the cases expect 3, 4, 5 and 6
        // requests in turn.
        EXPECT_EQ(side.requestsTo(kConsentPath).size(), 2 + ++saves) << "each press saves again";
        EXPECT_EQ(shownText("ConsentError"), "授权未保存，请重试");
        EXPECT_FALSE(page->done());
        EXPECT_TRUE(pressable("ConsentAccept"));
        // The retry loaded an undecided consent, and a failed save must not turn it into a decided
        // one.
        EXPECT_FALSE(sarn::AiConsent::I().decided()) << "the stored decision is unchanged";
    }
    shot("consent_save_failed");
}

} // namespace
} // namespace account_test
