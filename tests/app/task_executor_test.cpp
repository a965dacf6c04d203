#include "app/task_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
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

}  // namespace
}  // namespace velloran::app
