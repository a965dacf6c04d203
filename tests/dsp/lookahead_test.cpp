#include "dsp/lookahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using velloran::dsp::Lookahead;

// An item is made at most once, and the slot given for it holds it, in slot item % slots, until the
// next take, however far the helper runs ahead. An item the helper has finished is given.
TEST(Lookahead, GivesMadeItemsInTheirSlotsAndLeavesTheHeldSlotAlone)
{
    for (std::size_t slots : {2u, 3u, 6u}) {
        for (std::size_t count : {0u, 1u, 5u, 2000u}) {
            std::vector<std::size_t> held_items(slots, count);
            std::vector<std::atomic<int>> made(count);
            std::atomic<std::size_t> begun{0};  // the items up to the one the helper has begun
            {
                Lookahead lookahead(count, slots, [&](std::size_t item, std::size_t slot) {
                    begun = item + 1;
                    held_items[slot] = item;
                    made[item].fetch_add(1);
                });
                for (std::size_t item = 0; item < count; ++item) {
                    // Every other item, wait for the helper to begin the next one: this one is then
                    // made. (With two slots the helper cannot run that far ahead.)
                    const bool waited = slots > 2 && item % 2 == 1 && item + 1 < count;
                    while (waited && begun.load() < item + 2) std::this_thread::yield();
                    const auto slot = lookahead.take(item);
                    if (waited) {
                        ASSERT_TRUE(slot) << slots << " slots, item " << item;
                    }
                    if (!slot) continue;
                    ASSERT_EQ(*slot, item % slots);
                    // Give the helper the chance to run into the held slot before looking again.
                    std::this_thread::yield();
                    ASSERT_EQ(held_items[*slot], item) << slots << " slots, item " << item;
                }
            }
            for (std::size_t item = 0; item < count; ++item)
                EXPECT_LE(made[item].load(), 1) << slots << " slots, " << count << " items, item " << item;
        }
    }
}

// A failure while the helper makes an item reaches the caller at a later take.
TEST(Lookahead, RethrowsTheHelpersFailure)
{
    constexpr std::size_t count = 1'000'000;
    Lookahead lookahead(count, 4, [](std::size_t, std::size_t) { throw std::runtime_error("no item"); });
    bool thrown = false;
    for (std::size_t item = 0; item < count && !thrown; ++item) {
        try {
            lookahead.take(item);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        std::this_thread::yield();
    }
    EXPECT_TRUE(thrown);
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
    EXPECT_LE(made.load(), taken - 1 + slots);
}
