/*
 * Checks the rules for sorting, sectioning and searching the directory and for walking the
 * organisation tree, on plain values without a window or a server. Both ContactsIndex and OrgTree
 * take a function that gives a member's display name, so a test can put an alias in place of a
 * nickname with a small lambda. The tree tests lean towards broken input such as rings, repeated
 * units and unknown parents, where a walk must still end and count each person once.
 */
#include "app/contacts/directory_list.h"
#include "app/contacts/org_tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace sarn {
namespace {

// The display name when no aliases are in play.
QString nicknameOf(const Member &m) { return m.nickname; }

TEST(ContactsGrouping, SectionKeyIsTheFirstCharacterWhenItIsALetterAToZ) {
    struct Case {
        QString name;
        QString key;
    };
    // The first visible character decides, and its upper-case form must be a single letter from A
    // to Z. Looking at one code unit would put the last name under "E", and taking the first
    // letter of the upper-cased "ß", which is "SS", would put that name under "S".
    const Case cases[] = {
        {"alice", "A"},
        {"Bob", "B"},
        {"  zed", "Z"},  // leading blanks do not decide the section
        {"张伟", "#"},   // Chinese
        {"3m", "#"},     // digit
        {"élan", "#"},   // accented letter
        {"ßen", "#"},    // upper-cases to two letters
        {"ａlice", "#"}, // full-width letter
        {"", "#"},       // empty
        {"   ", "#"},    // blank
        {QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok"), "#"}, // emoji with modifier
        {QString::fromUtf8("e\xCC\x81x"), "#"}, // e with a combining accent is one character
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(groupKey(c.name), c.key);
    }
}

TEST(ContactsGrouping, SectionsInLetterOrderWithOthersLastAndNamesInCodeUnitOrder) {
    const std::vector<Member> members = {
        {.userID = "u1", .nickname = "张伟"},   {.userID = "u2", .nickname = "bob"},
        {.userID = "u3", .nickname = "Alice"},  {.userID = "u4", .nickname = "3m"},
        {.userID = "u5", .nickname = " aaron"}, {.userID = "u6", .nickname = "amy"},
        {.userID = "u7", .nickname = "Bea"},    {.userID = "u8", .nickname = "alice"},
    };
    const ContactsIndex index(members, nicknameOf);
    std::vector<QString> order;
    // Section and user ID go into one string, so a single comparison checks both the grouping and
    // the order.
    for (const auto &e : index.entries())
        order.push_back(e.key + ":" + e.member->userID);
    // " aaron" sorts by its untrimmed name (a blank first) yet stands under "A"; the two
    // "alice" keep directory order; "#" comes after every letter, "3m" before "张伟".
    EXPECT_EQ(order, (std::vector<QString>{"A:u5", "A:u3", "A:u8", "A:u6", "B:u7", "B:u2", "#:u4",
                                           "#:u1"}));
}

TEST(ContactsGrouping, SearchMatchesDisplayNameNicknameOrIdInAnyCase) {
    const std::vector<Member> members = {
        {.userID = "x1", .nickname = "Zed"},    // alias "Alina"
        {.userID = "u2", .nickname = "ALIce"},  // nickname
        {.userID = "KALI9", .nickname = "Kay"}, // id
        {.userID = "u4", .nickname = "Bob"},    // no match
    };
    const ContactsIndex index(members, [](const Member &m) {
        return m.userID == "x1" ? QStringLiteral("Alina") : m.nickname;
    });
    std::vector<QString> found;
    // x1 stands first in the directory but second in the result: "ALIce" comes before "Alina" in
    // the list, and "Kay", found by its ID, follows in a later section.
    for (const auto *e : index.filter("ali"))
        found.push_back(e->member->userID);
    EXPECT_EQ(found, (std::vector<QString>{"u2", "x1", "KALI9"})) << "in list order";
    EXPECT_EQ(index.filter("").size(), 4u);
    EXPECT_TRUE(index.filter("nobody").empty());
    // "Bob" followed directly by "u4" would contain "bu4", so this fails if the fields are joined
    // without a separator.
    EXPECT_TRUE(index.filter("bu4").empty()) << "no match across the end of a name and an ID";
    EXPECT_TRUE(index.filter("ecil").empty()) << "all letters present, not in a row";
}

// Units A › B › C; Ann in B and C, Bo in C; Cy in no unit, Di only in a unit that does not exist.
class OrgTreeTest : public ::testing::Test {
protected:
    std::vector<OrgUnit> units = {{1, std::nullopt, "A"}, {2, 1, "B"}, {3, 2, "C"}};
    std::vector<Member> members = {
        {.unitIds = {2, 3}, .userID = "ann", .nickname = "Ann"},
        {.unitIds = {3}, .userID = "bo", .nickname = "Bo"},
        {.userID = "cy", .nickname = "Cy"},
        {.unitIds = {99}, .userID = "di", .nickname = "Di"},
    };
};

TEST_F(OrgTreeTest, CountsEachPersonOnceAcrossSubUnits) {
    const OrgTree tree(members, units, nicknameOf);
    for (std::int64_t id : {1, 2, 3}) {
        SCOPED_TRACE(id);
        // Ann belongs to units 2 and 3, so adding up the units under A would give 3; the count is
        // of different people, Ann and Bo.
        EXPECT_EQ(tree.count(*tree.unit(id)), 2);
    }
}

TEST_F(OrgTreeTest, CrumbsAndPaths) {
    const OrgTree tree(members, units, nicknameOf);
    EXPECT_EQ(tree.crumbs(3), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(tree.crumbs(1), (QStringList{"A"}));
    EXPECT_TRUE(tree.crumbs(std::nullopt).isEmpty());
    EXPECT_TRUE(tree.crumbs(99).isEmpty());
    // There is one path for each unit of the member, with levels divided by slashes and paths by a
    // full-width semicolon.
    EXPECT_EQ(tree.pathOf(members[0]), "A / B；A / B / C");
    EXPECT_EQ(tree.pathOf(members[2]), "");
    EXPECT_EQ(tree.pathOf(members[3]), "") << "an unknown unit has no path";
}

TEST_F(OrgTreeTest, UnitsWithAnUnknownParentAreTopUnits) {
    // No unit has the ID 77. The unit is raised to the top level, as it could not be reached from
    // there otherwise.
    units.push_back({4, 77, "Orphan"});
    const OrgTree tree(members, units, nicknameOf);
    std::vector<QString> top;
    for (const OrgUnit *u : tree.children(std::nullopt))
        top.push_back(u->name);
    EXPECT_EQ(top, (std::vector<QString>{"A", "Orphan"}));
}

TEST(OrgTreeShapes, LoopingAndRepeatedUnitsEndAndCountOnce) {
    struct Case {
        const char *why;
        std::vector<OrgUnit> units;
        std::int64_t start;
        int count;
    };
    const std::vector<Member> members = {
        {.unitIds = {1, 2}, .userID = "p1"},
        {.unitIds = {2}, .userID = "p2"},
        {.unitIds = {3}, .userID = "p3"},
        {.unitIds = {1, 1}, .userID = "p4"},
    };
    // The counts follow from the memberships above. Units 1 and 2 together hold p1, p2 and p4,
    // which makes 3; unit 3 adds p3 for 4; unit 1 alone has p1 and p4 for 2. p1 is in two units
    // and p4 names unit 1 twice, yet each counts once.
    const Case cases[] = {
        {"two units that are each other's parent", {{1, 2, "X"}, {2, 1, "Y"}}, 1, 3},
        {"a unit that is its own parent", {{1, 1, "X"}}, 1, 2},
        {"a three-unit ring", {{1, 3, "X"}, {2, 1, "Y"}, {3, 2, "Z"}}, 2, 4},
        {"a repeated id that closes a loop below a top unit",
         {{1, std::nullopt, "X"}, {2, 1, "Y"}, {3, 2, "Z"}, {2, 3, "Y again"}},
         1,
         4},
        {"the same unit listed twice under one parent",
         {{1, std::nullopt, "X"}, {2, 1, "Y"}, {2, 1, "Y"}},
         1,
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const OrgTree tree(members, c.units, nicknameOf);
        EXPECT_EQ(tree.count(*tree.unit(c.start)), c.count);
        // A ring has no top unit at which the way up could stop, so the check is for an upper
        // bound and not for an exact path.
        EXPECT_LE(tree.crumbs(c.start).size(), OrgTree::kMaxCrumbs);
    }
}

TEST(OrgTreeShapes, LongChainsKeepTheTwentyNearestLevels) {
    std::vector<OrgUnit> units;
    // Unit i hangs under unit i - 1 and the first has no parent. The explicit optional is needed
    // because std::nullopt and a plain number have no common type in a conditional expression.
    for (int i = 1; i <= 25; ++i)
        units.push_back({i, i == 1 ? std::nullopt : std::optional<std::int64_t>(i - 1),
                         QStringLiteral("L%1").arg(i)});
    const OrgTree tree({}, units, nicknameOf);
    const QStringList crumbs = tree.crumbs(25);
    // Of 25 levels the nearest 20 stay, so the path begins at 25 - 20 + 1 = 6. The ASSERT stops
    // the test before front() and back() could be called on an empty list.
    ASSERT_EQ(crumbs.size(), 20);
    EXPECT_EQ(crumbs.front(), "L6");
    EXPECT_EQ(crumbs.back(), "L25");
}

TEST(OrgTreeShapes, DirectMembersSortByLowerCasedDisplayName) {
    const std::vector<OrgUnit> units = {{1, std::nullopt, "X"}};
    const std::vector<Member> members = {
        {.unitIds = {1}, .userID = "a", .nickname = "bob"},
        {.unitIds = {1}, .userID = "b", .nickname = "Zed"}, // alias "Al"
        {.unitIds = {1}, .userID = "c", .nickname = "Carl"},
    };
    // The alias turns "Zed" into "Al", so the sorted names are al, bob, carl. By nickname the
    // order would be a, c, b, and without lower-casing "Carl" would come before "bob".
    const OrgTree tree(members, units, [](const Member &m) {
        return m.userID == "b" ? QStringLiteral("Al") : m.nickname;
    });
    std::vector<QString> ids;
    for (const Member *m : tree.direct(1))
        ids.push_back(m->userID);
    EXPECT_EQ(ids, (std::vector<QString>{"b", "a", "c"}));
}

} // namespace
} // namespace sarn
