/*
 * Checks what callers of HelperThread rely on: tasks run in order on one thread other than the
 * caller's, an exception comes out of the failed task's own future, and destruction finishes the
 * queue.
 */
#include "platform/xlsx/helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(HelperThread, RunsTasksInTheOrderGivenOnOneThreadBesideTheCaller)
{
    HelperThread helper;
    std::vector<int> order;  // written by the helper alone, read once its tasks are done
    std::vector<std::future<std::thread::id>> ran;
    for (int task = 0; task < 50; ++task)
        ran.push_back(helper.Run([&order, task] {
            order.push_back(task);
            return std::this_thread::get_id();
        }));
    const std::thread::id first = ran.front().get();
    EXPECT_NE(first, std::this_thread::get_id());
    // Each get() waits for its task, so after this loop the helper has made its last write to
    // order and the vector can be compared without a lock.
    for (std::size_t task = 1; task < ran.size(); ++task) EXPECT_EQ(ran[task].get(), first);
    std::vector<int> expected(50);
    for (int task = 0; task < 50; ++task) expected[task] = task;
    EXPECT_EQ(order, expected);
}

TEST(HelperThread, AThrownErrorReachesTheResultAndTheTasksAfterItStillRun)
{
    HelperThread helper;
    auto failed = helper.Run([]() -> int { throw std::runtime_error("the part is damaged"); });
    auto after = helper.Run([] { return 7; });
    EXPECT_THROW(failed.get(), std::runtime_error);
    EXPECT_EQ(after.get(), 7);
}

TEST(HelperThread, GoingAwayRunsWhatIsStillQueued)
{
    std::atomic<int> finished{0};
    {
        // The inner scope destroys the helper before the count is read; finished lives outside it
        // because tasks still increment it during destruction.
        HelperThread helper;
        for (int task = 0; task < 3; ++task)
            helper.Run([&finished] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++finished;
            });
    }
    EXPECT_EQ(finished.load(), 3);
}

}  // namespace
