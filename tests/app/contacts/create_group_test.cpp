/*
 * Follows the creation of a group chat from the member picker through the name dialog to the
 * createGroup call and the opening of the new chat. The flow tests start from a plain page, wait
 * until the picker has loaded, tick rows by their shown name and press the done button. The name
 * dialog is then looked up in the window, and the fake core's record of calls shows what was sent.
 * Paths that create nothing must end on the starting page again. A separate table checks how the
 * proposed name is put together.
 */
#include "app/contacts/contact_rows.h"
#include "app/contacts/create_group_page.h"
#include "app/contacts/member_picker_page.h"
#include "kit/ui/dialogs.h"
#include "tests/app/contacts/contacts_fixture.h"

namespace contacts_test {
namespace {

using sarn::MemberPickerPage;
namespace rows = sarn::rows;

class CreateGroupTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        // A blank page beneath the picker gives the flow a widget to start from. Tests compare the
        // top page with it to see that no screen was left behind.
        start = show(new QWidget());
        start->setObjectName("Start");
    }
    // Null when another screen is on top, which is why the waits test picker() before they ask it
    // about loading.
    MemberPickerPage *picker() { return qobject_cast<MemberPickerPage *>(nav->top()); }
    MemberPickerPage *openPicker(std::set<QString> excluded = {}) {
        kit::launch(MemberPickerPage::pick(nav, std::move(excluded), "添加成员"), "picker");
        FakeClock::flush();
        MemberPickerPage *p = picker();
        EXPECT_NE(p, nullptr);
        EXPECT_TRUE(waitFor([p] { return !p->loading(); }));
        return p;
    }
    // Ticks the shown row whose main text is `name`.
    void tick(const QString &name) {
        // The row number comes from the texts shown at this moment, so ticking works after sorting
        // or searching, but a row hidden by the search cannot be ticked. A second call for the
        // same name takes the tick away.
        MemberPickerPage *p = picker();
        const auto shownNames = texts(*p->model());
        const auto it = std::find(shownNames.begin(), shownNames.end(), name);
        ASSERT_NE(it, shownNames.end()) << name.toStdString();
        clickRow("PickerList", int(it - shownNames.begin()));
    }
    // The message of the picker's "没有可选的成员" notice, "" without one.
    QString noneMessage() const {
        // A notice without a message label also gives an empty text, so check that PickerNone is
        // shown before relying on an empty result.
        auto *none = child("PickerNone");
        auto *m = none ? none->findChild<QLabel *>("emptyStateMessage") : nullptr;
        return m ? m->text() : QString();
    }
    // Searched in the whole window, since the dialog is not part of the picker. It is null without
    // a dialog, and tests wait on that both for opening and for closing.
    QLineEdit *nameField() const { return window.findChild<QLineEdit *>("GroupNameField"); }
    std::vector<std::string> createRequests() {
        std::vector<std::string> out;
        for (const auto &r : requests())
            if (r.method == "createGroup") out.push_back(r.args);
        return out;
    }
    // The users are out of order and include the signed-in one, so the picker has to sort them and
    // leave "me" out.
    void abcDirectory() {
        directoryIs(
            list({user("cy", "Cy"), user("me", "Ann"), user("bob", "Bob"), user("al", "al")}));
    }

    QWidget *start = nullptr;
};

TEST(GroupName, ProposalNamesOneselfAndTheFirstPick) {
    const std::map<QString, QString> nick = {{"bob", "Bob"}, {"cy", "Cy"}, {"e", ""}};
    struct Case {
        QString own;
        QString first;
        QString proposed;
    };
    // The separator stands only between two names that are not empty: "Ann" with an empty nickname
    // gives "Ann" and no trailing mark. A missing nickname differs from an empty one, as "zz"
    // falls back to its ID.
    const Case cases[] = {
        {"Ann", "bob", "Ann、Bob"},
        {"", "bob", "Bob"},
        {"Ann", "zz", "Ann、zz"}, // not in the directory: its ID
        {"Ann", "e", "Ann"},      // an empty nickname is left out
        {"", "e", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sarn::proposedGroupName(c.own, c.first, nick), c.proposed)
            << c.own.toStdString() << " " << c.first.toStdString();
}

TEST_F(CreateGroupTest, PickerOffersSortedColleaguesAndCountsTicks) {
    abcDirectory();
    MemberPickerPage *p = openPicker({"cy"});
    QAbstractItemModelTester tester(p->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // By plain code units "Bob" would come before "al", since capitals sort ahead of small
    // letters; comparing lower-cased names puts "al" first.
    EXPECT_EQ(texts(*p->model()), (std::vector<QString>{"al", "Bob"}))
        << "without oneself and the excluded, by lower-cased nickname";
    auto *done = child<QPushButton>("PickerDone");
    EXPECT_EQ(done->text(), "完成");
    EXPECT_FALSE(done->isEnabled());
    shot("picker_empty_ticks");

    tick("Bob");
    tick("al");
    EXPECT_EQ(done->text(), "完成(2)");
    EXPECT_TRUE(done->isEnabled());
    EXPECT_EQ(p->model()->index(1, 0).data(rows::CheckRole).toInt(), 1);
    shot("picker_two_ticked");

    tick("Bob"); // untick and tick again: moves to the end
    tick("Bob");
    // The result follows the order of ticking. Bob and al were ticked in that order; removing Bob
    // leaves al, and ticking Bob again appends it. The order matters because the first pick goes
    // into the proposed group name.
    EXPECT_EQ(p->selected(), (std::vector<QString>{"al", "bob"}));

    type("PickerSearch", "zz");
    EXPECT_TRUE(shown("PickerNone"));
    EXPECT_TRUE(noneMessage().contains("换个关键词试试")) << noneMessage().toStdString();
    EXPECT_EQ(done->text(), "完成(2)") << "hidden rows stay ticked";
    type("PickerSearch", "ME");
    EXPECT_TRUE(shown("PickerNone")) << "oneself is never offered";
    type("PickerSearch", "");
    EXPECT_FALSE(shown("PickerNone"));
    click("PickerDone");
    FakeClock::flush();
    EXPECT_EQ(nav->top(), start);
}

TEST_F(CreateGroupTest, PickerFailureAndRetry) {
    directoryFails();
    MemberPickerPage *p = openPicker();
    EXPECT_TRUE(p->failed());
    EXPECT_TRUE(shown("PickerFailed"));
    EXPECT_FALSE(shown("PickerNone"));
    // The delay keeps the retry in its loading state long enough for the spinner to be checked.
    directoryIs(list({user("me", "Ann")}), kit::Value::array(), 500);
    click("emptyStateAction");
    EXPECT_TRUE(p->loading());
    EXPECT_TRUE(shown("PickerSpinner"));
    ASSERT_TRUE(waitFor([p] { return !p->loading(); }));
    EXPECT_TRUE(shown("PickerNone"));
    EXPECT_EQ(noneMessage(), "") << "no hint to change the search without one";
}

TEST_F(CreateGroupTest, PickingBobThenCyCreatesAnnBobAndOpensIt) {
    abcDirectory();
    // The ID in this reply, g42, is what the opened chat must carry, because the request itself
    // goes out with an empty group ID.
    answer("createGroup", FakeImCore::sync, 0,
           session_test::asJsonText(R"({"groupID":"g42","groupName":"Ann、Bob","groupType":2})"));
    kit::launch(sarn::startCreateGroup(start), "create group");
    FakeClock::flush();
    MemberPickerPage *p = picker();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitFor([p] { return !p->loading(); }));
    EXPECT_EQ(child<QLabel>("appBarTitle")->text(), "发起群聊");
    tick("Bob");
    tick("Cy");
    click("PickerDone");
    ASSERT_TRUE(waitFor([this] { return nameField() != nullptr; }));
    EXPECT_EQ(window.findChild<QLabel *>("GroupNameTitle")->text(), "群聊名称");
    EXPECT_EQ(nameField()->text(), "Ann、Bob");
    shot("group_name_dialog");
    QTest::mouseClick(window.findChild<QPushButton *>("GroupNameCreate"), Qt::LeftButton);

    ASSERT_TRUE(waitFor([this] { return !opened.empty(); }));
    const auto sent = createRequests();
    ASSERT_EQ(sent.size(), 1u);
    const kit::Value args = kit::Value::parse(sent[0]);
    EXPECT_EQ(args["groupInfo"].dump(), R"({"groupID":"","groupName":"Ann、Bob","groupType":2})");
    // The members are the picks' IDs in the order they were ticked, without the signed-in user.
    EXPECT_EQ(args["memberUserIDs"].dump(), R"(["bob","cy"])");
    EXPECT_EQ(args["adminUserIDs"].dump(), "[]");
    EXPECT_FALSE(args["groupInfo"].contains("ownerUserID"));
    EXPECT_FALSE(args.contains("ownerUserID"));
    EXPECT_EQ(opened[0].title, "Ann、Bob");
    EXPECT_EQ(opened[0].groupID, "g42");
    EXPECT_EQ(opened[0].userID, std::nullopt);
    EXPECT_GE(count("getAllConversationList"), 1) << "the list is refreshed before opening";
}

TEST_F(CreateGroupTest, CancelledOrBlankNamesCreateNothing) {
    abcDirectory();
    for (const char *how : {"cancel", "blank"}) {
        SCOPED_TRACE(how);
        kit::launch(sarn::startCreateGroup(start), "create group");
        FakeClock::flush();
        ASSERT_TRUE(waitFor([this] { return picker() && !picker()->loading(); }));
        tick("Bob");
        click("PickerDone");
        ASSERT_TRUE(waitFor([this] { return nameField() != nullptr; }));
        if (std::string(how) == "cancel") {
            QTest::mouseClick(window.findChild<QPushButton *>("GroupNameCancel"), Qt::LeftButton);
        } else {
            // Pressing the create button with nothing but blanks must end like a cancel, with no
            // request sent.
            nameField()->setText("   ");
            QTest::mouseClick(window.findChild<QPushButton *>("GroupNameCreate"), Qt::LeftButton);
        }
        // The old dialog has to be gone before the next round, or nameField() would find it at
        // once and the round would act on the wrong dialog.
        ASSERT_TRUE(waitFor([this] { return nameField() == nullptr; }));
        FakeClock::flush();
    }
    EXPECT_TRUE(createRequests().empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(nav->top(), start);

    // Leaving the picker ends the flow before any question.
    kit::launch(sarn::startCreateGroup(start), "create group");
    FakeClock::flush();
    // Popping the picker ends it without a choice, unlike pressing the done button.
    nav->pop();
    FakeClock::flush();
    EXPECT_EQ(nameField(), nullptr);
}

TEST_F(CreateGroupTest, AFailedDirectoryNamesThePickByIdAndAFailedCreateSaysWhy) {
    abcDirectory();
    answer("createGroup", FakeImCore::sync, 1, R"({"code":1,"msg":"boom"})");
    kit::launch(sarn::startCreateGroup(start), "create group");
    FakeClock::flush();
    ASSERT_TRUE(waitFor([this] { return picker() && !picker()->loading(); }));
    tick("Bob");
    // The failure is scripted after the tick, because the picker needs a good reply to offer Bob
    // at all. The flow then finds no nicknames for its proposal, so the pick appears as the ID
    // "bob" with a small b instead of "Bob".
    directoryFails();
    click("PickerDone");
    ASSERT_TRUE(waitFor([this] { return nameField() != nullptr; }));
    EXPECT_EQ(nameField()->text(), "Ann、bob");
    QTest::mouseClick(window.findChild<QPushButton *>("GroupNameCreate"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return !snack().isEmpty(); }));
    EXPECT_TRUE(snack().startsWith("创建失败：")) << snack().toStdString();
    // Some reason must follow the prefix; its wording is left open here.
    EXPECT_GT(snack().size(), QString("创建失败：").size());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(nav->top(), start);
    shot("group_create_failed");
}

} // namespace
} // namespace contacts_test
