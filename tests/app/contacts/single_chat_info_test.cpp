/*
 * Tests the info page of a one-to-one chat, preceded by a table test of orgPath, which builds the
 * organisation lines shown on that page. The fixture's open() runs the page in a coroutine that
 * stays suspended until the page closes and then records the result in closed and result. The
 * conversation and the directory are scripted separately and arrive separately, so tests wait for
 * loaded() or for orgPaths, depending on what they check. Switch changes, clearing and remarks are
 * then checked through the recorded requests, the widgets and the snack text.
 */
#include "app/contacts/info_parts.h"
#include "app/contacts/single_chat_info_page.h"
#include "testing/plain_text_check.h"
#include "tests/app/contacts/contacts_fixture.h"

#include <QCheckBox>

namespace contacts_test {
namespace {

using sarn::InfoRow;
using sarn::OrgUnit;
using sarn::SingleChatInfoPage;
using session_test::asJsonText;

// orgPath climbs from a unit through its parents and joins the names with the top one first. The
// level limit is also what ends the climb when the parents form a circle.
TEST(OrgPath, ClimbsToTheTopKeepingTwentyLevels) {
    std::map<std::int64_t, OrgUnit> units;
    const auto add = [&](std::int64_t id, std::optional<std::int64_t> parent, QString name) {
        units[id] = OrgUnit{id, parent, name};
    };
    add(1, std::nullopt, "HQ");
    add(2, 1, "Sales");
    add(3, 2, "North");
    add(4, 99, "Orphan"); // its parent is not in the directory
    add(5, 6, "Loop A");  // a cycle ends at the level limit
    add(6, 5, "Loop B");
    // A chain 100 (top) .. 124 (deepest): 25 levels.
    add(100, std::nullopt, "L0");
    for (int i = 1; i < 25; ++i)
        add(100 + i, 100 + i - 1, QString("L%1").arg(i));
    // The 20 names nearest to the unit, L5 to L24. The climb from 124 reaches its limit there, so
    // the top five, L0 to L4, are cut off.
    QStringList deepest;
    for (int i = 5; i < 25; ++i)
        deepest << QString("L%1").arg(i);

    struct Case {
        std::int64_t unit;
        std::optional<QString> path;
    };
    // A missing parent ends the path at the unit's own name, while a unit that is itself unknown
    // has no path at all.
    const Case cases[] = {
        {3, QString("HQ / Sales / North")},
        {1, QString("HQ")},
        {4, QString("Orphan")},
        {42, std::nullopt},
        {124, deepest.join(" / ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sarn::orgPath(c.unit, units), c.path) << c.unit;
    // Units 5 and 6 are each other's parent, so the path repeats the two names until it has 20
    // parts.
    EXPECT_EQ(sarn::orgPath(5, units)->split(" / ").size(), 20);
}

class SingleInfoTest : public ContactsTest {
protected:
    // The base set-up comes first, since show() needs what it prepares. The start page stays below
    // the info page as the place to return to. By default the directory does not contain bob, so a
    // test that wants his organisation card has to script its own.
    void SetUp() override {
        ContactsTest::SetUp();
        start = show(new QWidget());
        start->setObjectName("Start");
        directoryIs(list({user("me", "Ann")}));
    }
    // Opens the page for the user "bob". The conversation ID is passed in and may be absent, which
    // is a case of its own below.
    SingleChatInfoPage *open(bool blocked = false,
                             std::optional<QString> conversationID = QString("si_me_bob"),
                             QString name = QStringLiteral("Bob")) {
        // The lambda captures nothing and gets everything as parameters. Those are kept in the
        // coroutine's frame, while captures would be gone once this statement ends and the
        // coroutine is still waiting.
        kit::launch(
            [](SingleInfoTest *t, bool b, std::optional<QString> cid,
               QString title) -> kit::Task<> {
                auto shown = SingleChatInfoPage::open(t->start, "bob", title, b, cid);
                // Suspended here for as long as the page is open, so closed stays false until
                // then.
                auto r = co_await std::move(shown);
                t->closed = true;
                t->result = r;
            }(this, blocked, std::move(conversationID), std::move(name)),
            "single info");
        FakeClock::flush();
        return page();
    }
    // Null when the top page is of another kind, for example after the info page has closed.
    SingleChatInfoPage *page() const { return qobject_cast<SingleChatInfoPage *>(nav->top()); }
    InfoRow *row(const char *name) const { return child<InfoRow>(name); }
    QCheckBox *box(const char *name) const { return child<QCheckBox>(name); }
    void conversation(const char *json) {
        answer("getOneConversation", FakeImCore::sync, 0, asJsonText(json));
    }
    bool loaded() {
        return waitFor([this] { return page() && page()->loaded; });
    }
    // Arguments of the calls to one method in the order they were made, so [0] is the first call
    // and back() the latest.
    std::vector<kit::Value> args(const std::string &method) {
        std::vector<kit::Value> out;
        for (const auto &r : requests())
            if (r.method == method) out.push_back(kit::Value::parse(r.args));
        return out;
    }
    bool logged(const QString &prefix) {
        for (const auto &l : session_test::logLines())
            if (l.startsWith(prefix)) return true;
        return false;
    }
    // A label that is missing or hidden reads as an empty string, so comparing with "" checks that
    // nothing is shown.
    QString label(const char *name) const {
        auto *l = child<QLabel>(name);
        return l && l->isVisibleTo(&window) ? l->text() : QString();
    }

    QWidget *start = nullptr;
    // Written by the coroutine in open(). A test that opens the page again and waits for closed
    // must reset both first, or it would see the earlier result.
    bool closed = false;
    std::optional<sarn::SingleChatInfoResult> result;
};

TEST_F(SingleInfoTest, ALookupThatNeverAnswersEndsAfterEightSeconds) {
    // Held back past the limit; its late answer changes nothing.
    answer("getOneConversation", FakeImCore::deferred, 0,
           asJsonText(R"({"conversationID":"si_me_bob","unreadCount":0,"isPinned":true})"));
    SingleChatInfoPage *p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(box("SinglePinSwitch")->isEnabled());
    // One millisecond short of the limit the page is still waiting; the next step of 1 brings it
    // to the limit exactly.
    clock.advance(SingleChatInfoPage::kLookupMs - 1);
    FakeClock::flush();
    EXPECT_FALSE(p->loaded);
    EXPECT_FALSE(logged("info: load conversation failed: "));
    clock.advance(1);
    FakeClock::flush();
    EXPECT_TRUE(p->loaded);
    EXPECT_TRUE(logged("info: load conversation failed: TimeoutException"))
        << (session_test::logLines().empty() ? "" : session_test::logLines().back().toStdString());
    // The timeout ends in a usable page: both switches can be used and start in the off position.
    for (const char *name : {"SinglePinSwitch", "SingleMuteSwitch"}) {
        EXPECT_TRUE(box(name)->isEnabled()) << name;
        EXPECT_FALSE(box(name)->isChecked()) << name;
    }
    shot("single_info_lookup_timed_out");
    // One answer was still being held, which shows that the page gave up by the clock and not
    // because of a reply.
    EXPECT_EQ(fake->releaseDeferred(), 1);
    // The condition is never true, so this just lets events run for a while. The late answer says
    // isPinned is true and has to leave pinned at false.
    waitFor([] { return false; }, 100);
    EXPECT_FALSE(p->pinned);
}

// The peer's name, job title and units come from outside: every label of the page shows them as
// typed.
TEST_F(SingleInfoTest, MarkupInTheNameTitleAndUnitsIsShownAsTyped) {
    const QStringList hostile = testing_support::hostileTexts();
    // The strings are kept in locals because user() and unit() below are given pointers to their
    // characters.
    const std::string name = hostile[0].toStdString(), job = hostile[1].toStdString(),
                      unitName = hostile[2].toStdString();
    directoryIs(list({user("me", "Ann"), user("bob", name.c_str(), {1}, job.c_str())}),
                list({unit(1, std::nullopt, unitName.c_str())}));
    conversation(R"({"conversationID":"si_me_bob","unreadCount":0})");
    open(false, QString("si_me_bob"), hostile[0]);
    ASSERT_TRUE(loaded());
    // The organisation lines come from the directory, not from the conversation, so loaded() does
    // not cover them.
    ASSERT_TRUE(waitFor([this] { return !page()->orgPaths.isEmpty(); }));
    shot("single_info_hostile");
    for (const QString &t : hostile) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_GT(testing_support::expectShownAsTyped(page(), {t}), 0) << "not shown at all";
    }
}

TEST_F(SingleInfoTest, SwitchesFollowTheConversationAndMoveOnlyOnSuccess) {
    conversation(
        R"({"conversationID":"si_me_bob","unreadCount":0,"isPinned":true,"recvMsgOpt":1})");
    answer("setConversation", FakeImCore::sync, 0, "null");
    open();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(args("getOneConversation")[0]["sourceID"], "bob");
    EXPECT_TRUE(box("SinglePinSwitch")->isChecked());
    EXPECT_TRUE(box("SingleMuteSwitch")->isChecked()) << "any option but 0 counts as muted";
    shot("single_info");

    QTest::mouseClick(box("SingleMuteSwitch"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([this] { return !page()->muted; }));
    auto sent = args("setConversation");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["conversationID"], "si_me_bob");
    // Unmuting sends 0 and muting again sends 2, although the conversation started with 1: the
    // page does not return to the option it found.
    EXPECT_EQ(sent[0]["req"]["recvMsgOpt"], 0);
    EXPECT_FALSE(box("SingleMuteSwitch")->isChecked());
    QTest::mouseClick(box("SingleMuteSwitch"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([this] { return page()->muted; }));
    EXPECT_EQ(args("setConversation")[1]["req"]["recvMsgOpt"], 2);

    answer("setConversation", FakeImCore::sync, 1, R"({"code":1400,"msg":"no"})");
    QTest::mouseClick(box("SinglePinSwitch"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([this] { return snack() == "操作失败，请稍后再试"; }));
    // The failed call leaves both the page's state and the switch as they were, so the user sees
    // what the core still has.
    EXPECT_TRUE(page()->pinned);
    EXPECT_TRUE(box("SinglePinSwitch")->isChecked()) << "the switch keeps its place";
}

// The scripted conversation carries an ID, but the page was opened without one. The switches stay
// disabled after loading, so the page does not take the ID from the answer.
TEST_F(SingleInfoTest, WithoutAConversationIDNothingActs) {
    conversation(R"({"conversationID":"si_me_bob","unreadCount":0,"isPinned":true})");
    open(false, std::nullopt);
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(box("SinglePinSwitch")->isEnabled());
    EXPECT_FALSE(box("SingleMuteSwitch")->isEnabled());
    // The search screen is a shared hook. The old one is put back before the test ends, because
    // the replacement refers to the local counter.
    auto before = sarn::screens().chatSearch;
    int searches = 0;
    sarn::screens().chatSearch =
        [&](QWidget *, const QString &) -> kit::Task<std::optional<chatcore::Message>> {
        ++searches;
        co_return std::nullopt;
    };
    QTest::mouseClick(row("SingleSearchRow"), Qt::LeftButton);
    FakeClock::flush();
    sarn::screens().chatSearch = before;
    EXPECT_EQ(searches, 0);
    QTest::mouseClick(row("SingleClearRow"), Qt::LeftButton);
    QPushButton *clear = nullptr;
    // The dialog's buttons share one object name, so the button is picked by its text.
    ASSERT_TRUE(waitFor([&] {
        for (auto *b : window.findChildren<QPushButton *>("dialogButton"))
            if (b->text() == "清空") clear = b;
        return clear != nullptr;
    }));
    QTest::mouseClick(clear, Qt::LeftButton);
    // A call that must not happen cannot be waited for; the pause gives a wrong one time to show
    // up.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(count("clearConversationAndDeleteAllMsg"), 0);
    EXPECT_EQ(nav->top(), page()) << "the screen stays";
}

TEST_F(SingleInfoTest, ClosesWithTheActionsForTheConversationScreen) {
    struct Case {
        bool blocked;
        const char *button;
        QString label;
        QString action;
    };
    // Blocking and unblocking both close with the action "block"; only the button's label differs.
    // Whoever receives the result has to know from the earlier state which of the two is meant.
    const Case cases[] = {
        {false, "SingleBlock", "拉黑", "block"},
        {true, "SingleBlock", "取消拉黑", "block"},
        {false, "SingleReport", "举报", "report"},
    };
    conversation(R"({"conversationID":"si_me_bob","unreadCount":0})");
    for (const Case &c : cases) {
        // Reset before every round, as the wait below would otherwise end on the previous round's
        // values.
        closed = false;
        result.reset();
        open(c.blocked);
        auto *b = child<QPushButton>(c.button);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), c.label);
        click(c.button);
        ASSERT_TRUE(waitFor([this] { return closed; }));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->action, c.action);
        EXPECT_FALSE(result->message);
    }
}

TEST_F(SingleInfoTest, ClearingTheHistory) {
    conversation(R"({"conversationID":"si_me_bob","unreadCount":0})");
    answer("clearConversationAndDeleteAllMsg", FakeImCore::sync, 1, R"({"code":1,"msg":"x"})");
    open();
    // Taps the clear row, finds the confirm button, checks the question and confirms. The test is
    // run through it twice, and the visibility check keeps it from picking a button of the first
    // dialog if that still exists.
    const auto confirmClear = [this] {
        QTest::mouseClick(row("SingleClearRow"), Qt::LeftButton);
        QPushButton *clear = nullptr;
        QLabel *text = nullptr;
        EXPECT_TRUE(waitFor([&] {
            for (auto *b : window.findChildren<QPushButton *>("dialogButton"))
                if (b->text() == "清空" && b->isVisible()) clear = b;
            text = window.findChild<QLabel *>("dialogText");
            return clear != nullptr;
        }));
        if (text) {
            EXPECT_EQ(text->text(), "清空与 Bob 的聊天记录？仅清除本机，对方不受影响。");
        }
        if (clear) QTest::mouseClick(clear, Qt::LeftButton);
    };
    // The first round fails in the core: the notice appears and the page stays open, so the same
    // page can be used for the second round, which succeeds and closes it.
    confirmClear();
    EXPECT_TRUE(waitFor([this] { return snack() == "操作失败，请稍后再试"; }));
    EXPECT_FALSE(closed);
    answer("clearConversationAndDeleteAllMsg", FakeImCore::sync, 0, "null");
    confirmClear();
    ASSERT_TRUE(waitFor([this] { return closed; }));
    EXPECT_EQ(result->action, "cleared");
    EXPECT_EQ(args("clearConversationAndDeleteAllMsg").back()["conversationID"], "si_me_bob");
}

TEST_F(SingleInfoTest, OrganisationCardFromTheDirectory) {
    conversation(R"({"conversationID":"si_me_bob","unreadCount":0})");
    // Unit 77 is not in the directory and drops out without leaving a blank line. The rest keep
    // the member's order, 3 before 2, and not the order of the IDs.
    directoryIs(list({user("me", "Ann"), user("bob", "Bob", {3, 77, 2}, "Engineer")}),
                list({unit(1, std::nullopt, "HQ"), unit(2, 1, "Sales"), unit(3, 2, "North")}));
    SingleChatInfoPage *p = open();
    ASSERT_TRUE(waitFor([p] { return !p->orgPaths.isEmpty(); }));
    EXPECT_EQ(p->orgPaths, (QStringList{"HQ / Sales / North", "HQ / Sales"}))
        << "one line per known unit, in order";
    EXPECT_EQ(label("SinglePosition"), "Engineer");
    EXPECT_EQ(label("SingleOrgLabel"), "所属组织");
    shot("single_info_org");

    // Back to the start page, so that the next open() builds a new page with the new directory.
    nav->popUntilFirst();
    FakeClock::flush();
    directoryIs(list({user("me", "Ann")}));
    p = open();
    ASSERT_TRUE(loaded());
    // There is no event for a card that does not appear, so the directory gets some time to arrive
    // before the check.
    waitFor([] { return false; }, 200);
    EXPECT_FALSE(shown("SingleOrg")) << "a user outside the directory has no card";
}

TEST_F(SingleInfoTest, TheRemarkRenamesTheHeader) {
    conversation(R"({"conversationID":"si_me_bob","unreadCount":0})");
    // Both methods are answered, so saving a remark succeeds whichever of them is used.
    side.on("POST", "/v1/remarks", ScriptedReply::json(200, {{"ok", true}}));
    side.on("PUT", "/v1/remarks", ScriptedReply::json(200, {{"ok", true}}));
    open();
    EXPECT_EQ(label("SingleName"), "Bob");
    // The nickname line is empty while there is no remark, since the header already shows the
    // nickname.
    EXPECT_EQ(label("SingleNickname"), "");
    EXPECT_EQ(row("SingleRemarkRow")->valueText(), "未设置");
    EXPECT_EQ(label("SingleId"), "ID: bob");
    // Opens the remark dialog, checks its field, replaces the text and saves. The placeholder is
    // the nickname on both uses, even when a remark is already set.
    const auto setRemark = [this](const QString &text) {
        QTest::mouseClick(row("SingleRemarkRow"), Qt::LeftButton);
        QWidget *d = nullptr;
        ASSERT_TRUE(waitFor([&] { return (d = window.findChild<QWidget *>("textAskDialog")); }));
        auto *field = d->findChild<QLineEdit *>("textDialogField");
        EXPECT_EQ(field->placeholderText(), "Bob");
        EXPECT_EQ(field->maxLength(), 30);
        field->setText(text);
        QTest::mouseClick(d->findChild<QPushButton *>("textDialogSave"), Qt::LeftButton);
        FakeClock::flush();
    };
    // The spaces around the text are trimmed, so the header reads "Bobby" and the nickname moves
    // to its own line.
    setRemark("  Bobby ");
    EXPECT_TRUE(waitFor([this] { return label("SingleName") == "Bobby"; }));
    EXPECT_EQ(label("SingleNickname"), "昵称：Bob");
    EXPECT_EQ(row("SingleRemarkRow")->valueText(), "Bobby");
    shot("single_info_remark");
    // Text made of spaces is empty after trimming and removes the remark, which brings the
    // nickname back into the header.
    setRemark("   ");
    EXPECT_TRUE(waitFor([this] { return label("SingleName") == "Bob"; }));
    EXPECT_EQ(label("SingleNickname"), "");
}

} // namespace
} // namespace contacts_test
