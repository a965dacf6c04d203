#include "dsp/lookahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using velloran::dsp::Lookahead;

// Every item is made once, in slot item % slots, and stays there while the caller holds it, however
// far the helper runs ahead.
TEST(Lookahead, GivesEveryItemMadeOnceInItsSlotAndLeavesTheHeldSlotAlone)
{
    for (std::size_t slots : {2u, 3u, 6u}) {
        for (std::size_t count : {0u, 1u, 5u, 2000u}) {
            std::vector<std::size_t> held_items(slots, count);
            std::vector<std::atomic<int>> made(count);
            {
                Lookahead lookahead(count, slots, [&](std::size_t item, std::size_t slot) {
                    held_items[slot] = item;
                    made[item].fetch_add(1);
                });
                for (std::size_t item = 0; item < count; ++item) {
                    const std::size_t slot = lookahead.take(item);
                    ASSERT_EQ(slot, item % slots);
                    // Give the helper the chance to run into the held slot before looking again.
                    std::this_thread::yield();
                    ASSERT_EQ(held_items[slot], item) << slots << " slots, item " << item;
                }
            }
            for (std::size_t item = 0; item < count; ++item)
                EXPECT_EQ(made[item].load(), 1) << slots << " slots, " << count << " items, item " << item;
        }
    }
}

// A failure while an item is made reaches the caller when it takes that item, and not before.
TEST(Lookahead, RethrowsAFailureWhenItsItemIsTaken)
{
    std::vector<std::size_t> held_items(4);
    Lookahead lookahead(100, 4, [&](std::size_t item, std::size_t slot) {
        if (item == 7) throw std::runtime_error("item 7");
        held_items[slot] = item;
    });
    for (std::size_t item = 0; item < 7; ++item) EXPECT_EQ(held_items[lookahead.take(item)], item);
    EXPECT_THROW(lookahead.take(7), std::runtime_error);
}

// A caller that stops early (a cancelled render) ends the helper when the lookahead goes, and the
// helper never ran more than the ring ahead of the last item taken.
TEST(Lookahead, StopsItsHelperWhenDestroyedEarly)
{
    constexpr std::size_t slots = 4, taken = 10;
    std::atomic<std::size_t> made{0};
    {
        Lookahead lookahead(1'000'000, slots, [&](std::size_t, std::size_t) { ++made; });
        for (std::size_t item = 0; item < taken; ++item) lookahead.take(item);
    }
    EXPECT_GE(made.load(), taken);
    EXPECT_LE(made.load(), taken - 1 + slots);
}
