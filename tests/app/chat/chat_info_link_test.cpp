/*
 * Checks what the conversation screen does with the result its info screen returns, for a peer and
 * for a group. The fixture swaps the two info-screen hooks for coroutines that log their arguments
 * in opened and return what singleResult or groupResult holds at that moment. A test scripts a
 * result, clicks the info button through more(), then looks at the messages, the highlight, the
 * blacklist calls or the report request. A scripted result stays in force until the test sets
 * another, so a repeated click delivers it again.
 */
#include "tests/app/chat/chat_fixture.h"

#include "app/navigation.h"
#include "kit/ui/snack_bar.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace chat_test;

namespace {

// The info screens stand in: each opening is recorded and ends with the scripted result.
class ChatInfoLinkTest : public ChatPageTest {
protected:
    void SetUp() override {
        ChatPageTest::SetUp();
        // The hooks live outside the fixture while their replacements capture this, so the
        // originals are kept here and put back in TearDown.
        singleBefore = sarn::screens().singleChatInfo;
        groupBefore = sarn::screens().groupInfo;
        sarn::screens().singleChatInfo = [this](QWidget *, const QString &userID,
                                                const QString &title, bool blocked,
                                                const std::optional<QString> &cid)
            -> kit::Task<std::optional<sarn::SingleChatInfoResult>> {
            // An unblocked peer is logged as "u2|Bob|free|si_u1_u2"; a "-" in the last place would
            // mean that no conversation ID was passed.
            opened.push_back(userID + "|" + title + "|" + (blocked ? "blocked" : "free") + "|" +
                             cid.value_or("-"));
            // A copy: g++ 12 moves a member named in co_return out of the object.
            std::optional<sarn::SingleChatInfoResult> r = singleResult;
            co_return r;
        };
        sarn::screens().groupInfo =
            [this](
                QWidget *, const QString &groupID, const QString &title,
                const std::optional<QString> &cid) -> kit::Task<std::optional<chatcore::Message>> {
            opened.push_back(groupID + "|" + title + "|" + cid.value_or("-"));
            std::optional<chatcore::Message> r = groupResult;
            co_return r;
        };
    }
    void TearDown() override {
        sarn::screens().singleChatInfo = singleBefore;
        sarn::screens().groupInfo = groupBefore;
        ChatPageTest::TearDown();
    }
    // A failed assertion in here returns from this helper alone, so the test body carries on after
    // it.
    void more() {
        // The app bar's button: "群信息" in a group, "更多" with a peer.
        auto *button = page->findChild<QToolButton *>(page->groupID ? "ChatGroupInfo" : "ChatMore");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    static chatcore::Message hit() {
        chatcore::Message m = text("hit", "u2", "found");
        return m;
    }

    std::vector<QString> opened;
    std::optional<sarn::SingleChatInfoResult> singleResult;
    std::optional<chatcore::Message> groupResult;
    decltype(sarn::screens().singleChatInfo) singleBefore;
    decltype(sarn::screens().groupInfo) groupBefore;
};

TEST_F(ChatInfoLinkTest, OneToOneResultsReachTheConversation) {
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0,
           pageOf({text("a", "u2", "one"), text("b", "u1", "two")}));
    openPeer();
    ASSERT_EQ(held().size(), 2u);

    more();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "u2|Bob|free|si_u1_u2");
    EXPECT_EQ(held().size(), 2u) << "no result changes nothing";

    // The result pairs an optional message to jump to with a word for an action; here the word is
    // empty and the message alone counts.
    singleResult = sarn::SingleChatInfoResult{hit(), QString()};
    more();
    EXPECT_EQ(page->highlightId(), std::optional<std::string>("hit")) << "jumped to the hit";

    singleResult = sarn::SingleChatInfoResult{std::nullopt, "cleared"};
    more();
    EXPECT_TRUE(page->messages().empty());

    answer("addBlacklist", FakeImCore::sync, 0, "null");
    answer("removeBlacklist", FakeImCore::sync, 0, "null");
    singleResult = sarn::SingleChatInfoResult{std::nullopt, "block"};
    more();
    EXPECT_EQ(count("addBlacklist"), 1);
    EXPECT_TRUE(page->blocked());
    // The scripted "block" is still set, so the same result acts as a toggle: the click before
    // blocked u2, and this one, opened as "blocked", lifts it.
    more();
    EXPECT_EQ(opened.back(), "u2|Bob|blocked|si_u1_u2");
    EXPECT_EQ(count("removeBlacklist"), 1);
    EXPECT_FALSE(page->blocked());
}

TEST_F(ChatInfoLinkTest, AReportFromTheInfoScreenAsksForTheReasonHere) {
    side.on("POST", "/v1/report", testing_support::ScriptedReply::json(200, {{"ok", true}}));
    openPeer();
    singleResult = sarn::SingleChatInfoResult{std::nullopt, "report"};
    more();
    QWidget *dialog = nullptr;
    // The lookup repeats while the event loop runs, for up to 3000 ms, and the assignment inside
    // the condition leaves the found widget in dialog.
    ASSERT_TRUE(testing_support::runLoopUntil(
        [&] { return (dialog = page->window()->findChild<QWidget *>("textAskDialog")); }, 3000));
    auto *field = dialog->findChild<QPlainTextEdit *>("textDialogField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "请简述原因（骚扰、诈骗、违法内容等）");
    // The spaces around the word are there to be trimmed: the request must carry "spam".
    field->setPlainText("  spam ");
    QTest::mouseClick(dialog->findChild<QPushButton *>("textDialogSave"), Qt::LeftButton);
    ASSERT_TRUE(testing_support::runLoopUntil(
        [&] { return !side.requestsTo("/v1/report").empty(); }, 3000));
    const auto body = side.requestsTo("/v1/report")[0].json();
    EXPECT_EQ(body["targetUserID"], "u2");
    EXPECT_EQ(body["reason"], "spam");
}

TEST_F(ChatInfoLinkTest, TheGroupScreenReloadsTheMemberCountAndJumps) {
    answer("getGroupsInfo", FakeImCore::sync, 0,
           asJsonText(R"([{"groupID":"g1","groupName":"Team","memberCount":3}])"));
    answer("getConversationIDBySessionType", FakeImCore::sync, 0, R"("sg_g1")");
    open("Team", std::nullopt, QString("g1"));
    // Taken as a base because opening the screen may already load the group: one more load is
    // expected after a return without a result, two after the return with the hit.
    const int loads = count("getGroupsInfo");
    more();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "g1|Team|sg_g1");
    EXPECT_EQ(count("getGroupsInfo"), loads + 1) << "the member count is reloaded on return";
    groupResult = hit();
    more();
    EXPECT_EQ(count("getGroupsInfo"), loads + 2);
    EXPECT_EQ(page->highlightId(), std::optional<std::string>("hit"));
}

} // namespace
