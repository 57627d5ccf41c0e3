#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "base/runtime.h"
#include "thread_start_faults.h"

namespace launcher::rt {
namespace {

// Jobs that wait for each other only finish when every one of them got a thread
// of its own, also when they were posted in one burst onto a pool whose only
// thread is idle.
TEST(ThreadPool, BurstOfInterdependentJobsAllRun) {
  ThreadPool pool(64, "test");
  spawn_on(pool, [] {}).get();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its thread is idle now
  constexpr int jobs = 24;
  std::barrier meet(jobs);
  std::vector<std::future<int>> done;
  for (int i = 0; i < jobs; ++i)
    done.push_back(spawn_on(pool, [&meet, i] {
      meet.arrive_and_wait();
      return i;
    }));
  for (int i = 0; i < jobs; ++i) {
    ASSERT_EQ(done[i].wait_for(std::chrono::seconds(10)), std::future_status::ready) << "job " << i;
    EXPECT_EQ(done[i].get(), i);
  }
}

TEST(ThreadPool, ThrowingBlockingJobReportsBackgroundTaskFailed) {
  Result<int> result = blocking([]() -> Result<int> { throw std::runtime_error("boom"); });
  EXPECT_EQ(result, fail(BACKGROUND_TASK_FAILED));
  EXPECT_EQ(blocking([]() -> Result<int> { return 7; }), 7);
  // The extraction's own text for the same end.
  EXPECT_EQ(
      blocking([]() -> Status { throw std::runtime_error("boom"); }, "Extraction task failed: background task failed"),
      fail("Extraction task failed: background task failed"));
}

// A post whose thread cannot start throws and leaves the pool as it was: the
// job never runs, and the thread it would have had is still to be had.
TEST(ThreadPool, FailedThreadStartQueuesNothingAndCountsNoThread) {
  for (std::size_t max_threads : {1, 2, 4}) {
    SCOPED_TRACE(max_threads);
    ThreadPool pool(max_threads, "test");
    // A shared future, not a latch: without a futex (MinGW) GCC 12's latch can miss its wake-up.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<std::future<void>> busy;
    for (std::size_t i = 0; i + 1 < max_threads; ++i) busy.push_back(spawn_on(pool, [released] { released.wait(); }));

    std::atomic<bool> orphan_ran{false};
    {
      testing::FailingThreadStarts faults(1);
      try {
        pool.post([&orphan_ran] { orphan_ran = true; });
        ADD_FAILURE() << "the post did not fail";
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EAGAIN);
      }
    }
    // The last thread of the pool is still free: a job runs beside the busy ones.
    auto last = spawn_on(pool, [] {});
    const bool ran = last.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ran) << "the failed start kept its thread counted, or its job in the queue";
    release.set_value();
    for (auto& job : busy) job.wait();
    if (!ran) std::_Exit(1);  // the pool's threads would wait on it for ever
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(orphan_ran) << "a job whose post failed ran later";
  }
}

// The process-wide blocking pool in a process of its own, where it has no thread yet.
TEST(ThreadPoolDeathTest, BlockingJobWithoutAThreadYieldsBackgroundTaskFailed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ran = false;
        Result<int> result = [&] {
          testing::FailingThreadStarts faults(1);
          return blocking([&]() -> Result<int> {
            ran = true;
            return 7;
          });
        }();
        if (result != fail(BACKGROUND_TASK_FAILED)) std::_Exit(2);
        if (blocking([]() -> Result<int> { return 7; }) != 7) std::_Exit(3);
        std::_Exit(ran ? 4 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace launcher::rt
