#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/runtime.h"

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
}

}  // namespace
}  // namespace launcher::rt
