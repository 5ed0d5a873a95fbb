/*
 * Runs a GroupsPage on a scripted getJoinedGroupList answer and reads back its rows, its empty
 * notice and the chat that a tapped row opens. The answer is scripted before the page is shown, so
 * the page finds it when it asks. The tests then wait for groups() to hold a value before they
 * look at widgets.
 */
#include "app/contacts/contact_rows.h"
#include "app/contacts/groups_page.h"
#include "tests/app/contacts/contacts_fixture.h"

namespace contacts_test {
namespace {

using sarn::GroupsPage;
namespace rows = sarn::rows;

class GroupsPageTest : public ContactsTest {};

TEST_F(GroupsPageTest, RowsKeepTheCoreOrderAndFallBackToTheId) {
    answer("getJoinedGroupList", FakeImCore::sync, 0,
           session_test::asJsonText(
               R"([{"groupID":"g2","groupName":"Zeta","memberCount":12},)"
               R"({"groupID":"g1","memberCount":3},{"groupID":"g3","groupName":""}])"));
    auto *page = show(new GroupsPage());
    ASSERT_TRUE(waitFor([page] { return page->groups().has_value(); }));
    auto *model = child<QListView>("GroupsList")->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // g1 has no groupName key and falls back to its ID; g3 has a name that is present but empty,
    // so its row stays blank.
    EXPECT_EQ(texts(*model), (std::vector<QString>{"Zeta", "g1", ""}));
    std::vector<QString> counts;
    for (int r = 0; r < model->rowCount(); ++r)
        counts.push_back(model->index(r, 0).data(rows::TrailingRole).toString());
    EXPECT_EQ(counts, (std::vector<QString>{"12人", "3人", "人"}));
    EXPECT_TRUE(model->index(0, 0).data(rows::IsGroupRole).toBool());
    shot("groups_list");

    clickRow("GroupsList", 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, "g1");
    EXPECT_EQ(opened[0].groupID, "g1");
    EXPECT_EQ(opened[0].userID, std::nullopt);
}

TEST_F(GroupsPageTest, AFailedOrEmptyListShowsTheEmptyNotice) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        if (fails)
            answer("getJoinedGroupList", FakeImCore::sync, 1, R"({"code":1,"msg":"down"})");
        else
            answer("getJoinedGroupList", FakeImCore::sync, 0, session_test::asJsonText("[]"));
        auto *page = show(new GroupsPage());
        // The answer is synchronous, so the load may already be over here; either state passes.
        EXPECT_TRUE(shown("GroupsSpinner") || page->groups());
        // A failed load also ends with a value in groups(), so this wait ends in both rounds.
        ASSERT_TRUE(waitFor([page] { return page->groups().has_value(); }));
        EXPECT_TRUE(shown("GroupsEmpty"));
        EXPECT_FALSE(shown("GroupsList"));
        EXPECT_FALSE(shown("GroupsSpinner"));
    }
    shot("groups_empty");
}

} // namespace
} // namespace contacts_test
