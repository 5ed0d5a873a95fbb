/*
 * Drives the chat search page against a fake IM core and a fake clock. A test first scripts the
 * core's answers, then opens the page, types or changes the tab, waits until loading has ended,
 * and reads back the results, the widgets shown and the requests made. Words typed on the text tab
 * go to searchLocalMessages after a pause, while the media and file tabs walk back through
 * getAdvancedHistoryMessageList page by page. Tapping a hit closes the page and finishes the task
 * begun by open(), which leaves the message in the fixture for the test to check.
 */
#include "app/tools/chat_search_page.h"
#include "app/tools/search_rows.h"
#include "testing/plain_text_check.h"
#include "tests/app/contacts/contacts_fixture.h"

#include <QListView>
#include <QTabBar>

namespace contacts_test {
namespace {

using sarn::ChatSearchPage;
using sarn::SearchResultsModel;
using session_test::asJsonText;

constexpr char kConversation[] = "si_me_bob";
// Base send time. Tests add small offsets to it, so the expected newest-first order can be read
// off the offsets alone.
constexpr std::int64_t kT0 = 1'765'000'000'000LL;

// A message record as the IM core gives it.
kit::Value record(const std::string &id, std::int64_t type, std::int64_t sendTime,
                  const char *from = "bob") {
    // Only types 101 and 102 get their element below. A record of another type, such as the 105
    // used for files, stays bare, which one test uses as a file without a name.
    kit::Value m = {{"clientMsgID", id},   {"sendID", from},       {"recvID", "me"},
                    {"contentType", type}, {"sendTime", sendTime}, {"senderNickname", "Bob"}};
    if (type == 101) m["textElem"] = {{"content", "text " + id}};
    if (type == 102)
        m["pictureElem"] = {{"sourcePath", "/tmp/none.png"},
                            {"sourcePicture", {{"url", "https://files.example/" + id}}}};
    return m;
}
// Adds the fileElem that record() leaves out for type 105.
kit::Value file(const std::string &id, const char *name, std::int64_t sendTime) {
    kit::Value m = record(id, 105, sendTime);
    m["fileElem"] = {{"fileName", name}};
    return m;
}
// Replaces the "text <id>" body set by record(), so that the test decides which words the message
// holds.
kit::Value text(const std::string &id, const char *content, std::int64_t sendTime) {
    kit::Value m = record(id, 101, sendTime);
    m["textElem"] = {{"content", content}};
    return m;
}

// With isEnd true the scan stops after this page; with false it asks for an older one until it
// reaches its own limit.
std::string historyPage(const std::vector<kit::Value> &messages, bool isEnd) {
    kit::Value page = {{"messageList", messages}, {"isEnd", isEnd}};
    return asJsonText(page.dump());
}

class ChatSearchTest : public ContactsTest {
protected:
    // The start page is what the search is opened from, and it must be on top again once a hit has
    // been picked.
    void SetUp() override {
        ContactsTest::SetUp();
        start = show(new QWidget());
        start->setObjectName("Start");
    }

    // Opens the search; its result lands in `picked`.
    ChatSearchPage *open() {
        // The coroutine takes its state as parameters instead of captures. Parameters are copied
        // into the coroutine frame, whereas captures belong to the lambda object, which is gone at
        // the end of this statement while the task is still waiting.
        kit::launch(
            [](ChatSearchTest *t, QWidget *from) -> kit::Task<> {
                auto searching = ChatSearchPage::open(from, kConversation);
                std::optional<chatcore::Message> m = co_await std::move(searching);
                // Kept apart from picked, which may be empty even when the task has finished.
                // Waiting on this flag therefore ends with or without a pick.
                t->closed = true;
                t->picked = m;
            }(this, start),
            "search");
        FakeClock::flush();
        return page();
    }
    // Null as soon as another page is on top, for example after a pick. Helpers that use the
    // result unchecked need the search page to be open.
    ChatSearchPage *page() const { return qobject_cast<ChatSearchPage *>(nav->top()); }

    // Advancing by exactly the pause is enough to make the search due; the flush then runs what
    // the timer started.
    void typeAndPause(const QString &text) {
        type("ChatSearchField", text);
        clock.advance(ChatSearchPage::kInputPauseMs);
        FakeClock::flush();
    }
    // No clock step is needed here: a tab change starts its search at once, unlike typing.
    void tab(int index) {
        child<QTabBar>("ChatSearchTabs")->setCurrentIndex(index);
        FakeClock::flush();
    }
    // Polls, because held answers arrive from other threads and one flush could come too early. A
    // page that is no longer on top counts as not settled.
    bool settled() {
        return waitFor([this] { return page() && !page()->loading(); });
    }
    // Keeps the order of the page. A message without an ID becomes "?", so it fails the comparison
    // instead of going unnoticed.
    std::vector<std::string> resultIDs() const {
        std::vector<std::string> out;
        for (const auto &m : page()->results())
            out.push_back(m.clientMsgID.value_or("?"));
        return out;
    }
    // Empty when the placeholder is missing or hidden. isVisibleTo() asks whether the widget would
    // be visible if the window were, so the answer does not depend on the window being on screen.
    QString emptyTitle() const {
        auto *holder = child("ChatSearchEmpty");
        if (!holder || !holder->isVisibleTo(&window)) return {};
        auto *t = holder->findChild<QLabel *>("emptyStateTitle");
        return t ? t->text() : QString();
    }
    std::vector<kit::Value> requestArgs(const std::string &method) {
        std::vector<kit::Value> out;
        for (const auto &r : requests())
            if (r.method == method) out.push_back(kit::Value::parse(r.args));
        return out;
    }
    // Queues one answer per page, in order; the history never answers more than these.
    void queueHistory(const std::vector<std::string> &pages) {
        for (const auto &p : pages)
            fake->script("getAdvancedHistoryMessageList", FakeImCore::sync, 0, p);
    }

    QWidget *start = nullptr;
    bool closed = false;
    std::optional<chatcore::Message> picked;
};

// White space counts as blank: after three spaces and a full pause the prompt is still there and
// neither kind of request has been made.
TEST_F(ChatSearchTest, ABlankFieldPromptsAndAsksTheCoreNothing) {
    ChatSearchPage *p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(settled());
    EXPECT_EQ(emptyTitle(), "输入关键词查找聊天记录");
    // A widget has keyboard focus only in the active window, and a test run may not get its window
    // activated. The focus check counts only when it was.
    EXPECT_TRUE(child<QLineEdit>("ChatSearchField")->hasFocus() || !window.isActiveWindow());
    shot("chat_search_prompt");
    typeAndPause("   ");
    EXPECT_TRUE(settled());
    EXPECT_EQ(emptyTitle(), "输入关键词查找聊天记录");
    EXPECT_EQ(count("searchLocalMessages"), 0);
    EXPECT_EQ(count("getAdvancedHistoryMessageList"), 0);
}

TEST_F(ChatSearchTest, TextSearchSendsTheWordsAfterAPauseAndATapPicksTheHit) {
    // Three hits in two groups, out of time order, and a third group without a messageList that
    // must add nothing. The offsets 5, 2 and 0 give the order new, mid, old across the groups.
    kit::Value result = {
        {"totalCount", 3},
        {"searchResultItems",
         {{{"conversationID", kConversation},
           {"messageList", {text("old", "hello there", kT0), text("new", "Hello World", kT0 + 5)}}},
          {{"conversationID", kConversation}, {"messageList", {text("mid", "say hello", kT0 + 2)}}},
          {{"conversationID", kConversation}}}}};
    answer("searchLocalMessages", FakeImCore::sync, 0, asJsonText(result.dump()));
    open();
    ASSERT_TRUE(settled());
    type("ChatSearchField", "Hello  WORLD ");
    // One step short of the pause must send nothing; the single step that follows completes it.
    // Together they pin the delay to exactly kInputPauseMs.
    clock.advance(ChatSearchPage::kInputPauseMs - 1);
    FakeClock::flush();
    EXPECT_EQ(count("searchLocalMessages"), 0) << "no search while typing goes on";
    clock.advance(1);
    FakeClock::flush();
    ASSERT_TRUE(settled());
    const auto asked = requestArgs("searchLocalMessages");
    ASSERT_EQ(asked.size(), 1u);
    const kit::Value &filter = asked[0]["filter"];
    EXPECT_EQ(filter["conversationID"], kConversation);
    // The doubled and the trailing space give no empty word, and the case is folded before the
    // words are sent.
    EXPECT_EQ(filter["keywordList"], kit::Value({"hello", "world"}));
    EXPECT_EQ(filter["messageTypeList"], kit::Value({101, 114}));
    EXPECT_EQ(filter["keywordListMatchType"], 1);
    EXPECT_EQ(filter["pageIndex"], 1);
    EXPECT_EQ(filter["count"], 200);
    EXPECT_EQ(resultIDs(), (std::vector<std::string>{"new", "mid", "old"})) << "newest first";
    EXPECT_TRUE(shown("ChatSearchList"));
    EXPECT_FALSE(shown("ChatSearchFooter"));
    auto *model = page()->model();
    // Fatal aborts the run if the model breaks the rules of Qt's item models, both in its present
    // state and on later changes.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model->index(0).data(SearchResultsModel::SenderRole).toString(), "Bob");
    EXPECT_EQ(model->index(0).data(SearchResultsModel::BodyRole).toString(), "Hello World");
    shot("chat_search_texts");

    // Row 1 is "mid" as sorted, but in the order of the answer it would be "new". The pick thus
    // shows that a tap is resolved against the sorted rows.
    clickRow("ChatSearchList", 1);
    EXPECT_TRUE(waitFor([this] { return closed; }));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->clientMsgID, "mid");
    EXPECT_EQ(nav->top(), start);
}

// Senders' nicknames and their texts are drawn as typed; no label of the page takes them as
// markup.
TEST_F(ChatSearchTest, MarkupInSendersAndTextsIsShownAsTyped) {
    const QStringList hostile = testing_support::hostileTexts();
    kit::Value found = kit::Value::array();
    for (qsizetype i = 0; i < hostile.size(); ++i) {
        const std::string t = hostile[i].toStdString();
        kit::Value m = text("h" + std::to_string(i), t.c_str(), kT0 + i);
        // Sender and body are made equal so that each row can be checked against itself, whatever
        // its position.
        m["senderNickname"] = t;
        found.push_back(m);
    }
    kit::Value result = {
        {"totalCount", hostile.size()},
        {"searchResultItems", {{{"conversationID", kConversation}, {"messageList", found}}}}};
    answer("searchLocalMessages", FakeImCore::sync, 0, asJsonText(result.dump()));
    open();
    ASSERT_TRUE(settled());
    // Any word will do to start the search; the scripted answer does not depend on it.
    typeAndPause("x");
    ASSERT_TRUE(settled());
    ASSERT_EQ(page()->model()->rowCount(), int(hostile.size()));
    shot("chat_search_hostile");
    testing_support::expectShownAsTyped(page());
    // The newest comes first, so row 0 holds the last of the texts. The loop asks whether a row's
    // text is one of them instead of comparing by index.
    for (int row = 0; row < page()->model()->rowCount(); ++row) {
        const QModelIndex at = page()->model()->index(row);
        const QString shownText = at.data(SearchResultsModel::BodyRole).toString();
        EXPECT_TRUE(hostile.contains(shownText)) << shownText.toStdString();
        EXPECT_EQ(at.data(SearchResultsModel::SenderRole).toString(), shownText);
    }
}

TEST_F(ChatSearchTest, OnlyTheLatestSearchIsEverShown) {
    // The group has neither a conversationID nor a totalCount, and its hit is still shown, so the
    // page can do without both.
    const auto hits = [](const char *id) {
        kit::Value r = {{"searchResultItems", {{{"messageList", {text(id, "abc", kT0)}}}}}};
        return asJsonText(r.dump());
    };
    // Both answers are held until released, then arrive from threads in no fixed order.
    fake->script("searchLocalMessages", FakeImCore::deferred, 0, hits("for-ab"));
    // Scripted answers are handed out in order: the first goes to the search for "ab", this one to
    // the search for "abc".
    fake->script("searchLocalMessages", FakeImCore::deferred, 0, hits("for-abc"));
    ChatSearchPage *p = open();
    std::vector<std::vector<std::string>> seen;
    // Watches each reset, since a look at the final rows would miss an overtaken hit that was
    // shown briefly. Resets that merely clear the list are left out.
    QObject::connect(p->model(), &QAbstractItemModel::modelReset, p, [&] {
        std::vector<std::string> ids;
        for (const auto &m : p->model()->results())
            ids.push_back(m.clientMsgID.value_or("?"));
        if (!ids.empty()) seen.push_back(ids);
    });
    typeAndPause("ab");
    // The new text is typed while the request for "ab" is still held, so two searches are open at
    // once.
    type("ChatSearchField", "abc");
    clock.advance(ChatSearchPage::kInputPauseMs);
    FakeClock::flush();
    EXPECT_EQ(count("searchLocalMessages"), 2);
    EXPECT_TRUE(p->loading());
    EXPECT_EQ(fake->releaseDeferred(), 2);
    ASSERT_TRUE(settled());
    EXPECT_EQ(resultIDs(), std::vector<std::string>{"for-abc"});
    // Exactly one filled reset is allowed. Had the answer for "ab" been applied at any moment, its
    // ID would be in this list.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"for-abc"}}));
}

// Pages of 100 history messages, oldest first within a page and the newest page first; every
// tenth message is a picture.
std::vector<std::string> history(int total, bool endFlag = true) {
    std::vector<std::string> pages;
    // For a total of 250, top takes the values 250, 150 and 50, giving m150 to m249, then m50 to
    // m149, then the short page m0 to m49.
    for (int top = total; top > 0; top -= 100) {
        std::vector<kit::Value> list;
        for (int n = std::max(0, top - 100); n < top; ++n)
            list.push_back(record("m" + std::to_string(n), n % 10 == 0 ? 102 : 101, kT0 + n));
        // Only the last page has a top of 100 or less, so at most that one is marked as the end.
        pages.push_back(historyPage(list, endFlag && top <= 100));
    }
    return pages;
}

TEST_F(ChatSearchTest, MediaScanStopsAtTheLimitAndSaysSo) {
    struct Case {
        const char *what;
        int total;
        bool endFlag;
        int calls;
        std::size_t found;
        bool footer;
    };
    // A scan covers at most 30 pages of 100, with ten pictures in each, hence 300 found. With
    // exactly 3,000 messages and no end mark the page cannot tell that nothing older exists, so it
    // shows the footer. 250 messages end after three pages with 25 pictures.
    const Case cases[] = {
        {"3,500 messages", 3500, true, 30, 300, true},
        {"exactly 3,000 without an end mark", 3000, false, 30, 300, true},
        {"250 messages", 250, true, 3, 25, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh start: the 3,500 case leaves scripted pages unread, and the
        // requests of an earlier case would be counted again.
        resetCore();
        nav->popUntilFirst();
        FakeClock::flush();
        queueHistory(history(c.total, c.endFlag));
        // Past the scripted history the core answers an empty page.
        fake->script("getAdvancedHistoryMessageList", FakeImCore::sync, 0, historyPage({}, true));
        open();
        tab(ChatSearchPage::media);
        ASSERT_TRUE(settled());
        const auto asked = requestArgs("getAdvancedHistoryMessageList");
        ASSERT_EQ(int(asked.size()), c.calls);
        for (std::size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i]["count"], 100);
            EXPECT_EQ(asked[i]["conversationID"], kConversation);
            // Each request starts before the oldest message of the page before it.
            const int oldest = c.total - 100 * int(i);
            // For 250 messages the starts are empty, m150 and m50. The empty one asks from the
            // newest message on.
            EXPECT_EQ(asked[i]["startClientMsgID"].get<std::string>(),
                      i == 0 ? std::string() : "m" + std::to_string(oldest));
        }
        EXPECT_EQ(page()->results().size(), c.found);
        EXPECT_EQ(page()->truncated(), c.footer);
        EXPECT_EQ(shown("ChatSearchFooter"), c.footer);
        EXPECT_TRUE(shown("ChatSearchGrid"));
        // Integer division finds the newest picture: 3,499 / 10 * 10 gives m3490, and 249 gives
        // m240.
        EXPECT_EQ(resultIDs().front(), "m" + std::to_string((c.total - 1) / 10 * 10));
        if (c.footer) {
            EXPECT_EQ(child<QLabel>("ChatSearchFooter")->text(), "只显示最近的记录");
            shot("chat_search_media_limit");
        }
    }
}

TEST_F(ChatSearchTest, ALimitWithoutMatchesShowsNoFooter) {
    std::vector<std::string> pages;
    // One page more than the scan will read, none marked as the end, so it is the limit that stops
    // it and not the end of the history.
    for (int p = 0; p < 31; ++p) {
        std::vector<kit::Value> list;
        for (int n = 0; n < 100; ++n)
            list.push_back(record("t" + std::to_string(p * 100 + n), 101, kT0));
        pages.push_back(historyPage(list, false));
    }
    queueHistory(pages);
    open();
    tab(ChatSearchPage::media);
    ASSERT_TRUE(settled());
    EXPECT_EQ(count("getAdvancedHistoryMessageList"), 30);
    EXPECT_EQ(emptyTitle(), "没有找到相关记录");
    EXPECT_FALSE(shown("ChatSearchFooter"));
}

TEST_F(ChatSearchTest, FilesNeedEveryWordOfTheSearch) {
    // The offsets put nameless (4) before f2 (3), f3 (2) and f1 (1). The text "x" holds both words
    // searched for below but is no file, so it must not be listed on this tab.
    queueHistory({historyPage({file("f1", "Report 2024.PDF", kT0 + 1), text("x", "pdf report", kT0),
                               file("f2", "invoice.txt", kT0 + 3), file("f3", "notes.pdf", kT0 + 2),
                               record("nameless", 105, kT0 + 4)},
                              true)});
    open();
    tab(ChatSearchPage::files);
    ASSERT_TRUE(settled());
    EXPECT_EQ(resultIDs(), (std::vector<std::string>{"nameless", "f2", "f3", "f1"}))
        << "an empty field lists every file, newest first";
    struct Case {
        const char *search;
        std::vector<std::string> found;
    };
    // Words match in either order and in any case. "pdf invoice" finds nothing because its words
    // are spread over two names, and the nameless file drops out once there is a word to match.
    const Case cases[] = {
        {"pdf report", {"f1"}},
        {"REPORT pdf", {"f1"}},
        {"pdf", {"f3", "f1"}},
        {"pdf invoice", {}},
    };
    for (const Case &c : cases) {
        typeAndPause(c.search);
        ASSERT_TRUE(settled());
        EXPECT_EQ(resultIDs(), c.found) << c.search;
    }
    // Checks the state left by the last case above, so the case without hits has to stay last.
    EXPECT_EQ(emptyTitle(), "没有找到相关记录");
    shot("chat_search_files_none");
    typeAndPause("report");
    ASSERT_TRUE(settled());
    EXPECT_EQ(page()->model()->index(0).data(SearchResultsModel::BodyRole).toString(),
              "Report 2024.PDF");
    shot("chat_search_files");
    clickRow("ChatSearchList", 0);
    EXPECT_TRUE(waitFor([this] { return closed; }));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->clientMsgID, "f1");
}

TEST_F(ChatSearchTest, AnErrorShowsWhatWasFoundBeforeIt) {
    // Only the newest page of 300 messages, m200 to m299, which carries no end mark. The scan
    // therefore asks again and meets the error, keeping the ten pictures it already has.
    queueHistory({history(300, true)[0]});
    fake->script("getAdvancedHistoryMessageList", FakeImCore::sync, 1,
                 R"({"code":500,"msg":"disk"})");
    open();
    tab(ChatSearchPage::media);
    ASSERT_TRUE(settled());
    EXPECT_EQ(count("getAdvancedHistoryMessageList"), 2);
    EXPECT_EQ(page()->results().size(), 10u);
    // A scan cut short by an error is not one that reached its limit, so it does not count as
    // truncated.
    EXPECT_FALSE(page()->truncated());
    bool logged = false;
    for (const auto &l : session_test::logLines())
        logged = logged || l.startsWith("chat search failed: ");
    EXPECT_TRUE(logged);
    // A grid cell completes the page as well.
    auto *grid = child<QListView>("ChatSearchGrid");
    ASSERT_TRUE(grid->isVisibleTo(&window));
    // The first cell is the newest picture, m290. visualRect() gives viewport coordinates, so the
    // click below has to go to the viewport and not to the grid itself.
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(waitFor([this] { return closed; }));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->clientMsgID, "m290");
}

TEST_F(ChatSearchTest, ATabChangeStopsTheRunningScanAtItsNextPage) {
    // Holds m400 to m499, a page without an end mark, so the scan would ask for another if it were
    // still wanted.
    fake->script("getAdvancedHistoryMessageList", FakeImCore::deferred, 0, history(500, true)[0]);
    ChatSearchPage *p = open();
    tab(ChatSearchPage::media);
    EXPECT_EQ(count("getAdvancedHistoryMessageList"), 1);
    tab(ChatSearchPage::texts);
    EXPECT_EQ(fake->releaseDeferred(), 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(count("getAdvancedHistoryMessageList"), 1) << "the overtaken scan asks no more";
    // The ten pictures of the released page are dropped, and the text tab with its blank field
    // shows the prompt again.
    EXPECT_TRUE(p->results().empty());
    EXPECT_EQ(emptyTitle(), "输入关键词查找聊天记录");
}

} // namespace
} // namespace contacts_test
