// The forward picker: recent conversations as targets, ticking in order, the merge switch, the
// contacts button and pick-one mode with the directory.
#include "app/contacts/member_picker_page.h"
#include "app/tools/forward_page.h"
#include "app/tools/forward_rows.h"
#include "app/tools/tool_parts.h"
#include "testing/plain_text_check.h"
#include "tests/app/tools/tools_fixture.h"

#include <QListView>

#include <optional>

namespace tools_test {
namespace {

using sarn::ForwardModel;
using sarn::ForwardPage;
using sarn::ForwardResult;
using sarn::FwdTarget;

// The pick runs as a task kept in `picked`: open() starts it and brings up the page, the test
// clicks, and result() takes what the task returns. The model tester watches the rows of the page
// opened last.
class ForwardTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        start = show(new QWidget());
    }

    // Opens the picker through the navigation entry, as the callers do.
    ForwardPage *open(int count, bool pickOne, std::optional<QString> title = std::nullopt,
                      std::optional<QString> subtitle = std::nullopt) {
        picked.emplace(sarn::screens().forward(start, count, title, subtitle, pickOne));
        // Lets the started task get as far as showing its page; the lookup below depends on that.
        FakeClock::flush();
        // When another page is on top this records a failure and returns null, so callers assert
        // the pointer before using it.
        auto *page = qobject_cast<ForwardPage *>(nav->top());
        EXPECT_NE(page, nullptr);
        if (page)
            tester.emplace(page->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return page;
    }
    // Null while another page, such as the colleague picker, covers this one.
    ForwardPage *page() const { return qobject_cast<ForwardPage *>(nav->top()); }
    // Moves the task out, so it works once for each open(). The value is empty when the picker was
    // left without sending.
    std::optional<ForwardResult> result() {
        auto r = runTask(std::move(*picked));
        picked.reset();
        return r;
    }

    // The rows as "<key or header>" plus "*" when ticked.
    QStringList rows() const {
        // A header appears as "[通讯录]" and a ticked person as "u:ub*", so one comparison covers
        // order, headers and ticks.
        QStringList out;
        for (const auto &r : page()->model()->rows())
            out << (r.kind == sarn::ForwardRow::Kind::header
                        ? "[" + r.header + "]"
                        : r.target.key() + (r.ticked ? "*" : ""));
        return out;
    }
    // Finds the row by key, since ticking and searching move rows about, and passes over headers.
    // The click is a real one on the viewport, so the view's own hit testing takes part.
    void clickRow(const QString &key) {
        const auto &all = page()->model()->rows();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].kind == sarn::ForwardRow::Kind::target && all[i].target.key() == key) {
                QListView *list = page()->list();
                const QRect r = list->visualRect(page()->model()->index(int(i)));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
                FakeClock::flush();
                // Stops at once, because the click may have rebuilt the rows being looped over.
                return;
            }
        ADD_FAILURE() << "no row " << key.toStdString();
    }
    // Null in pick-one mode, which has no send button.
    QPushButton *sendButton() const { return page()->findChild<QPushButton *>("ForwardSend"); }
    // Clears the field first, or the new text would be added to the old. An empty text types
    // nothing and so just removes the filter. The clock is not moved, since this search filters
    // without a pause.
    void search(const QString &text) {
        auto *field = page()->findChild<QLineEdit *>("ForwardSearch");
        field->clear();
        QTest::keyClicks(field, text);
        FakeClock::flush();
    }

    // A, B and a group, plus a directory colleague.
    void threeChats() {
        // Gives the keys u:ua, u:ub and g:g1, in this order, which the row checks of the tests
        // build on.
        conversations({single("si_u1_ua", "ua", "Alice"), single("si_u1_ub", "ub", "Bob"),
                       group("sg_g1", "g1", "Team Alpha")});
    }

    QWidget *start = nullptr;
    // Empty between a call of result() and the next open().
    std::optional<kit::Task<std::optional<ForwardResult>>> picked;
    std::optional<QAbstractItemModelTester> tester;
};

TEST_F(ForwardTest, RecentTargetsFollowTheConversationList) {
    // u2 is given a remark and u3 a directory entry, to show which source wins for the name and
    // which for the picture.
    remark("u2", "Remarked Two");
    sarn::People::I().feed({{{}, "", "u3", "Three", "https://dir.example/u3.png"}});
    conversations({
        single("si_u1_u2", "u2", "Shown Two", "https://conv.example/u2.png"),
        single("si_u1_u3", "u3", "Shown Three", "https://conv.example/u3.png"),
        single("si_u1_u4", "u4"), group("sg_g1", "g1"), // no show name: named by its id
        group("sg_g2", "g2", "Type Two", 2),            // a group id makes any type a group
        group("x_4", "", "Type Four", 4),               // neither 1 nor 3 and no group id
        single("si_u1_", "", "No User"),                // no user id
    });
    auto *p = open(2, false);
    ASSERT_NE(p, nullptr);
    struct Want {
        const char *key;
        const char *name;
        std::optional<QString> face;
    };
    // A remark beats the conversation's name, but the directory's "Three" does not replace "Shown
    // Three". For pictures the directory comes first and the conversation's is the fallback, as
    // with u2. The last two of the seven conversations name neither a user nor a group, so five
    // targets are left.
    const Want want[] = {
        {"u:u2", "Remarked Two", QString("https://conv.example/u2.png")},
        {"u:u3", "Shown Three", QString("https://dir.example/u3.png")},
        {"u:u4", "u4", std::nullopt},
        {"g:g1", "g1", std::nullopt},
        {"g:g2", "Type Two", std::nullopt},
    };
    const auto recent = p->_recent();
    // Has to hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(recent.size(), std::size(want));
    for (std::size_t i = 0; i < recent.size(); ++i) {
        SCOPED_TRACE(want[i].key);
        EXPECT_EQ(recent[i].key(), want[i].key);
        EXPECT_EQ(recent[i].name, want[i].name);
        EXPECT_EQ(recent[i].faceURL, want[i].face);
        // Comparing the two flags for inequality demands exactly one of them: a target is either a
        // person or a group.
        EXPECT_NE(recent[i].userID.has_value(), recent[i].groupID.has_value());
    }
    EXPECT_EQ(rows(), QStringList({"u:u2", "u:u3", "u:u4", "g:g1", "g:g2"}));
    EXPECT_EQ(p->findChild<QLabel *>("appBarTitle")->text(), "转发给");
}

// Conversation names and the caller's title and subtitle (a merged history's title is made of
// names) are shown as typed.
TEST_F(ForwardTest, MarkupInNamesAndTitlesIsShownAsTyped) {
    // Three texts are used as names and the last check compares those names with the whole list,
    // so this test needs hostileTexts() to give exactly three.
    const QStringList hostile = testing_support::hostileTexts();
    const std::string a = hostile[0].toStdString(), b = hostile[1].toStdString(),
                      c = hostile[2].toStdString();
    conversations({single("si_u1_ua", "ua", a.c_str()), single("si_u1_ub", "ub", b.c_str()),
                   group("sg_g1", "g1", c.c_str())});
    auto *p = open(2, false, hostile[1], hostile[2]);
    ASSERT_NE(p, nullptr);
    clickRow("u:ua");
    shot("forward_hostile");
    // The count must be above zero, so that a title that is not shown at all fails too.
    EXPECT_GT(testing_support::expectShownAsTyped(p, {hostile[1]}), 0) << "the title";
    EXPECT_GT(testing_support::expectShownAsTyped(p, {hostile[2]}), 0) << "the subtitle";
    testing_support::expectShownAsTyped(p);
    QStringList names;
    for (const auto &t : p->_recent())
        names << t.name;
    EXPECT_EQ(names, hostile);
}

TEST_F(ForwardTest, TicksComeBackInTheOrderTheyWereLastTicked) {
    threeChats();
    auto *p = open(2, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sendButton()->text(), "发送");
    EXPECT_FALSE(sendButton()->isEnabled());
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    EXPECT_EQ(page(), p) << "a disabled send button closes nothing";

    // Ticks Alice, ticks Bob, unticks Alice and ticks her again. Unticking gives up her place, so
    // the order of the result is Bob, then Alice.
    clickRow("u:ua");
    clickRow("u:ub");
    clickRow("u:ua");
    EXPECT_EQ(sendButton()->text(), "发送(1)");
    clickRow("u:ua");
    EXPECT_EQ(sendButton()->text(), "发送(2)");
    EXPECT_TRUE(sendButton()->isEnabled());
    // The list itself keeps the order of the chats; only the result follows the ticking.
    EXPECT_EQ(rows(), QStringList({"u:ua*", "u:ub*", "g:g1"}));
    shot("forward_multi");

    QTest::mouseClick(sendButton(), Qt::LeftButton);
    const auto r = result();
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->targets.size(), 2u);
    EXPECT_EQ(r->targets[0].key(), "u:ub");
    EXPECT_EQ(r->targets[0].name, "Bob");
    EXPECT_EQ(r->targets[1].key(), "u:ua");
    // Two messages and an untouched switch, so merging is on.
    EXPECT_TRUE(r->merge);
}

TEST_F(ForwardTest, MergeOnlyForSeveralMessagesWithTheSwitchOn) {
    struct Case {
        int count;
        bool switchOff;
        bool switchShown;
        bool merge;
    };
    const Case cases[] = {
        {1, false, false, false}, // the switch starts on, yet one message never merges
        {3, false, true, true},
        {3, true, true, false},
    };
    threeChats();
    // Each round takes its result before the next one opens a picker, which leaves `picked` free
    // for the new task.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.switchOff ? " off" : " on"));
        auto *p = open(c.count, false);
        ASSERT_NE(p, nullptr);
        auto *merge = p->findChild<QAbstractButton *>("ForwardMerge");
        // With a single message the switch is not created at all, so the lookup gives null and the
        // block below is skipped.
        EXPECT_EQ(merge != nullptr, c.switchShown);
        if (merge) {
            EXPECT_TRUE(merge->isChecked());
            if (c.switchOff) QTest::mouseClick(merge, Qt::LeftButton);
        }
        clickRow("g:g1");
        QTest::mouseClick(sendButton(), Qt::LeftButton);
        const auto r = result();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->merge, c.merge);
        ASSERT_EQ(r->targets.size(), 1u);
        EXPECT_EQ(r->targets[0].groupID, std::optional<QString>("g1"));
        EXPECT_FALSE(r->targets[0].userID.has_value());
    }
}

TEST_F(ForwardTest, GoingBackGivesNothing) {
    threeChats();
    auto *p = open(2, false);
    ASSERT_NE(p, nullptr);
    // Something is ticked first, so the empty result comes from going back and not from an empty
    // selection.
    clickRow("u:ua");
    QTest::keyClick(p, Qt::Key_Escape);
    EXPECT_FALSE(result().has_value());
}

TEST_F(ForwardTest, SearchIsTrimmedAndLowerCased) {
    threeChats();
    auto *p = open(2, false);
    ASSERT_NE(p, nullptr);
    // The spaces around the word and its case must not matter: it finds "Team Alpha".
    search("  TEAM  ");
    EXPECT_EQ(rows(), QStringList({"g:g1"}));
    search("nobody");
    EXPECT_TRUE(rows().isEmpty());
    search("");
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(ForwardTest, ContactsPickedWithoutAChatStayOnTopUntilUnticked) {
    threeChats();
    remark("u9", "Nine by remark");
    // One person with a remark and no chat, one with a chat, and one known by ID alone.
    std::optional<std::vector<QString>> answer = std::vector<QString>{"u9", "ub", "u8"};
    QString askedTitle;
    // Stands in for the colleague picker. It captures `answer` by reference, so emptying that
    // variable later turns the next call into a cancelled pick.
    sarn::screens().pickMembers =
        [&](QWidget *, const std::set<QString> &excluded,
            const QString &title) -> kit::Task<std::optional<std::vector<QString>>> {
        // Alice is already ticked at this point, yet she is not excluded from the picker.
        EXPECT_TRUE(excluded.empty());
        askedTitle = title;
        co_return answer;
    };
    auto *p = open(2, false);
    ASSERT_NE(p, nullptr);
    clickRow("u:ua");
    QTest::mouseClick(p->findChild<QPushButton *>("ForwardContacts"), Qt::LeftButton);
    FakeClock::flush();
    EXPECT_EQ(askedTitle, "通讯录");
    // u9 and u8 have no chat: on top, ticked; Bob is ticked where his chat is, listed once.
    EXPECT_EQ(rows(), QStringList({"u:u9*", "u:u8*", "u:ua*", "u:ub*", "g:g1"}));
    // The selection is in ticking order: ua from the click, then u9, ub and u8 as the picker
    // returned them. That differs from the rows, where those without a chat come first.
    const auto &sel = p->selected();
    ASSERT_EQ(sel.size(), 4u);
    EXPECT_EQ(sel[1].second.name, "Nine by remark");
    EXPECT_FALSE(sel[1].second.faceURL.has_value());
    EXPECT_EQ(sel[2].second.name, "Bob") << "named as in the recent list";
    EXPECT_EQ(sel[3].second.name, "u8") << "no remark: the user ID";
    EXPECT_EQ(sendButton()->text(), "发送(4)");

    search("team");
    EXPECT_EQ(rows(), QStringList({"u:u9*", "u:u8*", "g:g1"})) << "picked people ignore search";
    search("");
    // Without a chat a person is listed only while ticked, so this click removes the row.
    // Unticking Bob would leave his chat in place.
    clickRow("u:u9");
    EXPECT_EQ(rows(), QStringList({"u:u8*", "u:ua*", "u:ub*", "g:g1"}));

    // An empty optional means the picker was left without an answer, which has to keep the earlier
    // ticks.
    answer.reset();
    QTest::mouseClick(p->findChild<QPushButton *>("ForwardContacts"), Qt::LeftButton);
    FakeClock::flush();
    EXPECT_EQ(rows(), QStringList({"u:u8*", "u:ua*", "u:ub*", "g:g1"})) << "cancelled: no change";
}

TEST_F(ForwardTest, ContactsButtonOpensTheColleaguePicker) {
    threeChats();
    auto *p = open(2, false);
    ASSERT_NE(p, nullptr);
    QTest::mouseClick(p->findChild<QPushButton *>("ForwardContacts"), Qt::LeftButton);
    FakeClock::flush();
    auto *members = qobject_cast<sarn::MemberPickerPage *>(nav->top());
    ASSERT_NE(members, nullptr) << "the app's colleague picker";
    EXPECT_EQ(members->findChild<QLabel *>("appBarTitle")->text(), "通讯录");
    // Popping the colleague picker ends it without an answer, and the forward page beneath is on
    // top again.
    nav->pop();
    FakeClock::flush();
    EXPECT_EQ(page(), p);
    EXPECT_TRUE(p->selected().empty()) << "left without a pick";

    // The hook may be empty, and the button has to cope with that instead of calling it.
    sarn::screens().pickMembers = nullptr;
    QTest::mouseClick(p->findChild<QPushButton *>("ForwardContacts"), Qt::LeftButton);
    FakeClock::flush();
    EXPECT_EQ(page(), p) << "no picker installed: nothing happens";
}

TEST_F(ForwardTest, PickOneListsTheDirectoryUnderTheRecentChats) {
    threeChats();
    // The entries are deliberately unsorted and include the user and someone who already has a
    // chat; both must be left out of the directory part.
    directoryIs({{"zed", "zed", ""},
                 {"u1", "Ann", ""}, // the signed-in user
                 {"ub", "Bob", ""}, // has a recent chat
                 {"cy", "Cy", "https://dir.example/cy.png"},
                 {"ops7", "Olga", ""},
                 {"al", "al", ""}});
    remark("al", "Al by remark");
    auto *p = open(1, true, QString("发送到"), QString("2 张图片"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->findChild<QLabel *>("appBarTitle")->text(), "发送到");
    EXPECT_EQ(p->findChild<QLabel *>("ForwardSubtitle")->text(), "2 张图片");
    // A tap on a row is the whole answer in this mode, so the send button, the contacts button and
    // the merge row are not created.
    EXPECT_EQ(p->findChild<QPushButton *>("ForwardSend"), nullptr);
    EXPECT_EQ(p->findChild<QPushButton *>("ForwardContacts"), nullptr);
    EXPECT_EQ(p->findChild<QWidget *>("ForwardMergeRow"), nullptr);
    // The directory arrives after the page has opened; until then just the chats are listed.
    ASSERT_TRUE(waitFor([p] { return !p->members().empty(); }));
    // Sorted by lower-cased nickname, without oneself; Bob is among the recent chats.
    EXPECT_EQ(rows(),
              QStringList({"u:ua", "u:ub", "g:g1", "[通讯录]", "u:al", "u:cy", "u:ops7", "u:zed"}));
    // Row 3 is the header, so the directory starts at row 4. A remark is what is shown there, in
    // place of the nickname.
    EXPECT_EQ(p->model()->rows()[4].target.name, "Al by remark");
    EXPECT_EQ(p->model()->rows()[5].target.faceURL,
              std::optional<QString>("https://dir.example/cy.png"));
    EXPECT_EQ(p->model()->index(3).flags(), Qt::NoItemFlags) << "a header cannot be tapped";
    EXPECT_EQ(p->model()->data(p->model()->index(0), ForwardModel::TickRole).toInt(), -1);
    shot("forward_pick_one");

    // "Al by remark" contains a b as well but is not found: a directory member is matched by
    // nickname and user ID, not by the remark shown.
    search("B");
    EXPECT_EQ(rows(), QStringList({"u:ub"})) << "Bob's chat shows; his directory entry never";
    search("ZE");
    EXPECT_EQ(rows(), QStringList({"u:zed"})) << "no recent match: no header";
    // Both parts have a match this time, so the header is back between them.
    search("c");
    EXPECT_EQ(rows(), QStringList({"u:ua", "[通讯录]", "u:cy"})) << "Alice and Cy";
    search("OPS");
    EXPECT_EQ(rows(), QStringList({"u:ops7"})) << "a member matches by user id too";
    search("");

    // The tap finishes the pick by itself, and the result holds just this target.
    clickRow("u:cy");
    const auto r = result();
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->targets.size(), 1u);
    EXPECT_EQ(r->targets[0].userID, std::optional<QString>("cy"));
    EXPECT_EQ(r->targets[0].name, "Cy");
    EXPECT_FALSE(r->merge);
}

TEST_F(ForwardTest, PickOneWithAFailedDirectoryListsTheChatsOnly) {
    threeChats();
    side.on("GET", "/v1/directory", ScriptedReply::json(500, {}));
    auto *p = open(1, true);
    ASSERT_NE(p, nullptr);
    // Waits for loading to end, because the member list stays empty after a failure and could not
    // be waited on.
    ASSERT_TRUE(waitFor([p] { return !p->loadingDirectory(); }));
    // With no members there is no header either.
    EXPECT_EQ(rows(), QStringList({"u:ua", "u:ub", "g:g1"}));
    EXPECT_EQ(page(), p) << "nothing reported";
}

TEST(ForwardSubtitle, KeepsToTwoLinesCutWithAnEllipsis) {
    const QString longText =
        QString("第一个文件.pdf、第二个文件.docx、第三张图片.png、").repeated(6);
    struct Case {
        QString text;
        int lines;
        bool cut;
    };
    const Case cases[] = {{"2 张图片", 1, false}, {longText, 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        // The second argument is the number of lines allowed.
        sarn::ElidedLabel label(c.text, 2);
        label.resize(240, 80);
        label.show();
        // Lets the show and resize events run, so the text is laid out for the final width before
        // it is read.
        QApplication::processEvents();
        // The shown text carries its own line breaks, so splitting it gives the lines as laid out.
        const QStringList shown = label.shownText().split('\n');
        EXPECT_EQ(shown.size(), c.lines);
        EXPECT_EQ(shown.last().endsWith(QChar(0x2026)), c.cut);
        // Cutting affects just what is displayed; the full text stays available.
        EXPECT_EQ(label.fullText(), c.text);
        // Each line has to fit the width of 240, including the last one with its ellipsis.
        for (const QString &line : shown)
            EXPECT_LE(label.fontMetrics().horizontalAdvance(line), 240);
    }
}

TEST(ForwardResultValue, RoundTripsTargetsAndMerge) {
    // One person with a picture and one group without, so both the filled and the empty form of
    // each optional field pass through the conversion.
    ForwardResult r;
    r.targets.push_back(FwdTarget{QString("u2"), std::nullopt, QString("https://f/x.png"), "Bob"});
    r.targets.push_back(FwdTarget{std::nullopt, QString("g1"), std::nullopt, "Team"});
    r.merge = true;
    const auto back = ForwardPage::fromValue(ForwardPage::toValue(r));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->targets.size(), 2u);
    EXPECT_EQ(back->targets[0].userID, r.targets[0].userID);
    EXPECT_EQ(back->targets[0].faceURL, r.targets[0].faceURL);
    EXPECT_FALSE(back->targets[0].groupID.has_value());
    EXPECT_EQ(back->targets[1].key(), "g:g1");
    EXPECT_EQ(back->targets[1].name, "Team");
    EXPECT_TRUE(back->merge);
    // A null value turns into no result at all, which is distinct from a result without targets.
    EXPECT_FALSE(ForwardPage::fromValue(nullptr).has_value()) << "going back";
}

} // namespace
} // namespace tools_test
