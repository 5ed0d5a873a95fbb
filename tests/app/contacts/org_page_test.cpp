/*
 * Walks the organisation chart level by level and checks the rows, head counts, crumbs, search
 * results and taps. The fixture's units and members are handed to the page when openAt() builds
 * it, so a test that needs other data changes them before that call. Deeper levels are reached by
 * tapping unit rows, which push another OrgPage on the same navigator. Expected texts are read
 * from the model, while titles and notices are read from the widgets.
 */
#include "app/ui/icons.h"
#include "app/contacts/contact_rows.h"
#include "app/contacts/org_page.h"
#include "testing/plain_text_check.h"
#include "tests/app/contacts/contacts_fixture.h"

namespace contacts_test {
namespace {

using sarn::OrgPage;
namespace rows = sarn::rows;

// Units A › B › C and a top unit D without members; Ann in B and C, Bo in C, the signed-in
// user in A, Cy in no unit, Di only in a unit that does not exist.
class OrgPageTest : public ContactsTest {
protected:
    std::vector<sarn::OrgUnit> units = {
        {1, std::nullopt, "A"}, {2, 1, "B"}, {3, 2, "C"}, {4, std::nullopt, "D"}};
    std::vector<sarn::Member> members = {
        {.unitIds = {2, 3}, .title = "工程师", .userID = "ann", .nickname = "Ann"},
        {.unitIds = {3}, .userID = "bo", .nickname = "Bo"},
        {.unitIds = {1}, .userID = "me", .nickname = "Me"},
        {.userID = "cy", .nickname = "Cy"},
        {.unitIds = {99}, .userID = "di", .nickname = "Di"},
    };

    // The first page becomes the root of the navigator; with a page already there, the new one is
    // pushed on top. An empty unitId opens the top level.
    OrgPage *openAt(std::optional<std::int64_t> unitId) {
        auto *page = new OrgPage(members, units, unitId);
        if (nav->routes().empty()) return show(page);
        kit::launch(nav->push(page), "org level");
        FakeClock::flush();
        return page;
    }
    // Reads one role of every row as text, so the index into the result is the row number,
    // headings included.
    static std::vector<QString> column(const QAbstractItemModel &m, int role) {
        std::vector<QString> out;
        for (int r = 0; r < m.rowCount(); ++r)
            out.push_back(m.index(r, 0).data(role).toString());
        return out;
    }
    QString title() const { return child<QLabel>("appBarTitle")->text(); }
};

TEST_F(OrgPageTest, TopLevelListsTopUnitsThenTheUnassigned) {
    OrgPage *page = openAt(std::nullopt);
    QAbstractItemModelTester tester(page->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(title(), "组织架构");
    EXPECT_FALSE(shown("OrgCrumbs"));
    EXPECT_EQ(texts(*page->model()), (std::vector<QString>{"A", "D", "未分配部门", "Cy"}))
        << "Di's only unit does not exist: neither unassigned nor listed";
    // A's count covers the units below it: Ann, Bo and the signed-in user make 3, with Ann counted
    // once although she is in both B and C. D has nobody and still gets a row with 0.
    EXPECT_EQ(column(*page->model(), rows::TrailingRole)[0], "3 人");
    EXPECT_EQ(column(*page->model(), rows::TrailingRole)[1], "0 人");
    // A top unit has the building tile; the test below finds the group tile on C, which lies under
    // B.
    EXPECT_EQ(page->model()->index(0, 0).data(rows::TileRole).toInt(),
              int(sarn::IconKind::building));
    shot("org_top");
}

TEST_F(OrgPageTest, EachLevelCountsAnnAndBoOnceAndShowsItsCrumbs) {
    // Index 2 is the signed-in user. The entry goes before openAt(), so that A's count drops from
    // 3 to 2.
    members.erase(members.begin() + 2); // without the signed-in user in A
    openAt(std::nullopt);
    EXPECT_EQ(column(*nav->findChild<OrgPage *>()->model(), rows::TrailingRole)[0], "2 人");
    clickRow("OrgList", 0);
    auto *a = qobject_cast<OrgPage *>(nav->top());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(title(), "A");
    EXPECT_FALSE(shown("OrgCrumbs")) << "a top unit has one crumb";
    EXPECT_EQ(texts(*a->model()), (std::vector<QString>{"B"}));
    EXPECT_EQ(column(*a->model(), rows::TrailingRole)[0], "2 人");

    clickRow("OrgList", 0);
    auto *b = qobject_cast<OrgPage *>(nav->top());
    EXPECT_EQ(child<QLabel>("OrgCrumbs")->text(), "A › B");
    // The heading counts the members placed directly in B, which is Ann alone. The row for C says
    // 2, because Ann and Bo are both there.
    EXPECT_EQ(texts(*b->model()), (std::vector<QString>{"C", "本部门成员（1）", "Ann"}));
    EXPECT_EQ(column(*b->model(), rows::TrailingRole)[0], "2 人");
    EXPECT_EQ(b->model()->index(0, 0).data(rows::TileRole).toInt(), int(sarn::IconKind::group));

    clickRow("OrgList", 0);
    auto *c = qobject_cast<OrgPage *>(nav->top());
    EXPECT_EQ(child<QLabel>("OrgCrumbs")->text(), "A › B › C");
    EXPECT_TRUE(shown("OrgCrumbs"));
    EXPECT_EQ(texts(*c->model()), (std::vector<QString>{"本部门成员（2）", "Ann", "Bo"}));
    // Row 0 is the heading, so Ann's job title is in row 1.
    EXPECT_EQ(column(*c->model(), rows::TrailingRole)[1], "工程师");
    shot("org_unit_c");
}

// Unit names, nicknames and job titles come from the directory: the title, the crumbs and the
// rows show them as typed.
TEST_F(OrgPageTest, MarkupInUnitsAndNamesIsShownAsTyped) {
    const QStringList hostile = testing_support::hostileTexts();
    // The three units form one chain, so opening unit 3 brings all three strings into the crumbs,
    // and two of them return in the member's name and job title.
    units = {{1, std::nullopt, hostile[0]}, {2, 1, hostile[1]}, {3, 2, hostile[2]}};
    members = {{.unitIds = {3}, .title = hostile[1], .userID = "ann", .nickname = hostile[0]}};
    OrgPage *page = openAt(3);
    shot("org_hostile");
    // Each string is checked by itself, so one that is missing from the window cannot hide behind
    // the others.
    for (const QString &t : hostile) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_GT(testing_support::expectShownAsTyped(&window, {t}), 0) << "not shown at all";
    }
    const std::vector<QString> rows = texts(*page->model());
    EXPECT_NE(std::find(rows.begin(), rows.end(), hostile[0]), rows.end()) << "the member's row";
}

TEST_F(OrgPageTest, SearchCoversTheWholeDirectoryWithPaths) {
    OrgPage *page = openAt(3);
    type("OrgSearch", "ANN");
    EXPECT_EQ(texts(*page->model()), (std::vector<QString>{"Ann"}));
    // Ann is in B and C, so her subtitle has one path for each, in the order of her unitIds. The
    // capitals typed above still match "Ann".
    EXPECT_EQ(column(*page->model(), rows::SubtitleRole)[0], "A / B；A / B / C");
    EXPECT_FALSE(shown("OrgCrumbs"));
    shot("org_search");

    type("OrgSearch", "工程");
    EXPECT_EQ(texts(*page->model()), (std::vector<QString>{"Ann"})) << "job titles match";
    // The open unit is itself called C, yet the result is Cy alone: the search lists people, not
    // units.
    type("OrgSearch", "c");
    EXPECT_EQ(texts(*page->model()), (std::vector<QString>{"Cy"})) << "outside the unit too";
    type("OrgSearch", "zzz");
    EXPECT_TRUE(shown("OrgNoMatch"));
    EXPECT_FALSE(shown("OrgList"));
}

TEST_F(OrgPageTest, AnEmptyUnitSaysSo) {
    // D has neither sub-units nor members, so the notice takes the place of the list.
    openAt(4);
    EXPECT_EQ(title(), "D");
    EXPECT_TRUE(shown("OrgNoMembers"));
    EXPECT_FALSE(shown("OrgList"));
}

TEST_F(OrgPageTest, TappingOpensChatsButNotWithOneself) {
    OrgPage *page = openAt(1);
    type("OrgSearch", "m");
    ASSERT_EQ(texts(*page->model()), (std::vector<QString>{"Me"}));
    clickRow("OrgList", 0);
    // The row for oneself is listed here, unlike in the colleague search, but a tap on it opens
    // nothing.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(nav->top(), page);

    type("OrgSearch", "bo");
    clickRow("OrgList", 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, "Bo");
    EXPECT_EQ(opened[0].userID, "bo");
    EXPECT_EQ(nav->top()->objectName(), "StandInChat") << "pushed on the chart's navigator";
}

TEST_F(OrgPageTest, AnAliasRenamesRowsAtOnce) {
    OrgPage *page = openAt(3);
    kit::launch(sarn::Remarks::I().set("bo", "Aaron"), "alias");
    FakeClock::flush();
    // The list is sorted by the name shown: Bo came after Ann, and as "Aaron" the same member
    // moves ahead of her without the page being opened again.
    EXPECT_EQ(texts(*page->model()), (std::vector<QString>{"本部门成员（2）", "Aaron", "Ann"}));
}

} // namespace
} // namespace contacts_test
