// Threads that run on after the call that starts them, counted so that the window can wait for them
// before it goes: a worker still inside FFTW or a decoder while the process unloads its libraries
// crashes the exit.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velloran::app {

class WorkerThreads {
public:
    // Runs `work` on a thread of its own; its captures are released before the thread counts as done.
    void start(std::function<void()> work)
    {
        {
            const std::lock_guard lock(state_->mutex);
            ++state_->running;
        }
        std::thread([state = state_, work = std::move(work)]() mutable {
            work();
            work = nullptr;
            const std::lock_guard lock(state->mutex);
            if (--state->running == 0) state->idle.notify_all();
        }).detach();
    }

    // Returns once every started thread has finished its work.
    void wait()
    {
        std::unique_lock lock(state_->mutex);
        state_->idle.wait(lock, [this] { return state_->running == 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velloran::app
