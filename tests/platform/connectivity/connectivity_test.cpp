/*
 * Checks how connectivity states reach listeners and callers, first through a fake that stands in
 * as the shared service and then through the real one. Changes are pushed into the fake and
 * collected by a listener on the shared instance, while direct checks return the current list. The
 * remaining tests pin the shape of a real answer and the text form of the lists.
 */
#include "platform/connectivity.h"
#include "testing/fake_connectivity.h"

#include "testing/fake_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using platform::Connectivity;
using platform::ConnectivityKind;
using platform::ConnectivityList;

TEST(ConnectivityTest, ChangesDeliverOnlyAListThatDiffersFromTheLast) {
    testing_support::FakeConnectivity fake;
    // Constructing the fake is enough to make it the shared instance, so the code under test needs
    // no other wiring.
    EXPECT_EQ(&Connectivity::I(), &fake);
    std::vector<ConnectivityList> seen;
    auto sub =
        Connectivity::I().changes().listen([&](const ConnectivityList &l) { seen.push_back(l); });
    // Seven changes with three repeats leave four deliveries. The empty list and the list holding
    // `none` are different values, so going from one to the other counts as a change.
    const ConnectivityList sequence[] = {{ConnectivityKind::wifi},
                                         {ConnectivityKind::wifi},
                                         {},
                                         {},
                                         {ConnectivityKind::none},
                                         {ConnectivityKind::wifi, ConnectivityKind::vpn},
                                         {ConnectivityKind::wifi, ConnectivityKind::vpn}};
    for (const auto &l : sequence)
        fake.change(l);
    // Deliveries that are still queued have to run before the comparison.
    testing_support::FakeClock::flush();
    EXPECT_EQ(seen,
              (std::vector<ConnectivityList>{{ConnectivityKind::wifi},
                                             {},
                                             {ConnectivityKind::none},
                                             {ConnectivityKind::wifi, ConnectivityKind::vpn}}));
    // Every check answers the current list, not only the first.
    for (int check = 1; check <= 2; ++check) {
        EXPECT_EQ(testing_support::runTask(Connectivity::I().checkConnectivity()),
                  (ConnectivityList{ConnectivityKind::wifi, ConnectivityKind::vpn}));
        // The counter rises by one per call, so the second answer came from a new check.
        EXPECT_EQ(fake.checks(), check);
    }
}

TEST(ConnectivityTest, TheRealServiceAnswersWithOneKnownKind) {
    // The machine's backend may be missing; then the state is unknown, never "offline".
    platform::NetworkInformationConnectivity real;
    const ConnectivityList l = testing_support::runTask(real.checkConnectivity());
    ASSERT_EQ(l.size(), 1u);
    // The text of a single kind is the kind's own name in brackets, whichever kind this machine
    // reports.
    EXPECT_EQ(platform::toString(l), "[" + platform::toString(l[0]) + "]");
}

TEST(ConnectivityTest, TextForms) {
    EXPECT_EQ(platform::toString(ConnectivityList{}), "[]");
    // Kinds keep the order of the list and are joined by a comma and a space.
    EXPECT_EQ(
        platform::toString(ConnectivityList{ConnectivityKind::ethernet, ConnectivityKind::bluetooth,
                                            ConnectivityKind::mobile, ConnectivityKind::other}),
        "[ethernet, bluetooth, mobile, other]");
}
