#include "dsp/thread_team.h"

#include <algorithm>

namespace velloran::dsp {

unsigned hardware_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

ThreadTeam::ThreadTeam(unsigned threads)
{
    const unsigned helpers = threads > 1 ? threads - 1 : 0;
    helpers_.reserve(helpers);
    for (unsigned member = 1; member <= helpers; ++member)
        helpers_.emplace_back([this, member](std::stop_token stop) { helper_loop(member, stop); });
}

ThreadTeam::~ThreadTeam()
{
    for (auto& helper : helpers_) helper.request_stop();
    // The helpers wait on wake_ with their stop tokens, so the requests above end them; jthread joins.
}

void ThreadTeam::run(std::size_t count, Invoke invoke, void* callable)
{
    if (count == 0) return;
    bool shared = false;
    {
        std::lock_guard lock(mutex_);
        invoke_ = invoke;
        callable_ = callable;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        failed_.store(false, std::memory_order_relaxed);
        failure_ = nullptr;
        // A step of one item runs on the caller alone: waking a helper would only cost time.
        if (count > 1 && !helpers_.empty()) {
            open_ = true;
            ++step_;
            shared = true;
        }
    }
    if (shared) wake_.notify_all();
    take_items(0);
    std::unique_lock lock(mutex_);
    // Every item has been taken: a helper that has not joined yet would find nothing to do, so the
    // step waits only for those still at work, not for one the system has not woken yet.
    open_ = false;
    finished_.wait(lock, [this] { return working_ == 0; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void ThreadTeam::take_items(unsigned member)
{
    while (!failed_.load(std::memory_order_relaxed)) {
        const std::size_t item = next_.fetch_add(1, std::memory_order_relaxed);
        if (item >= count_) return;
        try {
            invoke_(callable_, item, member);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            failed_.store(true, std::memory_order_relaxed);
        }
    }
}

void ThreadTeam::helper_loop(unsigned member, std::stop_token stop)
{
    std::uint64_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return step_ != seen; })) return;
            seen = step_;
            if (!open_) continue;
            ++working_;
        }
        take_items(member);
        std::lock_guard lock(mutex_);
        if (--working_ == 0) finished_.notify_one();
    }
}

}  // namespace velloran::dsp
