/*
 * A helper thread fills ring slots ahead of the caller. take() and run_helper() share claimed_,
 * released_ and made_ under mutex_, and free_slots() = released_ + slots_ - claimed_ decides when
 * the helper sleeps and when take() wakes it.
 */
#include "dsp/lookahead.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace velloran::dsp {

Lookahead::Lookahead(std::size_t count, std::size_t slots, Make make)
    : count_(count), slots_(slots), make_(std::move(make)), made_(slots, count), helper_([this] { run_helper(); })
{
    assert(slots_ >= 2);
}

Lookahead::~Lookahead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    helper_wake_.notify_one();
    helper_.join();
}

std::optional<std::size_t> Lookahead::take(std::size_t item)
{
    const std::size_t slot = item % slots_;
    std::lock_guard lock(mutex_);
    assert(item < count_ && item >= released_);
    if (failure_) std::rethrow_exception(failure_);
    released_ = item;
    claimed_ = std::max(claimed_, item + 1);
    // Example: slots_ 4, helper asleep with claimed_ 6; taking item 4 gives 4 + 4 - 6 = 2 free,
    // half the slots, so it wakes.
    if (helper_waiting_ && free_slots() >= slots_ / 2) {
        helper_waiting_ = false;
        helper_wake_.notify_one();
    }
    if (made_[slot] == item) return slot;
    return std::nullopt;
}

void Lookahead::run_helper()
{
    std::unique_lock lock(mutex_);
    while (!stopping_ && claimed_ < count_) {
        if (free_slots() == 0) {
            helper_waiting_ = true;
            helper_wake_.wait(lock, [&] { return stopping_ || !helper_waiting_; });
            continue;
        }
        const std::size_t item = claimed_++;
        lock.unlock();
        try {
            make_(item, item % slots_);
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            return;
        }
        lock.lock();
        // Set only after make_ returns, so a match in take() means the slot is complete; an older
        // item or count_ there means not ready.
        made_[item % slots_] = item;
    }
}

}  // namespace velloran::dsp
