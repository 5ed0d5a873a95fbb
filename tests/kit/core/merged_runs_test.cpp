/*
 * Checks that requests made during a run share one following run, and that stopping still releases
 * those who wait. Each run ends only when the test completes its gate, so the number of gates
 * equals the number of runs started.
 */
#include "kit/merged_runs.h"
#include "kit/task.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each run waits on a gate the test opens, so requests can be made while one is going.
struct Gated {
    std::vector<kit::Completer<>> gates;
    kit::MergedRuns runs{[this] {
        gates.emplace_back();
        return gates.back().future();
    }};
};

TEST(MergedRuns, ABurstDuringARunCostsOneMoreRunAndEveryRequestWaitsForIt) {
    Gated g;
    int done = 0;
    // The closure must outlive the coroutines it starts, because their captured reference is
    // stored in it and not in the coroutine frame.
    auto count = [&done](kit::Task<> t) -> kit::Task<> {
        co_await std::move(t);
        ++done;
    };
    kit::launch(count(g.runs.request()));
    ASSERT_EQ(g.gates.size(), 1u);
    for (int i = 0; i < 5; ++i)
        kit::launch(count(g.runs.request()));
    EXPECT_EQ(g.gates.size(), 1u) << "one run at a time";
    g.gates[0].complete();
    EXPECT_EQ(done, 1) << "the later requests wait for a run that started after them";
    ASSERT_EQ(g.gates.size(), 2u);
    g.gates[1].complete();
    // One request from the first run plus the five that shared the second.
    EXPECT_EQ(done, 6);
    EXPECT_EQ(g.gates.size(), 2u);
    EXPECT_FALSE(g.runs.running());
}

TEST(MergedRuns, AfterStopNoFurtherRunStartsButWaitersEnd) {
    Gated g;
    bool ended = false;
    auto mark = [&ended](kit::Task<> t) -> kit::Task<> {
        co_await std::move(t);
        ended = true;
    };
    kit::launch(g.runs.request());
    kit::launch(mark(g.runs.request()));
    g.runs.stop();
    g.gates[0].complete();
    EXPECT_TRUE(ended);
    EXPECT_EQ(g.gates.size(), 1u);
}

} // namespace
