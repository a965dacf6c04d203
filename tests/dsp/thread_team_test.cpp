#include "dsp/thread_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using velloran::dsp::ThreadTeam;

// Every item of every step runs exactly once, on a member index below the team's size, whatever the
// number of threads; the team is reused from step to step.
TEST(ThreadTeam, RunsEveryItemOnceInEveryStep)
{
    for (unsigned threads : {0u, 1u, 2u, 5u}) {
        ThreadTeam team(threads);
        EXPECT_EQ(team.size(), threads > 1 ? threads : 1u);
        for (std::size_t count : {0, 1, 2, 7, 1000}) {
            std::vector<std::atomic<int>> runs(count);
            std::atomic<bool> member_in_range{true};
            team.for_each(count, [&](std::size_t item, unsigned member) {
                runs[item].fetch_add(1);
                if (member >= team.size()) member_in_range = false;
            });
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, item " << i;
            EXPECT_TRUE(member_in_range) << threads << " threads";
        }
    }
}

// A throwing item reaches the caller once the step has ended, stops the items not yet begun, and
// leaves the team usable.
TEST(ThreadTeam, RethrowsAnItemsExceptionAndStaysUsable)
{
    for (unsigned threads : {1u, 3u}) {
        ThreadTeam team(threads);
        std::atomic<int> started{0};
        EXPECT_THROW(team.for_each(10'000,
                                   [&](std::size_t item, unsigned) {
                                       ++started;
                                       if (item == 3) throw std::runtime_error("item 3");
                                   }),
                     std::runtime_error);
        EXPECT_LT(started.load(), 10'000) << threads << " threads";

        std::atomic<int> after{0};
        team.for_each(50, [&](std::size_t, unsigned) { ++after; });
        EXPECT_EQ(after.load(), 50) << threads << " threads";
    }
}
