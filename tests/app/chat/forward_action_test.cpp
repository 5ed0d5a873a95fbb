// Forwarding from the conversation screen: the picker's answer turns into sends in time order,
// under the merge title of the conversation, with the outcome in a snack bar.
#include "app/navigation.h"
#include "kit/ui/snack_bar.h"
#include "tests/app/chat/chat_fixture.h"

#include <QPointer>
#include <QTest>

namespace chat_test {
namespace {

// Drives the forward button of an open chat against a faked message core and reads back which
// requests reached it. SetUp scripts the core's answers and puts a scripted picker into the global
// screen hooks; a test fills `picked`, opens a chat with openIn, and forwardTwo ticks two messages
// and presses the button. The tests then compare the recorded createMergerMessage and sendMessage
// arguments, the snack bar text and the multi-select state. `picked` has to be set before the
// press, because the picker hands out whatever it holds at that moment.
const std::string kMsg = asJsonText(R"({"clientMsgID":"made","contentType":107})");

class ForwardActionTest : public ChatPageTest {
protected:
    void SetUp() override {
        ChatPageTest::SetUp();
        // Newest first on screen: m5 above m4 above m3.
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(3, 5)));
        answer("createMergerMessage", FakeImCore::sync, 0, kMsg);
        answer("createTextMessage", FakeImCore::sync, 0, kMsg);
        answer("sendMessage", FakeImCore::sync, 0, kMsg);
        // An empty `picked` plays the user closing the picker without choosing. The expectations
        // inside run on every forward, so each test also checks that the page passes no title or
        // subtitle and allows several targets.
        sarn::screens().forward =
            [this](QWidget *, int count, const std::optional<QString> &title,
                   const std::optional<QString> &subtitle,
                   bool pickOne) -> kit::Task<std::optional<sarn::ForwardResult>> {
            ++asked;
            EXPECT_FALSE(title.has_value());
            EXPECT_FALSE(subtitle.has_value());
            EXPECT_FALSE(pickOne);
            askedCount = count;
            co_return picked;
        };
    }
    void TearDown() override {
        // The hook is global and its lambda holds `this`, so it has to go before the fixture does.
        sarn::screens().forward = nullptr;
        ChatPageTest::TearDown();
    }
    void openIn(const QString &title, std::optional<QString> user, std::optional<QString> group) {
        open(title, user, group);
        host = new kit::SnackBarHost(page.get()); // owned by the screen
    }
    // Gives an empty string both when no bar is up and when the bar has no text label.
    QString snack() const {
        if (!host || !host->current()) return {};
        auto *text = host->current()->findChild<QLabel *>("snackBarText");
        return text ? text->text() : QString();
    }
    // Keeps the order of the calls, which lets a test match the first send with the first target.
    std::vector<kit::Value> requestsOf(const std::string &method) {
        std::vector<kit::Value> out;
        for (const auto &r : requests())
            if (r.method == method) out.push_back(kit::Value::parse(r.args));
        return out;
    }
    // Ticks m3 and m5 and presses the forward button.
    void forwardTwo() {
        // The rows are newest first, so index 0 is m5 and index 2 is m3. Ticking m5 before m3 is
        // the reverse of time order: a forward that followed the ticks would put m5 first and fail
        // the order check.
        page->selection().enter(page->shown()[0]);
        page->selection().toggle(page->shown()[2]);
        settle();
        // The set sorts by id, so this proves which messages are ticked but not in which order.
        ASSERT_EQ(page->selection().selected(), (std::set<std::string>{"m3", "m5"}));
        QTest::mouseClick(button("ChatForwardSelected"), Qt::LeftButton);
        settle();
    }

    int asked = 0;
    int askedCount = 0;
    std::optional<sarn::ForwardResult> picked;
    QPointer<kit::SnackBarHost> host;
};

TEST_F(ForwardActionTest, MergedForwardGoesOldestFirstToEveryTarget) {
    sarn::ForwardResult r;
    r.targets.push_back({QString("u3"), std::nullopt, std::nullopt, "Cy"});
    r.targets.push_back({std::nullopt, QString("g1"), std::nullopt, "Team"});
    r.merge = true;
    picked = r;
    openIn("Bob", QString("u2"), std::nullopt);
    forwardTwo();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(askedCount, 2);
    const auto merges = requestsOf("createMergerMessage");
    // A merged message is created anew for each target, so two targets give two requests, not one
    // that is sent twice.
    ASSERT_EQ(merges.size(), 2u);
    EXPECT_EQ(merges[0]["title"], "Ann和Bob的聊天记录");
    ASSERT_EQ(merges[0]["messageList"].size(), 2u);
    EXPECT_EQ(merges[0]["messageList"][0]["clientMsgID"], "m3");
    EXPECT_EQ(merges[0]["messageList"][1]["clientMsgID"], "m5");
    const auto sends = requestsOf("sendMessage");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0]["userID"], "u3");
    EXPECT_EQ(sends[1]["groupID"], "g1");
    EXPECT_FALSE(page->selection().active()) << "multi-select is left";
    EXPECT_EQ(snack(), "已转发");
}

// Only a closed picker keeps multi-select on; a failed send leaves it just as a successful one
// does. In a group the merge title is a fixed phrase without the group's name, here "Team".
TEST_F(ForwardActionTest, OutcomesOfTheForward) {
    struct Case {
        const char *what;
        bool group;
        bool answer;
        bool fail;
        const char *title;
        const char *snack;
        bool multiAfter;
    };
    const Case cases[] = {
        {"group chat", true, true, false, "群聊的聊天记录", "已转发", false},
        {"sending fails", false, true, true, "Ann和Bob的聊天记录", "转发失败：", false},
        {"picker closed", false, false, false, nullptr, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own request record: the second one expects exactly one merge,
        // although the first has already made one. The answers from SetUp are therefore scripted
        // again below.
        resetCore();
        answer("getConversationIDBySessionType", FakeImCore::sync, 0, R"("si_u1_u2")");
        answer("getBlacklist", FakeImCore::sync, 0, asJsonText("[]"));
        answer("markConversationMessageAsRead", FakeImCore::sync, 0, "null");
        answer("setAppBadge", FakeImCore::sync, 0, "null");
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(3, 5)));
        answer("getAdvancedHistoryMessageListReverse", FakeImCore::sync, 0, pageOf({}));
        answer("createMergerMessage", FakeImCore::sync, 0, kMsg);
        answer("getGroupsInfo", FakeImCore::sync, 0,
               asJsonText(R"([{"groupID":"g9","groupName":"Team","memberCount":3}])"));
        if (c.fail)
            answer("sendMessage", FakeImCore::sync, 1, R"({"code":1004,"msg":"refused"})");
        else
            answer("sendMessage", FakeImCore::sync, 0, kMsg);
        picked.reset();
        if (c.answer) {
            sarn::ForwardResult r;
            r.targets.push_back({QString("u3"), std::nullopt, std::nullopt, "Cy"});
            r.merge = true;
            picked = r;
        }
        if (c.group)
            openIn("Team", std::nullopt, QString("g9"));
        else
            openIn("Bob", QString("u2"), std::nullopt);
        forwardTwo();
        const auto merges = requestsOf("createMergerMessage");
        // A null title marks the case in which nothing may be merged.
        if (c.title) {
            ASSERT_EQ(merges.size(), 1u);
            EXPECT_EQ(merges[0]["title"], c.title);
        } else {
            EXPECT_TRUE(merges.empty());
        }
        // The failure text is compared by its beginning only, as the reason follows the colon. An
        // empty expectation needs its own branch, since every string starts with an empty one.
        if (*c.snack) {
            EXPECT_TRUE(snack().startsWith(QString::fromUtf8(c.snack))) << snack().toStdString();
        } else {
            EXPECT_TRUE(snack().isEmpty()) << snack().toStdString();
        }
        EXPECT_EQ(page->selection().active(), c.multiAfter);
    }
}

} // namespace
} // namespace chat_test
