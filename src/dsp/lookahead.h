// Makes the items of a sequence ahead of the thread that uses them, on a helper thread of its own.
// Item i is made in slot i % slots, at most slots - 1 items ahead of the one the caller holds, so the
// caller usually finds its next item ready. The helper sleeps only when every slot is full and is
// woken once half of them are free again, so handing items over costs no wake-up per item. The
// caller never waits: an item that is not ready when asked for is the caller's to make on the spot,
// so a helper kept off the processor by other work delays nothing. What an item holds must not
// depend on the thread that made it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velloran::dsp {

class Lookahead {
public:
    // make(item, slot) fills slot `slot` with item `item`, on the helper, for items in [0, count)
    // that the caller has not passed yet; never in the slot the caller holds. `slots` counts the
    // caller's one; at least 2.
    using Make = std::function<void(std::size_t item, std::size_t slot)>;
    Lookahead(std::size_t count, std::size_t slots, Make make);
    // Stops the helper after the item it is making, and waits for it.
    ~Lookahead();
    Lookahead(const Lookahead&) = delete;
    Lookahead& operator=(const Lookahead&) = delete;

    // The slot holding item `item` when the helper has made it, which stays the caller's until the
    // next take; nothing when it has not, and then the helper skips the item if it has not begun it.
    // Items are taken in ascending order. A failure of make is rethrown here, at the first take after it.
    std::optional<std::size_t> take(std::size_t item);

private:
    void run_helper();
    std::size_t free_slots() const { return released_ + slots_ - claimed_; }

    const std::size_t count_;
    const std::size_t slots_;
    const Make make_;
    std::mutex mutex_;
    std::condition_variable helper_wake_;
    std::size_t claimed_ = 0;   // items before this one are made, being made, or passed by the caller
    std::size_t released_ = 0;  // slots of items before this one may be reused: the item the caller holds
    std::vector<std::size_t> made_;  // per slot: the item it holds made, or count_ before its first
    bool helper_waiting_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread helper_;  // last, so it starts once everything it reads is in place
};

}  // namespace velloran::dsp
