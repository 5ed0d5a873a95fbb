/*
 * Checks how a colleague is found and a chat started from the search page: which typed texts count
 * as user IDs, which directory members match, and when a row offers to look an ID up in the core.
 * Tests script the directory first, then call open(), which brings the page up and waits for the
 * directory load to end. From there they type into the search field, tap rows and read the outcome
 * from the opened chats, the snack text and the recorded requests.
 */
#include "app/contacts/contact_rows.h"
#include "app/contacts/new_chat.h"
#include "tests/app/contacts/contacts_fixture.h"

namespace contacts_test {
namespace {

using sarn::AddColleaguePage;
namespace rows = sarn::rows;

class NewChatTest : public ContactsTest {
protected:
    // Puts a blank page at the bottom of the navigator, then starts the prompt from it and takes
    // the page that lands on top. It returns after loading has ended, so the directory answer has
    // to be scripted before this call.
    AddColleaguePage *open() {
        show(new QWidget());
        kit::launch(sarn::promptStartChat(nav->top()), "add colleague");
        FakeClock::flush();
        auto *page = qobject_cast<AddColleaguePage *>(nav->top());
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(waitFor([page] { return !page->loading(); }));
        return page;
    }
    // Looks at the last row alone, because the lookup row comes after the directory matches. An
    // empty model offers nothing.
    bool offersLookup(AddColleaguePage *page) {
        const auto *m = page->model();
        return m->rowCount() > 0 && m->index(m->rowCount() - 1, 0).data(rows::KindRole).toInt() ==
                                        int(rows::Kind::lookup);
    }
};

TEST(UserIdPattern, FourToFortyAsciiLettersDigitsUnderscoresHyphens) {
    struct Case {
        QString text;
        bool ok;
    };
    // Both ends of the range are tested from each side: 3 and 4 characters, 40 and 41. "abcé" and
    // "张伟张伟" are four characters long and fail for their non-ASCII letters, not for their length.
    const Case cases[] = {
        {"abc", false},      {"abcd", true},   {QString(40, 'x'), true}, {QString(41, 'x'), false},
        {"a_b-9", true},     {"ab cd", false}, {"ab.cd", false},         {"abcé", false},
        {"张伟张伟", false}, {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(sarn::looksLikeUserID(c.text), c.ok);
    }
}

TEST_F(NewChatTest, MatchesInDirectoryOrderAndOffersTheLookupRowForUnknownIds) {
    directoryIs(list({user("zed9", "Zed", {}, "设计师"), user("alice", "Alice"), user("me", "Me"),
                      user("bob1", "Bob")}));
    AddColleaguePage *page = open();
    QAbstractItemModelTester tester(page->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(shown("ColleagueHint"));
    EXPECT_FALSE(shown("ColleagueList"));
    shot("add_colleague_start");

    struct Case {
        QString typed;
        std::vector<QString> rows;
        bool lookup;
    };
    // The lookup row needs a text that has the form of an ID and is not exactly a listed ID. "z"
    // is too short, "zz.z" has a dot, and " bob1 " is trimmed first and then equals Bob's ID.
    // "me12" has the right form and matches nobody, so the lookup row stands alone.
    const Case cases[] = {
        {"   ", {}, false},
        {"z", {"Zed"}, false},
        {"E", {"Zed", "Alice"}, false},                      // directory order, not sorted
        {"alice", {"Alice"}, false},                         // an exact ID: no lookup
        {"ALICE", {"Alice", "按用户 ID 查找：ALICE"}, true}, // other case: both
        {" bob1 ", {"Bob"}, false},
        {"me12", {"按用户 ID 查找：me12"}, true},
        {"me", {}, false}, // oneself is not listed
        {"zzzz", {"按用户 ID 查找：zzzz"}, true},
        {"zz.z", {}, false},
    };
    // One page serves all cases, so each text also has to clear what the one before it left in the
    // list.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type("ColleagueSearch", c.typed);
        EXPECT_EQ(texts(*page->model()), c.rows);
        EXPECT_EQ(offersLookup(page), c.lookup);
        // Blank input gives no rows either, but then the hint is shown and not this notice.
        EXPECT_EQ(shown("ColleagueNoMatch"), c.rows.empty() && !c.typed.trimmed().isEmpty());
        EXPECT_EQ(shown("ColleagueHint"), c.typed.trimmed().isEmpty());
    }
    type("ColleagueSearch", "zed");
    EXPECT_EQ(page->model()->index(0, 0).data(rows::SubtitleRole).toString(), "设计师");
    type("ColleagueSearch", "ALICE");
    shot("add_colleague_lookup");
}

TEST_F(NewChatTest, AFailedDirectoryStillLooksUpIds) {
    directoryFails();
    AddColleaguePage *page = open();
    type("ColleagueSearch", "alice");
    // With no directory to match against, even an ID of the right form can be offered as a lookup
    // only.
    EXPECT_EQ(texts(*page->model()), (std::vector<QString>{"按用户 ID 查找：alice"}));
    EXPECT_FALSE(snack().size()) << "no error shown";
}

TEST_F(NewChatTest, TappingAMatchOpensTheChatUnderItsNickname) {
    directoryIs(list({user("x1", "xavier")}));
    // The alias makes the row read "bob", and the search finds it by that name, while the chat is
    // still titled with the nickname "xavier".
    kit::launch(sarn::Remarks::I().set("x1", "bob"), "alias");
    AddColleaguePage *page = open();
    type("ColleagueSearch", "bob");
    ASSERT_EQ(texts(*page->model()), (std::vector<QString>{"bob"}));
    clickRow("ColleagueList", 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, "xavier");
    EXPECT_EQ(opened[0].userID, "x1");
}

TEST_F(NewChatTest, LookupOutcomes) {
    struct Case {
        const char *why;
        FakeImCore::Mode mode;
        int status;
        std::string payload;
        std::optional<QString> title; // none: "用户不存在"
    };
    // An empty nickname still counts as a found user, and the chat is titled with the ID. A
    // missing or null nickname is treated like an empty result or a core error: the user does not
    // exist.
    const Case cases[] = {
        {"named", FakeImCore::sync, 0,
         session_test::asJsonText(R"([{"userID":"ghost7","nickname":"Gus"}])"), "Gus"},
        {"empty nickname", FakeImCore::sync, 0,
         session_test::asJsonText(R"([{"userID":"ghost7","nickname":""}])"), "ghost7"},
        {"no nickname at all", FakeImCore::sync, 0,
         session_test::asJsonText(R"([{"userID":"ghost7"}])"), std::nullopt},
        {"a null nickname", FakeImCore::sync, 0,
         session_test::asJsonText(R"([{"userID":"ghost7","nickname":null}])"), std::nullopt},
        {"nobody", FakeImCore::sync, 0, session_test::asJsonText("[]"), std::nullopt},
        {"core error", FakeImCore::sync, 1, R"({"code":1004,"msg":"no such user"})", std::nullopt},
    };
    directoryIs(list({user("alice", "Alice")}));
    AddColleaguePage *page = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Without this, the chat opened by an earlier case would satisfy the wait below at once.
        opened.clear();
        answer("getUsersInfo", c.mode, c.status, c.payload);
        type("ColleagueSearch", "ghost7");
        ASSERT_TRUE(offersLookup(page));
        clickRow("ColleagueList", 0);
        // The end of the lookup is not enough by itself; the chat or the snack must also have
        // appeared before the checks can read it.
        ASSERT_TRUE(
            waitFor([&] { return !page->lookingUp() && (!opened.empty() || !snack().isEmpty()); }));
        if (c.title) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].title, *c.title);
            EXPECT_EQ(opened[0].userID, "ghost7");
            // Takes the opened chat off again, so that the next case finds the search page on top.
            nav->pop();
            FakeClock::flush();
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(snack(), "用户不存在：ghost7");
            EXPECT_EQ(child<QLineEdit>("ColleagueSearch")->text(), "ghost7") << "the page stays";
            // The notice has to be gone before the next case, whose wait would otherwise take the
            // old text for a new outcome.
            clock.advance(4000);
            FakeClock::flush();
            EXPECT_EQ(snack(), "") << "gone after 4 s";
        }
    }
    bool asked = false;
    // Goes through the requests of all cases together, since they all ask for the same ID.
    for (const auto &r : requests())
        if (r.method == "getUsersInfo") {
            asked = true;
            EXPECT_NE(r.args.find(R"("userIDList":["ghost7"])"), std::string::npos) << r.args;
        }
    EXPECT_TRUE(asked);
}

TEST_F(NewChatTest, TheLookupRowWaitsWhileLookingUp) {
    directoryIs(list({}));
    AddColleaguePage *page = open();
    // The answer is held until releaseDeferred(), which keeps the page in its busy state for as
    // long as the test needs it.
    answer("getUsersInfo", FakeImCore::deferred, 0,
           session_test::asJsonText(R"([{"userID":"ghost7","nickname":"Gus"}])"));
    type("ColleagueSearch", "ghost7");
    clickRow("ColleagueList", 0);
    ASSERT_TRUE(waitFor([page] { return page->lookingUp(); }));
    EXPECT_TRUE(page->model()->index(0, 0).data(rows::BusyRole).toBool());
    clickRow("ColleagueList", 0);
    FakeClock::flush();
    EXPECT_EQ(count("getUsersInfo"), 1) << "a busy row cannot be tapped";
    shot("add_colleague_looking_up");
    fake->releaseDeferred();
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_FALSE(page->lookingUp());
}

} // namespace
} // namespace contacts_test
