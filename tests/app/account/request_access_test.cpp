/*
 * Tests the form for requesting access: its field rules, the organisation search that runs as the
 * user types, and the sending of the request. A typed text must rest before it is searched, the
 * matches appear as chips, and a picked chip supplies the unitId that the request needs. Some
 * tests let the loopback server answer the search; others pass in a scripted search so that
 * results can arrive late or out of order. The fake clock drives the resting time, so it has to be
 * moved before a search can start.
 */
#include "app/account/request_access_page.h"
#include "tests/app/account/account_fixture.h"

#include <QPlainTextEdit>

#include <map>

namespace account_test {
namespace {

using sarn::OrgChoice;
using sarn::RequestAccessPage;

const QString kOrgsPath = QStringLiteral("/v1/access-request/orgs");
const QString kRequestPath = QStringLiteral("/v1/access-request");

class RequestAccessTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // Every test starts with these two organisations as the search result; the ids 7 and 9 are
        // the ones looked for in the requests.
        orgsAnswer({{{"id", 7}, {"name", "Acme Ltd"}}, {{"id", 9}, {"name", "Acme Foods"}}});
    }
    // The list is put into the reply for failing statuses too, which lets a test prove that such a
    // list is ignored.
    void orgsAnswer(const kit::Value &orgs, int status = 200) {
        side.on("GET", kOrgsPath, ScriptedReply::json(status, {{"orgs", orgs}}));
    }
    // Looks at the top page alone and skips hidden chips, so the result is what the user could
    // press now.
    std::vector<QPushButton *> chips() const {
        std::vector<QPushButton *> out;
        for (auto *b : nav->top()->findChildren<QPushButton *>("OrgChip"))
            if (b->isVisibleTo(&window)) out.push_back(b);
        return out;
    }
    // Gives null when no visible chip has this text; check for it before clicking.
    QPushButton *chip(const QString &name) const {
        for (auto *b : chips())
            if (b->text() == name) return b;
        return nullptr;
    }
    QPushButton *submitButton() const { return child<QPushButton>("RequestSubmit"); }
    // Types the organisation and lets it rest until the loopback search has answered.
    void searchFor(RequestAccessPage *page, const QString &org) {
        // type() sets the whole text anew, while QTest::keyClicks in the tests below adds to what
        // is there.
        type("RequestOrg", org);
        // Moves the clock by exactly the resting time, which starts the search. The reply comes
        // over the loopback, so the loop then has to run until the page has it.
        clock.advance(RequestAccessPage::kSearchDelayMs);
        ASSERT_TRUE(runLoopUntil([&] { return !page->searching(); }));
    }
    // A valid form with "Acme Ltd" (7) picked.
    void fillValid(RequestAccessPage *page) {
        // Blanks and capitals are typed on purpose; the tests of the sent body expect them trimmed
        // and the address in lower case.
        type("RequestName", "  Ann Lee ");
        type("RequestEmail", " Ann@Acme.COM ");
        child<QPlainTextEdit>("RequestNote")->setPlainText(" referred by Bo ");
        searchFor(page, "acme");
        ASSERT_NE(chip("Acme Ltd"), nullptr);
        QTest::mouseClick(chip("Acme Ltd"), Qt::LeftButton);
    }
};

TEST_F(RequestAccessTest, TheSearchWaitsUntilTheTypedTextRestsFor500Ms) {
    auto *page = show(new RequestAccessPage());
    type("RequestOrg", "ac");
    clock.advance(600);
    EXPECT_FALSE(page->searching());
    EXPECT_TRUE(shownText("RequestNoMatch").isEmpty()) << "two characters search nothing";
    // The third character makes the text long enough and starts the wait. The "e" comes 300 ms
    // later and starts it again: at 499 ms after it nothing has been sent, although 799 ms have
    // passed since the "m".
    QTest::keyClicks(child<QLineEdit>("RequestOrg"), "m");
    clock.advance(300);
    QTest::keyClicks(child<QLineEdit>("RequestOrg"), "e");
    // searching() is already true during the wait, before a request exists.
    EXPECT_TRUE(page->searching());
    clock.advance(499);
    FakeClock::flush();
    EXPECT_TRUE(side.requestsTo(kOrgsPath).empty());
    clock.advance(1);
    ASSERT_TRUE(runLoopUntil([&] { return !page->orgs().empty(); }));
    // Time enough for a leftover search for "acm" to show itself; the count of one below rules it
    // out.
    clock.advance(2000);
    FakeClock::flush();
    const auto searches = side.requestsTo(kOrgsPath);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].method, "GET");
    EXPECT_EQ(searches[0].query.queryItemValue("q"), "acme");
    EXPECT_FALSE(searches[0].header("Authorization")) << "no sign-in needed";
    std::vector<QString> names;
    for (auto *b : chips())
        names.push_back(b->text());
    EXPECT_EQ(names, (std::vector<QString>{"Acme Ltd", "Acme Foods"})) << "in reply order";
    EXPECT_FALSE(submitButton()->isEnabled()) << "nothing picked yet";
    // A chip works as a switch: the first tap sets the id, and the second clears it and locks the
    // submit button again.
    QTest::mouseClick(chip("Acme Foods"), Qt::LeftButton);
    EXPECT_EQ(page->unitId(), std::optional<std::int64_t>(9));
    EXPECT_TRUE(chip("Acme Foods")->isChecked());
    type("RequestName", "Ann");
    type("RequestEmail", "ann@acme.com");
    EXPECT_TRUE(submitButton()->isEnabled());
    shot("request_matches");
    QTest::mouseClick(chip("Acme Foods"), Qt::LeftButton);
    EXPECT_FALSE(page->unitId()) << "a second tap deselects";
    EXPECT_FALSE(submitButton()->isEnabled());
}

TEST_F(RequestAccessTest, NameAndAddressRules) {
    struct Case {
        QString name;
        QString email;
        std::optional<QString> broken;
    };
    const QString name = "请填写姓名";
    const QString mail = "请填写正确的邮箱";
    const Case cases[] = {
        {"Ann", "ann@acme.com", std::nullopt},
        {"Ann", "  ANN@ACME.COM ", std::nullopt},
        {"Ann", "a@b.c.d", std::nullopt},
        {"   ", "a@b", name},
        {"", "ann@acme.com", name},
        {"Ann", "a@b", mail},
        {"Ann", "an n@acme.com", mail},
        {"Ann", "ann@ac\u3000me.com", mail},
        {"Ann", "a@b@c.com", mail},
        {"Ann", "@acme.com", mail},
        {"Ann", "ann@.com", mail},
        {"Ann", "ann@acme.", mail},
        {"Ann", "", mail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.name + " / " + c.email).toStdString());
        EXPECT_EQ(RequestAccessPage::validate(c.name, c.email), c.broken);
    }

    auto *page = show(new RequestAccessPage());
    fillValid(page);
    // The submit button stays usable with a blank name and a bad address, so the press is what
    // brings the rules into play. The valid pick from fillValid stays in place and cannot be the
    // cause of the error.
    type("RequestName", "   ");
    type("RequestEmail", "a@b");
    click("RequestSubmit");
    EXPECT_EQ(shownText("RequestError"), name) << "the name is looked at first";
    type("RequestName", "Ann");
    click("RequestSubmit");
    EXPECT_EQ(shownText("RequestError"), mail);
    shot("request_rule_broken");
    FakeClock::flush();
    EXPECT_TRUE(side.requestsTo(kRequestPath).empty());
}

TEST_F(RequestAccessTest, TheSideServersAnswers) {
    struct Case {
        const char *why;
        int status; // 0: the side server is unreachable
        kit::Value reply;
        QString error; // empty: accepted
    };
    // The accepted case has to be last, because it takes the page out of the form. A detail that
    // is no text, here the number 5, is treated like none and gives the general text with the
    // status.
    const Case cases[] = {
        {"rate limited", 429, {{"detail", "slow down"}}, "提交太频繁，请稍后再试"},
        {"refused with a reason",
         409,
         {{"detail", "这个邮箱已经申请过了"}},
         "这个邮箱已经申请过了"},
        {"refused without a reason", 500, {{"detail", 5}}, "提交失败（500）"},
        {"unreachable", 0, nullptr, "网络不通，请稍后再试"},
        {"accepted", 200, kit::Value::object(), ""},
    };
    auto *page = show(new RequestAccessPage());
    // The search in here needs the side server, so the form is filled before the cases change the
    // endpoints. The pick then lasts through all of them.
    fillValid(page);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        side.clearRequests();
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        // The set starts from the built-in addresses, so the chat server is pointed at the
        // loopback again as well.
        e.chatApi = chat.baseUrl();
        e.translatorApi =
            c.status ? side.baseUrl()
                     : QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort());
        sarn::Config::setEndpointsForTest(e);
        if (c.status) side.on("POST", kRequestPath, ScriptedReply::json(c.status, c.reply));

        click("RequestSubmit");
        // Read before the loop runs: the press itself switches the button to its busy state.
        EXPECT_EQ(submitButton()->text(), "提交中…");
        EXPECT_FALSE(submitButton()->isEnabled());
        ASSERT_TRUE(runLoopUntil([&] { return !page->busy(); }));
        if (c.status) {
            const auto sent = side.requestsTo(kRequestPath);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].json().dump(),
                      R"({"name":"Ann Lee","email":"ann@acme.com","org":"acme","lang":"zh",)"
                      R"("note":"referred by Bo","unitId":7})");
        }
        // An accepted request leaves the loop here, since the checks below are for a form that is
        // still open.
        if (c.error.isEmpty()) break;
        EXPECT_EQ(shownText("RequestError"), c.error);
        EXPECT_FALSE(page->sent());
        EXPECT_EQ(child<QLineEdit>("RequestName")->text(), "  Ann Lee ") << "fields are kept";
        EXPECT_EQ(submitButton()->text(), "提交申请");
        EXPECT_TRUE(submitButton()->isEnabled());
        if (c.status == 429) shot("request_refused");
    }
    EXPECT_TRUE(page->sent());
    EXPECT_TRUE(child<QWidget>("RequestSent")->isVisibleTo(&window));
    EXPECT_EQ(shownText("RequestSentTitle"), "申请已提交");
    shot("request_sent");
}

// The organisation search of the page, answered by the test in any order.
struct ScriptedSearch {
    // Open searches by their text. Asking for the same text again puts a new completer in the
    // place of the old one.
    std::map<QString, kit::Completer<std::vector<OrgChoice>>> pending;
    // The texts in the order of asking, with repeats, so a test can prove that a search was not
    // run.
    std::vector<QString> asked;
    RequestAccessPage::OrgSearch fn() {
        // The function keeps a pointer to this object, so the object must live for as long as the
        // page may start a search.
        return [this](QString text) -> kit::Task<std::vector<OrgChoice>> {
            asked.push_back(text);
            pending[text] = kit::Completer<std::vector<OrgChoice>>();
            return pending[text].future();
        };
    }
    void answer(const QString &text, std::vector<OrgChoice> orgs) {
        // at() throws if this text was not asked for, so a search that did not start cannot be
        // answered by mistake. The flush lets the page take in the result before the test looks.
        pending.at(text).complete(std::move(orgs));
        FakeClock::flush();
    }
};

// While the search for a changed text is pending, the earlier pick stays and may be sent: the
// request carries the text now typed with the earlier organisation id.
TEST_F(RequestAccessTest, APickStaysWhileTheNextSearchIsPendingAndGoesWithTheNewText) {
    ScriptedSearch search;
    auto *page = show(new RequestAccessPage(nullptr, search.fn()));
    type("RequestName", "Ann");
    type("RequestEmail", "ann@acme.com");
    type("RequestOrg", "acme");
    clock.advance(500);
    search.answer("acme", {{7, "Acme Ltd"}, {9, "Acme Foods"}});
    QTest::mouseClick(chip("Acme Ltd"), Qt::LeftButton);
    ASSERT_TRUE(submitButton()->isEnabled());

    // The text becomes "acme tools" and the clock is not moved again, so the next search stays in
    // its waiting time for the rest of the test.
    QTest::keyClicks(child<QLineEdit>("RequestOrg"), " tools");
    EXPECT_TRUE(page->searching());
    EXPECT_EQ(page->unitId(), std::optional<std::int64_t>(7));
    EXPECT_TRUE(chip("Acme Ltd")->isChecked());
    EXPECT_TRUE(submitButton()->isEnabled());
    side.on("POST", kRequestPath, ScriptedReply::json(200, kit::Value::object()));
    click("RequestSubmit");
    ASSERT_TRUE(runLoopUntil([&] { return page->sent(); }));
    const auto sent = side.requestsTo(kRequestPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json().value("org", ""), "acme tools");
    EXPECT_EQ(sent[0].json().value("unitId", 0), 7);
    EXPECT_EQ(search.asked, (std::vector<QString>{"acme"})) << "the pending search is not run";
}

TEST_F(RequestAccessTest, TheNextSearchDecidesWhetherAPickStays) {
    ScriptedSearch search;
    auto *page = show(new RequestAccessPage(nullptr, search.fn()));
    type("RequestName", "Ann");
    type("RequestEmail", "ann@acme.com");
    type("RequestOrg", "acme");
    clock.advance(500);
    search.answer("acme", {{7, "Acme Ltd"}, {9, "Acme Foods"}});
    QTest::mouseClick(chip("Acme Ltd"), Qt::LeftButton);
    ASSERT_TRUE(submitButton()->isEnabled());

    // A result for an older text is dropped; the one for the text now typed applies.
    type("RequestOrg", "acme food");
    // Both searches are now open and get answered newest first. If the late answer for "acme food"
    // were applied, one chip would remain instead of two.
    clock.advance(500);
    type("RequestOrg", "acme foods");
    clock.advance(500);
    search.answer("acme foods", {{9, "Acme Foods"}, {11, "Acme Foods Export"}});
    search.answer("acme food", {{7, "Acme Ltd"}});
    EXPECT_EQ(chips().size(), 2u);
    // The pick was 7 and the new matches are 9 and 11, so it is dropped and the button locks.
    EXPECT_FALSE(page->unitId()) << "the pick is not among the new matches";
    EXPECT_FALSE(submitButton()->isEnabled());
    // Called directly because the button is disabled; the page itself must refuse to send without
    // a pick.
    page->submit();
    EXPECT_EQ(shownText("RequestError"), "请填写所属公司/项目名称，并点选匹配到的组织");
    FakeClock::flush();
    EXPECT_TRUE(side.requestsTo(kRequestPath).empty()) << "nothing is sent without a pick";

    // A pick that the next search returns again stays and goes with the new text.
    QTest::mouseClick(chip("Acme Foods"), Qt::LeftButton);
    // The added text makes "acme foods co". Its result holds 9 again, so the pick is kept without
    // another tap.
    QTest::keyClicks(child<QLineEdit>("RequestOrg"), " co");
    clock.advance(500);
    search.answer("acme foods co", {{9, "Acme Foods"}});
    EXPECT_EQ(page->unitId(), std::optional<std::int64_t>(9));
    side.on("POST", kRequestPath, ScriptedReply::json(200, kit::Value::object()));
    click("RequestSubmit");
    ASSERT_TRUE(runLoopUntil([&] { return page->sent(); }));
    const auto sent = side.requestsTo(kRequestPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json().value("org", ""), "acme foods co");
    EXPECT_EQ(sent[0].json().value("unitId", 0), 9);
    // One search for each text that rested, four in all, including the one whose answer was
    // dropped.
    EXPECT_EQ(search.asked,
              (std::vector<QString>{"acme", "acme food", "acme foods", "acme foods co"}));
}

TEST_F(RequestAccessTest, ShortTextsNoMatchesAndFailedSearches) {
    auto *page = show(new RequestAccessPage());
    fillValid(page);
    // Four characters as typed but two once trimmed, which is too short to search. Pick, matches
    // and chips go at once, without moving the clock.
    type("RequestOrg", " ac ");
    EXPECT_FALSE(page->unitId()) << "a short text drops the pick";
    EXPECT_TRUE(page->orgs().empty());
    EXPECT_FALSE(page->searching());
    EXPECT_TRUE(shownText("RequestNoMatch").isEmpty());
    EXPECT_TRUE(chips().empty());
    EXPECT_FALSE(submitButton()->isEnabled());

    struct Case {
        const char *why;
        int status;
        kit::Value orgs;
    };
    // The failed search carries a match in its body, which must not become a chip. The user sees
    // the same text for a failure as for an empty result.
    const Case cases[] = {
        {"no matches", 200, kit::Value::array()},
        {"search failed", 500, kit::Value::array({{{"id", 7}, {"name", "Acme Ltd"}}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        orgsAnswer(c.orgs, c.status);
        // The status is part of the text, so the second case types something new and starts a
        // search of its own.
        searchFor(page, QString("xyz %1").arg(c.status));
        EXPECT_EQ(shownText("RequestNoMatch"), "没有找到相关组织");
        EXPECT_TRUE(chips().empty());
    }
    shot("request_no_match");
}

TEST_F(RequestAccessTest, LimitsBackAndAFreshStart) {
    auto *login = new QWidget();
    login->setObjectName("Below");
    show(login);
    kit::launch(nav->push(new RequestAccessPage()), "request");
    FakeClock::flush();
    shot("request_empty");
    struct Case {
        const char *field;
        int limit;
    };
    // Five characters more than allowed are typed and the excess is cut: 45 become 40 and 85
    // become 80.
    for (const auto &c : {Case{"RequestName", 40}, Case{"RequestOrg", 80}}) {
        SCOPED_TRACE(c.field);
        type(c.field, QString(c.limit + 5, QChar('x')));
        EXPECT_EQ(child<QLineEdit>(c.field)->text().size(), c.limit);
    }
    auto *note = child<QPlainTextEdit>("RequestNote");
    // Typed key by key, so the limit of 300 is tested as a user would meet it and not by setting a
    // whole text.
    QTest::keyClicks(note, QString(305, QChar('n')));
    EXPECT_EQ(note->toPlainText().size(), 300);

    QTest::keyClick(child<QLineEdit>("RequestName"), Qt::Key_Escape);
    FakeClock::flush();
    EXPECT_EQ(nav->top(), login) << "Escape goes back";

    // The first page was left by Escape; a new one must not carry over its texts.
    auto *page = new RequestAccessPage();
    kit::launch(nav->push(page), "request again");
    FakeClock::flush();
    EXPECT_TRUE(child<QLineEdit>("RequestName")->text().isEmpty()) << "a fresh start";
    fillValid(page);
    side.on("POST", kRequestPath, ScriptedReply::json(200, kit::Value::object()));
    click("RequestSubmit");
    ASSERT_TRUE(runLoopUntil([&] { return page->sent(); }));
    // After sending, this button takes the user back, and the request page leaves the stack: the
    // route below is the sole one left.
    click("RequestBackToLogin");
    FakeClock::flush();
    EXPECT_EQ(nav->routes(), std::vector<QWidget *>{login});
}

} // namespace
} // namespace account_test
