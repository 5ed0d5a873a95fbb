/*
 * Drives the group info page against a fake messaging core: who may do what, the member cells,
 * notice, name, avatar, leaving, reporting, inviting and searching. A test scripts the core's
 * answers by method name, opens the page with open() and clicks its rows. It then checks the
 * arguments of the recorded calls, the texts of the rows and the short message shown to the user.
 * SetUp() scripts a group record without notice or owner, and a test that needs another one must
 * replace it before opening the page. Tests that loop over cases reset the core and the page stack
 * for each one.
 */
#include "app/contacts/group_info_page.h"
#include "app/contacts/info_parts.h"
#include "app/contacts/member_picker_page.h"
#include "testing/fake_file_dialogs.h"
#include "testing/plain_text_check.h"
#include "tests/app/contacts/contacts_fixture.h"

#include <QImage>

#include <QPlainTextEdit>

namespace contacts_test {
namespace {

using sarn::GroupInfoPage;
using sarn::InfoRow;
using session_test::asJsonText;

// The roles used here are 20 for a plain member, 60 for an administrator and 100 for the owner. A
// null nickname is filled in as "N-" and the ID, so a record that lacks the field altogether has
// to be built by hand; an empty string gives an empty nickname.
kit::Value member(const std::string &id, std::int64_t role = 20, const char *nickname = nullptr) {
    kit::Value m = {{"groupID", "g1"}, {"userID", id}, {"roleLevel", role}};
    m["nickname"] = nickname ? kit::Value(nickname) : kit::Value("N-" + id);
    return m;
}
std::string members(const std::vector<kit::Value> &list) {
    return asJsonText(kit::Value(list).dump());
}
// `count` plain members "p0", "p1", … as one full page.
std::vector<kit::Value> crowd(int count) {
    std::vector<kit::Value> out;
    for (int i = 0; i < count; ++i)
        out.push_back(member("p" + std::to_string(i)));
    return out;
}

class GroupInfoTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        start = show(new QWidget());
        start->setObjectName("Start");
        // A default record for the tests that do not care about it; a later groupRecord() call
        // takes its place.
        groupRecord("");
    }
    void groupRecord(const char *notice, const char *owner = "") {
        kit::Value g = {{"groupID", "g1"},
                        {"groupName", "Team"},
                        {"notification", notice},
                        {"ownerUserID", owner}};
        // The answer is a list of groups, hence the array around the single record.
        answer("getGroupsInfo", FakeImCore::sync, 0, asJsonText(kit::Value({g}).dump()));
    }
    // Opens the page and returns once its loads have settled. The launched coroutine stays
    // suspended until the page closes and then stores the outcome in `closed` and `result`.
    // Without a conversation ID the page has no search row.
    GroupInfoPage *open(std::optional<QString> conversationID = QString("sg_g1"),
                        QString title = QStringLiteral("Team")) {
        // The fixture is passed as a parameter because the coroutine outlives the lambda object,
        // and a captured `this` would be lost with it.
        kit::launch(
            [](GroupInfoTest *t, std::optional<QString> cid, QString title) -> kit::Task<> {
                auto shown = GroupInfoPage::open(t->start, "g1", title, cid);
                std::optional<chatcore::Message> m = co_await std::move(shown);
                t->closed = true;
                t->result = m;
            }(this, std::move(conversationID), std::move(title)),
            "group info");
        FakeClock::flush();
        auto *p = page();
        EXPECT_NE(p, nullptr);
        EXPECT_TRUE(waitFor([p] { return !p->loading; }));
        // The record and the own-record lookup land on later turns.
        for (int i = 0; i < 5; ++i)
            FakeClock::flush();
        // The condition cannot become true, so this lets events run for the whole 50 and ignores
        // the false result. Tests below use the same wait to show that something does not happen.
        waitFor([] { return false; }, 50);
        return p;
    }
    GroupInfoPage *page() const { return qobject_cast<GroupInfoPage *>(nav->top()); }
    InfoRow *row(const char *name) const { return child<InfoRow>(name); }
    // The label is found by how its text begins, because the rest of the title is the member count
    // that tests want to read.
    QString barTitle() const {
        for (auto *l : page()->findChildren<QLabel *>())
            if (l->text().startsWith("群聊信息")) return l->text();
        return {};
    }
    QWidget *dialog() const { return window.findChild<QWidget *>("textAskDialog"); }
    void saveDialogText(const QString &text) {
        ASSERT_TRUE(waitFor([this] { return dialog() != nullptr; }));
        // The one-line and the multi-line dialog give their field the same object name, so the
        // widget type tells them apart.
        if (auto *line = dialog()->findChild<QLineEdit *>("textDialogField")) {
            line->setText(text);
        } else {
            auto *area = dialog()->findChild<QPlainTextEdit *>("textDialogField");
            ASSERT_NE(area, nullptr);
            area->setPlainText(text);
        }
        QTest::mouseClick(dialog()->findChild<QPushButton *>("textDialogSave"), Qt::LeftButton);
        FakeClock::flush();
    }
    // Clicks the message dialog's button labelled `label`.
    void dialogButton(const QString &label) {
        // Dialog buttons share one object name, so the label picks the right one, and the
        // visibility check passes over buttons that are not on screen.
        ASSERT_TRUE(waitFor([&] {
            for (auto *b : window.findChildren<QPushButton *>("dialogButton"))
                if (b->text() == label && b->isVisible()) return true;
            return false;
        }));
        for (auto *b : window.findChildren<QPushButton *>("dialogButton"))
            if (b->text() == label && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                // The click can close the dialog and delete its buttons, so the rest of the list
                // must not be touched afterwards.
                break;
            }
        FakeClock::flush();
    }
    // Gives the calls in the order they were made, so index 1 is the second call of that method.
    std::vector<kit::Value> args(const std::string &method) {
        std::vector<kit::Value> out;
        for (const auto &r : requests())
            if (r.method == method) out.push_back(kit::Value::parse(r.args));
        return out;
    }
    bool snackShows(const QString &text) {
        return waitFor([&] { return snack() == text; });
    }

    QWidget *start = nullptr;
    // Set by the coroutine in open() when the page closes. A test that opens the page twice must
    // clear it in between.
    bool closed = false;
    std::optional<chatcore::Message> result;
};

TEST_F(GroupInfoTest, RolesDecideWhatTheUserMayDo) {
    struct Case {
        const char *what;
        std::vector<kit::Value> list;
        bool listFails;
        std::optional<kit::Value> ownRecord; // the answer of the own-record lookup
        QString title;
        bool editor;
        bool owner;
    };
    std::vector<kit::Value> bigWithoutMe = crowd(200);
    // Changing the group goes with the administrator and owner roles, dissolving it with the owner
    // role alone. A user whose role could not be found is treated as a plain member.
    const Case cases[] = {
        {"owner", {member("a", 60), member("me", 100)}, false, {}, "群聊信息(2)", true, true},
        {"administrator",
         {member("me", 60), member("b", 100)},
         false,
         {},
         "群聊信息(2)",
         true,
         false},
        {"plain member", {member("me"), member("b", 100)}, false, {}, "群聊信息(2)", false, false},
        // The first page holds 200 members; the user's own record further down still counts.
        {"owner beyond the first 200", bigWithoutMe, false, kit::Value({member("me", 100)}),
         "群聊信息(200)", true, true},
        {"administrator beyond the first 200", bigWithoutMe, false, kit::Value({member("me", 60)}),
         "群聊信息(200)", true, false},
        {"not found beyond the first 200", bigWithoutMe, false, kit::Value::array(),
         "群聊信息(200)", false, false},
        {"failed load", {}, true, {}, "群聊信息(0)", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, lookups from earlier cases would still be counted, and the last case
        // expects none. The group record has to be scripted again after it.
        resetCore();
        groupRecord("");
        nav->popUntilFirst();
        FakeClock::flush();
        if (c.listFails)
            answer("getGroupMemberList", FakeImCore::sync, 1, R"({"code":1500,"msg":"down"})");
        else
            answer("getGroupMemberList", FakeImCore::sync, 0, members(c.list));
        if (c.ownRecord)
            answer("getGroupMembersInfo", FakeImCore::sync, 0, asJsonText(c.ownRecord->dump()));
        GroupInfoPage *p = open();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(barTitle(), c.title);
        EXPECT_EQ(p->_canRename(), c.editor);
        EXPECT_EQ(p->_iAmOwner(), c.owner);
        EXPECT_EQ(row("GroupNameRow")->tappable(), c.editor);
        EXPECT_EQ(row("GroupFaceRow")->tappable(), c.editor);
        // With no notice there is nothing for a plain member to read, so the row reacts only for
        // those who may write one. A plain member can tap it once a notice exists, as a later test
        // shows.
        EXPECT_EQ(row("GroupNoticeRow")->tappable(), c.editor) << "an empty notice";
        EXPECT_EQ(row("GroupNoticeRow")->valueText(), c.editor ? "未设置" : "");
        EXPECT_EQ(row("GroupLeaveRow")->text(), c.owner ? "解散群聊" : "退出群聊");
        // Reports go to the group's owner, so an owner is not offered one.
        EXPECT_EQ(shown("GroupReport"), !c.owner);
        EXPECT_EQ(shown("GroupInfoError"), c.listFails);
        EXPECT_TRUE(shown("GroupAddMember"));
        // A failed load leads to no lookup either, although the user is missing from its empty
        // list.
        const bool looked = count("getGroupMembersInfo") > 0;
        EXPECT_EQ(looked, c.ownRecord.has_value()) << "looked up only when not on the page";
        if (c.listFails) {
            EXPECT_TRUE(child<QLabel>("GroupInfoError")->text().startsWith("加载成员失败："));
            shot("group_info_failed_load");
        }
        if (c.owner && c.list.size() == 2) shot("group_info_owner");
        if (!c.editor && !c.listFails && c.list.size() == 2) shot("group_info_member");
    }
}

TEST_F(GroupInfoTest, MemberCellsShowNamesAndRoles) {
    // Built without member(), which would fill in a nickname; this one must lack the field.
    kit::Value noNick = {{"groupID", "g1"}, {"userID", "x9"}, {"roleLevel", 20}};
    answer(
        "getGroupMemberList", FakeImCore::sync, 0,
        members({member("me", 100, "Ann"), member("b", 60, "Bob"), noNick, member("e", 20, "")}));
    open();
    std::vector<QString> names, roles;
    for (auto *cell : page()->findChildren<QWidget *>("GroupMemberCell")) {
        if (!cell->isVisibleTo(&window)) continue;
        names.push_back(cell->findChild<QLabel *>("GroupMemberName")->property("full").toString());
        auto *role = cell->findChild<QLabel *>("GroupMemberRole");
        // A plain member's cell has no role label. Adding an empty text for it keeps the two lists
        // in step, so that a role stands at the same index as its name.
        roles.push_back(role ? role->text() : QString());
    }
    EXPECT_EQ(names, (std::vector<QString>{"Ann", "Bob", "x9", ""}))
        << "the user ID stands in only for a missing nickname";
    EXPECT_EQ(roles, (std::vector<QString>{"群主", "管理员", "", ""}));
}

// The group's name, its notice and a member's nickname come from outside and may be markup. The
// name and notice rows cut their value at a fixed width, so the texts here are short enough to be
// shown whole.
TEST_F(GroupInfoTest, NameNoticeAndMembersShowAsTyped) {
    const QStringList texts{QStringLiteral("<b>name</b>"), QStringLiteral("<i>note</i>"),
                            QStringLiteral("<u>n</u>")};
    kit::Value g = {{"groupID", "g1"},
                    {"groupName", texts[0].toStdString()},
                    {"notification", texts[1].toStdString()},
                    {"ownerUserID", ""}};
    answer("getGroupsInfo", FakeImCore::sync, 0, asJsonText(kit::Value({g}).dump()));
    const std::string nick = texts[2].toStdString();
    answer("getGroupMemberList", FakeImCore::sync, 0,
           members({member("me", 100), member("b", 20, nick.c_str())}));
    // The page is handed the markup as its title too, so it does not start out with the plain
    // default name.
    GroupInfoPage *p = open(QString("sg_g1"), texts[0]);
    shot("group_info_hostile");
    for (const QString &t : texts) {
        SCOPED_TRACE(t.toStdString());
        // The helper returns a count, and asking for more than zero keeps a text that appears
        // nowhere from passing.
        EXPECT_GT(testing_support::expectShownAsTyped(p, {t}), 0) << "not shown at all";
    }
}

TEST_F(GroupInfoTest, ClearingTheNoticeSendsABlank) {
    groupRecord("  Line one\nline two  ");
    answer("getGroupMemberList", FakeImCore::sync, 0, members({member("me", 100)}));
    answer("setGroupInfo", FakeImCore::sync, 0, "null");
    GroupInfoPage *p = open();
    // The outer blanks are trimmed but the line break stays in the stored notice. Only the row
    // replaces it with a blank to fit one line.
    EXPECT_EQ(p->notice, "Line one\nline two");
    EXPECT_EQ(row("GroupNoticeRow")->valueText(), "Line one line two") << "one line";
    shot("group_info_notice");
    QTest::mouseClick(row("GroupNoticeRow"), Qt::LeftButton);
    FakeClock::flush();
    ASSERT_TRUE(waitFor([this] { return dialog() != nullptr; }));
    shot("group_info_notice_dialog");
    saveDialogText("   ");
    EXPECT_TRUE(snackShows("群公告已清除"));
    const auto sent = args("setGroupInfo");
    ASSERT_EQ(sent.size(), 1u);
    // Three blanks trim to nothing, yet the request carries a single blank and not an empty text.
    // The page's own copy becomes empty, which is why the row then says that no notice is set.
    EXPECT_EQ(sent[0]["groupInfo"].dump(), R"({"groupID":"g1","notification":" "})");
    EXPECT_EQ(p->notice, "");
    EXPECT_EQ(row("GroupNoticeRow")->valueText(), "未设置");
    shot("group_info_notice_cleared");

    // A new text is sent as it is, trimmed.
    QTest::mouseClick(row("GroupNoticeRow"), Qt::LeftButton);
    saveDialogText("  Fridays  ");
    EXPECT_TRUE(waitFor([this] { return args("setGroupInfo").size() == 2; }));
    EXPECT_EQ(args("setGroupInfo")[1]["groupInfo"]["notification"], "Fridays");
    EXPECT_TRUE(snackShows("群公告已更新"));
    // Saving it unchanged sends nothing.
    QTest::mouseClick(row("GroupNoticeRow"), Qt::LeftButton);
    saveDialogText("Fridays");
    // A request sent late would still arrive within this wait and be counted below.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(args("setGroupInfo").size(), 2u);
}

TEST_F(GroupInfoTest, AMemberReadsTheNoticeWithItsLineBreaks) {
    groupRecord("Line one\nline two");
    answer("getGroupMemberList", FakeImCore::sync, 0, members({member("me")}));
    open();
    // The user is a plain member here; the row can be tapped because the notice is not empty.
    ASSERT_TRUE(row("GroupNoticeRow")->tappable());
    QTest::mouseClick(row("GroupNoticeRow"), Qt::LeftButton);
    FakeClock::flush();
    QWidget *read = nullptr;
    // The wait's condition also stores the dialog it finds, so `read` is set as soon as the wait
    // succeeds.
    ASSERT_TRUE(waitFor([&] { return (read = window.findChild<QWidget *>("textReadDialog")); }));
    auto *body = read->findChild<QTextEdit *>("textDialogText");
    EXPECT_EQ(body->toPlainText(), "Line one\nline two");
    shot("group_info_notice_read");
    QTest::mouseClick(read->findChild<QPushButton *>("textDialogClose"), Qt::LeftButton);
    waitFor([] { return false; }, 50);
    // The reading dialog has a close button and must not send the notice back.
    EXPECT_EQ(count("setGroupInfo"), 0);
}

TEST_F(GroupInfoTest, RenamingSendsOnlyARealChange) {
    answer("getGroupMemberList", FakeImCore::sync, 0, members({member("me", 60)}));
    answer("setGroupInfo", FakeImCore::sync, 0, "null");
    GroupInfoPage *p = open();
    // The same name, the same name with blanks around it and blanks alone all leave nothing to
    // change after trimming.
    for (const QString &same : {QString("Team"), QString("  Team "), QString("   ")}) {
        QTest::mouseClick(row("GroupNameRow"), Qt::LeftButton);
        saveDialogText(same);
    }
    waitFor([] { return false; }, 100);
    EXPECT_EQ(count("setGroupInfo"), 0);
    EXPECT_EQ(snack(), "");

    QTest::mouseClick(row("GroupNameRow"), Qt::LeftButton);
    saveDialogText(" Core team ");
    EXPECT_TRUE(snackShows("群聊名称已修改"));
    // Comparing the whole text shows that the request carries the group ID and the changed field
    // and nothing else, so a rename cannot overwrite the notice or the avatar.
    EXPECT_EQ(args("setGroupInfo")[0]["groupInfo"].dump(),
              R"({"groupID":"g1","groupName":"Core team"})");
    EXPECT_EQ(p->name, "Core team");
    EXPECT_EQ(row("GroupNameRow")->valueText(), "Core team");

    answer("setGroupInfo", FakeImCore::sync, 1, R"({"code":1400,"msg":"no"})");
    QTest::mouseClick(row("GroupNameRow"), Qt::LeftButton);
    saveDialogText("Other");
    EXPECT_TRUE(waitFor([this] { return snack().startsWith("修改失败："); }));
    // A refused change must not reach the page's own copy of the name.
    EXPECT_EQ(p->name, "Core team");
}

TEST_F(GroupInfoTest, ANewAvatarIsUploadedAndSet) {
    // Stands in for the system's file dialog, so it has to exist before the avatar row is clicked.
    testing_support::FakeFileDialogs dialogs;
    answer("getGroupMemberList", FakeImCore::sync, 0, members({member("me", 60)}));
    answer("setGroupInfo", FakeImCore::sync, 0, "null");
    answer("uploadFile", FakeImCore::sync, 0,
           asJsonText(R"({"url":"https://files.example/g.png"})"));
    const QString picture = dir.filePath("face.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture));
    GroupInfoPage *p = open();

    dialogs.scriptOpen({}); // the picker is closed: nothing happens
    QTest::mouseClick(row("GroupFaceRow"), Qt::LeftButton);
    waitFor([] { return false; }, 100);
    EXPECT_EQ(count("uploadFile"), 0);
    EXPECT_FALSE(p->uploading);

    dialogs.scriptOpen({picture});
    QTest::mouseClick(row("GroupFaceRow"), Qt::LeftButton);
    EXPECT_TRUE(snackShows("群头像已更新"));
    EXPECT_EQ(args("setGroupInfo")[0]["groupInfo"].dump(),
              R"({"groupID":"g1","faceURL":"https://files.example/g.png"})");
    EXPECT_EQ(p->face, QString("https://files.example/g.png"));
    EXPECT_FALSE(p->uploading);
    // Both clicks asked for a file; the first request was closed without a choice and led to no
    // upload.
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_FALSE(dialogs.requests[1].multiple);

    // The upload still works and only the setting of the avatar fails, so a new address exists
    // that the page must not take over.
    answer("setGroupInfo", FakeImCore::sync, 1, R"({"code":1400,"msg":"no"})");
    dialogs.scriptOpen({picture});
    QTest::mouseClick(row("GroupFaceRow"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([this] { return snack().startsWith("修改失败："); }));
    EXPECT_EQ(p->face, QString("https://files.example/g.png")) << "the old avatar stays";
    EXPECT_FALSE(p->uploading);
}

TEST_F(GroupInfoTest, LeavingAndDismissing) {
    struct Case {
        const char *what;
        std::int64_t role;
        const char *confirmLabel;
        const char *call;
        bool fails;
    };
    const Case cases[] = {
        {"member leaves", 20, "退出", "quitGroup", false},
        {"owner dismisses", 100, "解散", "dismissGroup", false},
        {"leaving fails", 20, "退出", "quitGroup", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first and the last case both use quitGroup, so the calls must be counted from zero
        // in each round.
        resetCore();
        groupRecord("");
        nav->popUntilFirst();
        FakeClock::flush();
        answer("getGroupMemberList", FakeImCore::sync, 0, members({member("me", c.role)}));
        answer(c.call, FakeImCore::sync, c.fails ? 1 : 0,
               c.fails ? R"({"code":1400,"msg":"no"})" : "null");
        // A conversation screen stands between the start and the info screen.
        kit::launch(nav->push(new QLabel("chat")), "chat");
        open();
        // The list may already have been fetched by now, so the check below is for a further
        // request after leaving.
        const int before = count("getAllConversationList");
        QTest::mouseClick(row("GroupLeaveRow"), Qt::LeftButton);
        dialogButton("取消");
        waitFor([] { return false; }, 50);
        EXPECT_EQ(count(c.call), 0) << "cancel stops";
        // Asking again after a cancel must bring up a fresh question, and confirming it must send
        // the call exactly once.
        QTest::mouseClick(row("GroupLeaveRow"), Qt::LeftButton);
        dialogButton(c.confirmLabel);
        EXPECT_TRUE(waitFor([&] { return count(c.call) == 1; }));
        EXPECT_EQ(args(c.call)[0]["groupID"], "g1");
        if (c.fails) {
            EXPECT_TRUE(waitFor([this] { return snack().startsWith("操作失败："); }));
            EXPECT_NE(page(), nullptr) << "the screen stays";
        } else {
            EXPECT_TRUE(waitFor([this] { return nav->top() == start; }))
                << "the info screen and the conversation beneath it are gone";
            EXPECT_GT(count("getAllConversationList"), before);
        }
    }
}

TEST_F(GroupInfoTest, ReportingGoesToTheOwnerWithTheGroupNamed) {
    // The member with role 100 is the owner, and the report below is addressed to that ID.
    answer("getGroupMemberList", FakeImCore::sync, 0, members({member("me"), member("boss", 100)}));
    side.on("POST", "/v1/report", ScriptedReply::json(200, {{"ok", true}}));
    open();
    click("GroupReport");
    saveDialogText("  spam links ");
    EXPECT_TRUE(snackShows("已提交，我们会尽快处理"));
    const auto sent = side.requestsTo("/v1/report");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["targetUserID"], "boss");
    // The group's name and ID are put before the typed text, which is trimmed, so the reader can
    // tell which group is meant.
    EXPECT_EQ(sent[0].json()["reason"], "【群举报：Team（g1）】spam links");
    // The report concerns the group and not one message, so the field is sent as null.
    EXPECT_TRUE(sent[0].json()["serverMsgID"].is_null());
}

TEST_F(GroupInfoTest, ReportingWithoutAKnownOwnerFailsAtOnce) {
    // Nobody in this list has the owner role, and the record from SetUp() has an empty owner, so
    // both sources fail to name one.
    answer("getGroupMemberList", FakeImCore::sync, 0, members({member("me"), member("b")}));
    open();
    click("GroupReport");
    EXPECT_TRUE(snackShows("提交失败，请稍后再试"));
    EXPECT_EQ(dialog(), nullptr) << "no dialog opens";
    EXPECT_TRUE(side.requestsTo("/v1/report").empty());
    // One request belongs to opening the page; the second is made when the report looks for an
    // owner.
    EXPECT_GE(count("getGroupsInfo"), 2) << "the group record was asked for its owner";
}

TEST_F(GroupInfoTest, InvitingReloadsTheMembers) {
    answer("getGroupMemberList", FakeImCore::sync, 0, members({member("me", 100), member("bob")}));
    answer("inviteUserToGroup", FakeImCore::sync, 0, "null");
    directoryIs(list({user("me", "Ann"), user("bob", "Bob"), user("cy", "Cy")}));
    open();
    click("GroupAddMember");
    FakeClock::flush();
    auto *picker = qobject_cast<sarn::MemberPickerPage *>(nav->top());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitFor([picker] { return !picker->loading(); }));
    EXPECT_EQ(texts(*picker->model()), std::vector<QString>{"Cy"}) << "members are not offered";
    // The longer list is scripted after the picker has opened and before the invitation is sent.
    // Any earlier, "cy" could count as a member already and would not be offered; any later, the
    // reload could still get the old list.
    answer("getGroupMemberList", FakeImCore::sync, 0,
           members({member("me", 100), member("bob"), member("cy")}));
    clickRow("PickerList", 0);
    click("PickerDone");
    // page() is null while the picker is on top, so it is tested before its members are read.
    EXPECT_TRUE(waitFor([this] { return page() && page()->members.size() == 3; }));
    EXPECT_EQ(args("inviteUserToGroup")[0]["userIDList"], kit::Value({"cy"}));
    EXPECT_EQ(barTitle(), "群聊信息(3)");
}

TEST_F(GroupInfoTest, TheSearchHandsItsPickBack) {
    answer("getGroupMemberList", FakeImCore::sync, 0, members({member("me")}));
    open(std::nullopt);
    EXPECT_EQ(row("GroupSearchRow"), nullptr) << "no conversation ID, no search";
    nav->popUntilFirst();
    FakeClock::flush();
    // Closing the first page has set this to true, and the wait for the second page would
    // otherwise pass at once.
    closed = false;

    std::optional<QString> searched;
    // The table of screens outlives this test, so the previous entry is kept and put back.
    // Otherwise later code could call a lambda that refers to local variables that are gone.
    auto before = sarn::screens().chatSearch;
    sarn::screens().chatSearch =
        [&](QWidget *, const QString &cid) -> kit::Task<std::optional<chatcore::Message>> {
        searched = cid;
        chatcore::Message m;
        m.clientMsgID = "hit";
        co_return m;
    };
    open();
    QTest::mouseClick(row("GroupSearchRow"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([this] { return closed; }));
    // Restored before the ASSERT below, which would leave the test early on a failure and skip it.
    sarn::screens().chatSearch = before;
    EXPECT_EQ(searched, QString("sg_g1"));
    ASSERT_TRUE(result);
    // The message picked in the search closes the info page and comes back to whoever opened it,
    // through the coroutine in open().
    EXPECT_EQ(result->clientMsgID, "hit");
}

} // namespace
} // namespace contacts_test
