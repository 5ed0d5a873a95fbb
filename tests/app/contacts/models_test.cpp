/*
 * Takes the contacts, group, colleague, picker and organisation models through filling and
 * emptying, with no page around them. Each model has its own fatal tester attached while it is
 * still empty, so a wrong model signal or index stops the test at the change that caused it. The
 * row counts in between show which extra rows a model adds to its data.
 */
#include "app/contacts/contacts_model.h"
#include "app/contacts/groups_page.h"
#include "app/contacts/member_picker_page.h"
#include "app/contacts/new_chat.h"
#include "app/contacts/org_page.h"
#include "tests/app/contacts/contacts_fixture.h"

namespace contacts_test {
namespace {

using Tester = QAbstractItemModelTester;
constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

class ModelsTest : public ContactsTest {
protected:
    std::vector<sarn::Member> members = {{.userID = "a", .nickname = "Amy"},
                                         {.userID = "b", .nickname = "张伟"}};
};

// Each model goes from empty to filled and back under the tester, which checks every reset.
TEST_F(ModelsTest, EveryDirectoryModelHoldsFromEmptyToFilledAndBack) {
    sarn::ContactsModel contacts;
    Tester t1(&contacts, kFatal);
    EXPECT_EQ(contacts.rowCount(), 0);
    contacts.setMembers(members);
    contacts.setFooter(QStringLiteral("2 位同事"));
    // Two members and the footer make three rows; the model adds two more of its own.
    EXPECT_EQ(contacts.rowCount(), 5);
    contacts.setQuery("zz");
    EXPECT_EQ(contacts.rowCount(), 1) << "the footer alone";
    contacts.setFooter(std::nullopt);
    contacts.setMembers({});
    EXPECT_EQ(contacts.rowCount(), 0);

    sarn::GroupsModel groups;
    Tester t2(&groups, kFatal);
    groups.setGroups({chatcore::GroupInfo{.groupID = "g1"}});
    EXPECT_EQ(groups.rowCount(), 1);
    groups.setGroups({});
    EXPECT_EQ(groups.rowCount(), 0);

    sarn::ColleagueModel colleagues;
    Tester t3(&colleagues, kFatal);
    // The models take pointers into the fixture's members, so that vector must not change while
    // they hold rows.
    colleagues.setResults({&members[0]}, QStringLiteral("abcd"));
    colleagues.setLookingUp(true);
    // One match plus the row for the ID "abcd".
    EXPECT_EQ(colleagues.rowCount(), 2);
    colleagues.setResults({}, std::nullopt);
    EXPECT_EQ(colleagues.rowCount(), 0);

    sarn::PickerModel picker;
    Tester t4(&picker, kFatal);
    const std::vector<QString> selected = {"b"};
    picker.setSelected(&selected);
    picker.setShown({&members[0], &members[1]});
    picker.refreshMarks();
    EXPECT_EQ(picker.rowCount(), 2);
    picker.setShown({});

    const std::vector<sarn::OrgUnit> units = {{1, std::nullopt, "X"}};
    // Declared before the model that is built on it, so it is destroyed after the model.
    const sarn::OrgTree tree(members, units, sarn::displayName);
    sarn::OrgModel org(tree, true);
    Tester t5(&org, kFatal);
    org.setRows({{sarn::OrgModel::Row::Kind::unit, &units[0]},
                 {sarn::OrgModel::Row::Kind::member, nullptr, &members[1]}});
    org.namesChanged();
    EXPECT_EQ(org.rowCount(), 2);
    org.setRows({});
    EXPECT_EQ(org.rowCount(), 0);
}

} // namespace
} // namespace contacts_test
