// One worker thread running submitted tasks one at a time, in order. Queued tasks can be cancelled;
// a running task is never interrupted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velloran::app {

class TaskExecutor {
public:
    using Task = std::function<void()>;
    using Handle = std::uint64_t;

    TaskExecutor();
    // Shuts down and waits for the task that is running, if any.
    ~TaskExecutor();
    TaskExecutor(const TaskExecutor&) = delete;
    TaskExecutor& operator=(const TaskExecutor&) = delete;

    // Queues `task`; after shutdown it is dropped and the handle refers to nothing.
    Handle submit(Task task);

    // Drops the task if it has not started; true when it was dropped.
    bool cancel(Handle handle);

    // Drops every queued task and accepts no more. Returns at once; a running task finishes.
    void shutdown();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<Handle, Task>> queue_;
    Handle next_handle_ = 1;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace velloran::app
