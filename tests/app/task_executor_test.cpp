#include "app/task_executor.h"
#include "app/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace velloran::app {
namespace {

TEST(TaskExecutor, RunsInOrderAndDropsCancelledQueuedTasks)
{
    std::vector<int> ran;  // written by the worker only, read once it has signalled the end
    std::promise<void> release, started, ended;
    std::shared_future<void> released = release.get_future().share();
    TaskExecutor executor;
    const auto first = executor.submit([&] {
        started.set_value();
        released.wait();  // holds the worker so that the next tasks queue up
        ran.push_back(1);
    });
    started.get_future().wait();
    const auto second = executor.submit([&] { ran.push_back(2); });
    executor.submit([&] { ran.push_back(3); });
    executor.submit([&] { ran.push_back(4); });
    EXPECT_FALSE(executor.cancel(first));  // running: not interrupted
    EXPECT_TRUE(executor.cancel(second));
    EXPECT_FALSE(executor.cancel(second));
    executor.submit([&] { ended.set_value(); });
    release.set_value();
    ended.get_future().wait();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST(TaskExecutor, ShutdownLetsTheRunningTaskFinishAndDropsTheQueue)
{
    std::atomic<int> ran{0};
    std::promise<void> release, started;
    std::shared_future<void> released = release.get_future().share();
    auto executor = std::make_unique<TaskExecutor>();
    executor->submit([&] {
        started.set_value();
        released.wait();
        ++ran;
    });
    started.get_future().wait();
    executor->submit([&] { ran += 10; });
    executor->shutdown();  // returns while the first task still runs
    executor->submit([&] { ran += 100; });
    release.set_value();
    executor.reset();  // waits for the running task only
    EXPECT_EQ(ran.load(), 1);
}

// The window waits for its loads and renders before it goes, so none runs on into the process's exit.
TEST(WorkerThreads, WaitReturnsOnceEveryStartedWorkerHasFinished)
{
    std::atomic<int> finished = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    WorkerThreads workers;
    for (int i = 0; i < 3; ++i)
        workers.start([&finished, released] {
            released.wait();
            ++finished;
        });
    std::thread releaser([&release] { release.set_value(); });
    workers.wait();
    EXPECT_EQ(finished.load(), 3);
    releaser.join();
    workers.wait();  // with nothing running it returns at once
}

}  // namespace
}  // namespace velloran::app
