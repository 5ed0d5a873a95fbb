// The conversation list of the IM session: change events of the core are applied as they come,
// in the core's order, without reloading the list; reloads never overlap, so an older answer
// never replaces a newer one.
#include "tests/app/session/session_fixture.h"

#include "kit/task.h"

#include <algorithm>
#include <set>

using namespace session_test;
using testing_support::FakeClock;
using testing_support::FakeImCore;
using testing_support::runLoopUntil;
using testing_support::runTask;

namespace {

// Fixture that drives a signed-in session from the core's side: tests fire the registered
// conversation listener by hand and can answer reload requests one at a time.
class ConversationListTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        signIn();
        // Runs the work sign-in left queued, so that it does not shift the counts and the revision
        // a test reads at its start.
        FakeClock::flush();
    }

    // The listener is looked up in the core's global manager on each call and dereferenced, so
    // sign-in must have registered one first; SetUp sees to that.
    const chatcore::OnConversationListener &listener() {
        return *chatcore::ChatCore::iMManager().conversationManager.listener;
    }

    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto &c : svc().conversations)
            out.push_back(c.conversationID);
        return out;
    }

    // The getAllConversationList requests not answered yet, oldest first.
    std::vector<std::int64_t> openReloads() {
        // The request record keeps answered requests too, so a reload counts as open only while
        // its id is missing from answered. An answer given without answerReload has to be added to
        // that set by hand.
        std::vector<std::int64_t> out;
        for (const auto &r : requests())
            if (r.method == "getAllConversationList" && !answered.count(r.id)) out.push_back(r.id);
        return out;
    }

    void answerReload(std::int64_t id, const std::vector<chatcore::ConversationInfo> &list) {
        kit::Value all = kit::Value::array();
        for (const auto &c : list)
            all.push_back(c.toJson());
        // The id is marked before the answer goes in, and the flush afterwards lets the waiting
        // callers continue, so a follow-up reload already shows in openReloads when this returns.
        answered.insert(id);
        fake->invoke(id, 0, asJsonText(all.dump()));
        FakeClock::flush();
    }

    // Ids of requests that no longer wait for an answer. A test that counts open reloads first
    // puts the earlier requests in here.
    std::set<std::int64_t> answered;
};

chatcore::ConversationInfo conv(const std::string &id, std::int64_t time, std::int64_t unread = 0,
                                bool pinned = false) {
    chatcore::ConversationInfo c;
    c.conversationID = id;
    c.conversationType = 1;
    // Only the id si_admin gets the user imAdmin, which makes it the system account's
    // conversation; an id such as "a" gets the user "u-a".
    c.userID = id == "si_admin" ? "imAdmin" : "u-" + id;
    c.showName = id;
    c.unreadCount = unread;
    c.latestMsgSendTime = time;
    c.isPinned = pinned;
    return c;
}

TEST_F(ConversationListTest, ChangeEventsApplyTheirConversationsInTheCoresOrderWithoutAReload) {
    // The unread total starts at 1, all of it from a. Each step below works on the list the step
    // before it left, so moving or dropping one changes what the later ones must expect.
    svc().replaceConversations(
        {conv("p", 100, 0, true), conv("a", 300, 1), conv("b", 200), conv("c", 100)});
    int notified = 0;
    svc().addListener([&] { ++notified; });
    const int reloads = count("getAllConversationList");
    const auto revision = svc().conversationChanges().revision;

    struct Step {
        const char *why;
        bool isNew;
        std::vector<chatcore::ConversationInfo> event;
        std::vector<std::string> want;
        // Positions in the list as it stands after the event, not before it. A conversation the
        // event carries twice appears once.
        std::vector<int> placed;
        // Positions, again after the event, of conversations that were already listed and whose
        // content changed. A new one is placed but not updated, as n at position 3 shows.
        std::vector<int> updated;
        std::int64_t total;
    };
    const std::vector<Step> steps = {
        {"a new message lifts b below the pinned one",
         false,
         {conv("b", 400, 2)},
         {"p", "b", "a", "c"},
         {1},
         {1},
         3},
        {"a new conversation takes its place by time",
         true,
         {conv("n", 250, 1)},
         {"p", "b", "a", "n", "c"},
         {3},
         {},
         4},
        {"pinned: before the older pinned one",
         false,
         {conv("a", 300, 1, true)},
         {"a", "p", "b", "n", "c"},
         {0},
         {0},
         4},
        {"unpinned and read: back among the others by time",
         false,
         {conv("p", 100)},
         {"a", "b", "n", "p", "c"},
         {3},
         {3},
         4},
        {"a tie with c: the changed one first",
         false,
         {conv("b", 100, 5)},
         {"a", "n", "b", "p", "c"},
         {2},
         {2},
         7},
        {"several at once, one of them twice: the later record wins",
         false,
         {conv("c", 600), conv("n", 700), conv("c", 800, 1)},
         {"a", "c", "n", "b", "p"},
         {1, 2},
         {1, 2},
         7},
        {"the same content again: placed where it is, nothing updated",
         false,
         {conv("n", 700)},
         {"a", "c", "n", "b", "p"},
         {2},
         {},
         7},
        // Last: its mark-read reloads the list.
        {"the system account's conversation stays out",
         true,
         {conv("si_admin", 900, 3)},
         {"a", "c", "n", "b", "p"},
         {},
         {},
         7},
    };
    int marks = count("markConversationMessageAsRead");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto &s = steps[i];
        SCOPED_TRACE(s.why);
        if (s.isNew)
            listener().newConversation(s.event);
        else
            listener().conversationChanged(s.event);
        EXPECT_EQ(ids(), s.want);
        const auto &changes = svc().conversationChanges();
        // One event makes one revision and one notification, however many conversations it carries
        // and even when the list stays as it was.
        EXPECT_EQ(changes.revision, revision + i + 1);
        EXPECT_TRUE(changes.removed.empty());
        EXPECT_EQ(changes.placed, s.placed);
        EXPECT_EQ(changes.updated, s.updated);
        EXPECT_EQ(svc().totalUnread(), s.total);
        EXPECT_EQ(notified, int(i) + 1);
    }
    // Position 1 is c, which the sixth event carried with time 600 and again with 800 and one
    // unread message; both values must come from the second record.
    ASSERT_EQ(svc().conversations[1].latestMsgSendTime, 800);
    EXPECT_EQ(svc().conversations[1].unreadCount, 1);
    FakeClock::flush();
    EXPECT_EQ(count("markConversationMessageAsRead"), marks + 1)
        << "the unread system account's conversation is marked read, as in a reload";
    EXPECT_EQ(count("getAllConversationList"), reloads + 1) << "only the mark-read reloads";

    // A reload still replaces the list wholesale, and events follow it.
    answer("getAllConversationList", FakeImCore::sync, 0,
           asJsonText(kit::Value::array({conv("x", 50).toJson(), conv("a", 40).toJson()}).dump()));
    runTask(svc().refreshConversations());
    EXPECT_EQ(ids(), (std::vector<std::string>{"x", "a"}));
    // Moves a from 40 to 60 and so past x at 50. The total is then 2, from a alone: nothing of the
    // 7 from before the reload is left.
    listener().conversationChanged({conv("a", 60, 2)});
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "x"}));
    EXPECT_EQ(svc().totalUnread(), 2);
    EXPECT_EQ(svc().conversationChanges().placed, std::vector<int>{0});
}

// Reloads answered newest first, as a core may: each caller waits for a reload that started
// after its request, and the list is always the latest answer. Overlapping reloads would put
// the older answer in place last.
TEST_F(ConversationListTest, ReloadsNeverOverlapAndEachCallerWaitsForOneStartedAfterIt) {
    // Requests made before this point count as answered, so openReloads sees only those the test
    // starts itself.
    for (const auto &r : requests())
        answered.insert(r.id);
    // Turns off automatic answers: a reload now stays open until the test answers it by its id.
    answer("getAllConversationList", FakeImCore::none, 0, "");
    const auto version = [](int v) {
        return std::vector<chatcore::ConversationInfo>{conv("v" + std::to_string(v), 10)};
    };
    // Held as a future so that the test can ask whether this caller is done without waiting for
    // it.
    kit::SharedFuture<> first(svc().refreshConversations());
    FakeClock::flush();
    ASSERT_EQ(openReloads().size(), 1u);
    kit::SharedFuture<> second(svc().refreshConversations());
    kit::SharedFuture<> third(svc().refreshConversations());
    FakeClock::flush();
    EXPECT_EQ(openReloads().size(), 1u) << "one reload at a time";

    int v = 0;
    // The open ids are copied before the first answer, because an answer may start the next
    // reload, which has to stay open until the next call. With one open reload the reversal
    // changes nothing; if two overlapped, the older would be answered last.
    const auto answerNewestFirst = [&] {
        auto open = openReloads();
        std::reverse(open.begin(), open.end());
        for (const auto id : open)
            answerReload(id, version(++v));
    };
    answerNewestFirst();
    EXPECT_TRUE(first.isCompleted());
    EXPECT_FALSE(second.isCompleted()) << "its request came after that reload had started";
    EXPECT_FALSE(third.isCompleted());
    ASSERT_EQ(openReloads().size(), 1u) << "one more reload serves both";
    EXPECT_EQ(ids(), std::vector<std::string>{"v1"});

    // Asked for while the reload for second and third is under way, so v2 does not satisfy it and
    // it waits for v3.
    kit::SharedFuture<> fourth(svc().refreshConversations());
    answerNewestFirst();
    EXPECT_TRUE(second.isCompleted());
    EXPECT_TRUE(third.isCompleted());
    EXPECT_FALSE(fourth.isCompleted());
    EXPECT_EQ(ids(), std::vector<std::string>{"v2"});

    answerNewestFirst();
    EXPECT_TRUE(fourth.isCompleted());
    EXPECT_EQ(ids(), std::vector<std::string>{"v3"});
    EXPECT_TRUE(openReloads().empty());

    // A failing reload ends its callers too and keeps the list; the next one runs.
    kit::SharedFuture<> failing(svc().refreshConversations());
    kit::SharedFuture<> after(svc().refreshConversations());
    auto open = openReloads();
    ASSERT_EQ(open.size(), 1u);
    answered.insert(open[0]);
    // The error code 1 fails the reload. It does not use up a version number, so the list stays at
    // v3 and the next answer is v4.
    fake->invoke(open[0], 1, R"({"code":1,"msg":"x"})");
    FakeClock::flush();
    EXPECT_TRUE(failing.isCompleted());
    EXPECT_EQ(ids(), std::vector<std::string>{"v3"});
    answerNewestFirst();
    EXPECT_TRUE(after.isCompleted());
    EXPECT_EQ(ids(), std::vector<std::string>{"v4"});
}

} // namespace
