/*
 * A single worker thread takes tasks from a mutex-guarded deque and is woken by a condition
 * variable whenever submit adds a task or shutdown sets stopping_.
 */
#include "app/task_executor.h"

#include <algorithm>

namespace velloran::app {

// worker_ is declared last, so the thread starts only after the mutex, queue and flags exist.
TaskExecutor::TaskExecutor() : worker_([this] { run(); }) {}

TaskExecutor::~TaskExecutor()
{
    shutdown();
    worker_.join();
}

TaskExecutor::Handle TaskExecutor::submit(Task task)
{
    std::lock_guard lock(mutex_);
    // The counter advances even for a dropped task, so each call returns a new value.
    const Handle handle = next_handle_++;
    if (stopping_) return handle;
    queue_.emplace_back(handle, std::move(task));
    wake_.notify_one();
    return handle;
}

bool TaskExecutor::cancel(Handle handle)
{
    std::lock_guard lock(mutex_);
    // Searches only the queue, so a task that is running or finished gives false.
    const auto queued = std::ranges::find(queue_, handle, &std::pair<Handle, Task>::first);
    if (queued == queue_.end()) return false;
    queue_.erase(queued);
    return true;
}

void TaskExecutor::shutdown()
{
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    wake_.notify_one();
}

void TaskExecutor::run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // shutdown empties the queue, so the thread ends after the task it holds.
            if (queue_.empty()) return;  // stopping, nothing left
            task = std::move(queue_.front().second);
            queue_.pop_front();
        }
        // The task runs outside the lock, so submit and cancel do not wait for it.
        task();
    }
}

}  // namespace velloran::app
