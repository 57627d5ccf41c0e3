#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "framework/scheduler.h"

namespace launcher::fw {
namespace {

using namespace std::chrono_literals;

// The timer thread sleeps until its earliest job; cancelling that job while it sleeps, and then adding another,
// must wake it to run the new one and never the cancelled one (nor touch the cancelled job's entry).
TEST(TimerThread, CancellingTheJobItSleepsOnThenAddingOneRunsOnlyTheNewOne) {
  std::atomic<int> cancelled_runs = 0;
  std::promise<void> ran;
  {
    TimerThread timer;
    const auto far = timer.after(1h, [&] { ++cancelled_runs; });
    std::this_thread::sleep_for(50ms);  // the thread now sleeps until the far job
    timer.cancel(far);
    timer.after(10ms, [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  }
  EXPECT_EQ(cancelled_runs, 0);
}

}  // namespace
}  // namespace launcher::fw
