// Live intake on the conversation screen: arrivals are taken in without reading the whole held
// history again, and must leave the screen as a full rebuild of it would.
#include "app/chat/chat_list.h"
#include "app/chat/rows/message_row.h"
#include "tests/app/chat/reaction_fixture.h"

#include <QScrollBar>

namespace chat_test {
namespace {

class ChatIntakeTest : public ChatPageTest {
protected:
    // Every broken invariant of the list, and every built row that shows another message than
    // the shown list has at its index.
    QStringList problems() const {
        QStringList out = page->list()->checkInvariants();
        const auto [lo, hi] = page->list()->builtRange();
        for (int i = lo; i >= 0 && i <= hi; ++i) {
            auto *item = page->list()->item(i);
            if (!item) continue;
            const std::string id = page->shown()[std::size_t(i)].clientMsgID.value_or("");
            if (item->index() != i || item->property("messageId").toString().toStdString() != id)
                out << QString("row %1 shows %2")
                           .arg(i)
                           .arg(item->property("messageId").toString());
            auto *row = static_cast<sarn::MessageRow *>(item->row());
            if (row->index() != i || !row->message())
                out << QString("message row %1 lost its message").arg(i);
        }
        return out;
    }

    // What the rows on screen draw: per built row, its id and the marks and chips it carries.
    std::vector<std::string> drawn() const {
        std::vector<std::string> out;
        const auto [lo, hi] = page->list()->builtRange();
        for (int i = lo; i >= 0 && i <= hi; ++i) {
            auto *item = page->list()->item(i);
            if (!item) continue;
            std::string s = item->property("messageId").toString().toStdString();
            if (item->findChild<QWidget *>("tickRead")) s += " read";
            if (item->findChild<QWidget *>("tickUnread")) s += " unread";
            if (item->findChild<QWidget *>("reactionChips")) s += " chips";
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(ChatIntakeTest, ArrivalsLeaveTheScreenAsAFullRebuildWould) {
    auto history = run(1, 30);
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(history));
    openPeer();
    ASSERT_EQ(shown().size(), 30u);
    const chatcore::Message ownShown = history.back(); // m30, from u1
    auto ownRead = text("own-read", "u1", "read at once", 50);
    ownRead.isRead = true;
    struct Step {
        const char *what;
        std::vector<chatcore::Message> arrivals; // in one turn of the event loop
        std::vector<std::string> expectFront;    // the newest shown ids afterwards
    };
    const std::vector<Step> steps = {
        {"one from the peer", {text("a1", "u2", "hello", 40)}, {"a1", "m30"}},
        {"a burst in one turn",
         {text("a2", "u2", "one", 41), text("a3", "u1", "two", 42), text("a4", "u2", "three", 43)},
         {"a4", "a3", "a2", "a1"}},
        {"a message already held is dropped", {text("a2", "u2", "again", 44)}, {"a4", "a3"}},
        {"a reaction to a shown message stays hidden and adds chips",
         {reaction("r1", "u2", "👍", ownShown, 45)},
         {"a4", "a3"}},
        {"an own message read at once marks the older own ones read",
         {ownRead},
         {"own-read", "a4"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        for (const auto &m : step.arrivals)
            svc()._onMessage(m);
        settle();
        EXPECT_TRUE(problems().isEmpty()) << problems().join("; ").toStdString();
        const auto now = shown();
        ASSERT_GE(now.size(), step.expectFront.size());
        EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + step.expectFront.size()),
                  step.expectFront);
        const auto rows = drawn();
        const auto index = page->reactions().index().byTarget;
        const auto bar = page->reactions().pending().size();
        // The same state read afresh from everything held.
        page->rows().redraw();
        settle();
        EXPECT_EQ(shown(), now);
        EXPECT_EQ(drawn(), rows);
        EXPECT_EQ(page->reactions().index().byTarget.size(), index.size());
        EXPECT_EQ(page->reactions().pending().size(), bar);
    }
    const auto ids = shown();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "a2"), 1);
    const auto rows = drawn();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "m30 read chips"), rows.end())
        << "the own row did not follow the later arrivals";
}

TEST_F(ChatIntakeTest, ArrivalsAwayFromTheNewestEndKeepTheRowsOnScreenStill) {
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(1, 40)));
    openPeer();
    auto *list = page->list();
    list->jumpTo(list->maxOffset() / 2);
    settle();
    const int row = list->indexAt(QPoint(10, list->viewport()->height() / 2));
    ASSERT_GE(row, 0);
    const std::string id = page->shown()[std::size_t(row)].clientMsgID.value_or("");
    const int top = list->rowRect(row)->top();
    for (int i = 0; i < 5; ++i)
        svc()._onMessage(text("b" + std::to_string(i), "u2", "later", 60 + i));
    settle();
    const int now = list->indexOfId(id);
    ASSERT_EQ(now, row + 5);
    ASSERT_TRUE(list->rowRect(now).has_value());
    EXPECT_EQ(list->rowRect(now)->top(), top);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("; ").toStdString();
    // Back at the newest end, the list sticks to it as more arrive.
    list->jumpTo(0);
    svc()._onMessage(text("b9", "u2", "newest", 70));
    settle();
    EXPECT_TRUE(list->atStart());
    EXPECT_EQ(list->indexAt(QPoint(10, list->viewport()->height() - 2)), 0);
}

// Each arrival asked for its own read marking (with the refresh of the conversation list and the
// badge sync that follow each), so a burst of arrivals ran as many; one more after the marking in
// flight covers them all.
TEST_F(ChatIntakeTest, ABurstOfArrivalsIsMarkedReadOnceMore) {
    openPeer();
    const int atStart = count("markConversationMessageAsRead");
    for (int i = 0; i < 20; ++i)
        svc()._onMessage(text("c" + std::to_string(i), "u2", "burst", 80 + i));
    settle();
    const int marks = count("markConversationMessageAsRead") - atStart;
    EXPECT_GE(marks, 1);
    EXPECT_LE(marks, 2);
    // A later arrival is marked again.
    svc()._onMessage(text("c99", "u2", "after", 120));
    settle();
    EXPECT_EQ(count("markConversationMessageAsRead") - atStart, marks + 1);
}

} // namespace
} // namespace chat_test
