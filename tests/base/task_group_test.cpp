// The bounded task group: every job runs once or is dropped, whichever of
// its thread starts fail, and its failures come back as texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/runtime.h"
#include "thread_start_faults.h"

namespace launcher::rt {
namespace {

// Tracks how many jobs run at once.
struct Concurrency {
  std::atomic<int> now{0};
  std::atomic<int> peak{0};
  void enter() {
    const int n = ++now;
    int p = peak.load();
    while (n > p && !peak.compare_exchange_weak(p, n)) {
    }
  }
  void leave() { --now; }
};

// Whichever thread starts fail, every job runs exactly once, no more than the
// workers at once, and the caller takes what no worker could.
TEST(TaskGroup, EveryJobRunsOnceWhicheverThreadStartsFail) {
  struct Case {
    int first;
    int every;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 1}, Case{2, 2}, Case{3, 5}}) {
    SCOPED_TRACE(::testing::Message() << "first " << c.first << " every " << c.every);
    ThreadPool pool(16, "test");
    Concurrency running;
    std::vector<std::atomic<int>> runs(200);
    {
      testing::FailingThreadStarts faults(c.first, c.every);
      TaskGroup group(4, 8, pool);
      for (std::size_t i = 0; i < runs.size(); ++i) {
        group.add([&, i]() -> Status {
          running.enter();
          ++runs[i];
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          running.leave();
          return {};
        });
      }
      EXPECT_EQ(group.wait_all(), Status{});
      if (c.first == 1 && c.every == 1) {
        EXPECT_FALSE(group.started_worker());
      }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
    EXPECT_LE(running.peak.load(), 4);
  }
}

// A job that throws, and a job that fails, each give their text; the others run.
TEST(TaskGroup, ThrowingJobGivesTheGroupsFailureText) {
  TaskGroup group(2, TaskGroup::UNBOUNDED, blocking_pool(), "Extraction task failed: background task failed");
  std::atomic<int> ran{0};
  auto thrower = group.add([]() -> Status { throw std::runtime_error("boom"); });
  auto failer = group.add([]() -> Status { return fail("its own text"); });
  auto fine = group.add([&]() -> Status {
    ++ran;
    return {};
  });
  EXPECT_EQ(group.wait(thrower), fail("Extraction task failed: background task failed"));
  EXPECT_EQ(group.wait(failer), fail("its own text"));
  EXPECT_EQ(group.wait(fine), Status{});
  // Whichever of the two failures ended first.
  const Status all = group.wait_all();
  EXPECT_TRUE(all == fail("Extraction task failed: background task failed") || all == fail("its own text"));
  EXPECT_FALSE(all.has_value());
  EXPECT_EQ(ran.load(), 1);
}

// add() never lets more than `bound` jobs be in flight: it waits for room.
TEST(TaskGroup, AddWaitsWhileBoundJobsAreInFlight) {
  ThreadPool pool(8, "test");
  constexpr int bound = 3;
  std::atomic<int> in_flight{0};
  int peak = 0;
  TaskGroup group(2, bound, pool);
  for (int i = 0; i < 60; ++i) {
    group.add([&]() -> Status {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --in_flight;
      return {};
    });
    peak = std::max(peak, ++in_flight);
  }
  EXPECT_EQ(group.wait_all(), Status{});
  EXPECT_LE(peak, bound);
  EXPECT_EQ(in_flight.load(), 0);
}

// With one worker the jobs run in order and never two at once, the caller's
// help included: a stream digest relies on it.
TEST(TaskGroup, OneWorkerRunsJobsInOrderWithTheCallersHelp) {
  for (int first_failing : {0, 1, 2}) {
    SCOPED_TRACE(first_failing);
    ThreadPool pool(4, "test");
    testing::FailingThreadStarts faults(first_failing, first_failing == 2 ? 2 : 0);
    Concurrency running;
    std::vector<int> order;
    TaskGroup group(1, 2, pool);
    for (int i = 0; i < 100; ++i) {
      group.add([&, i]() -> Status {
        running.enter();
        order.push_back(i);
        running.leave();
        return {};
      });
    }
    EXPECT_EQ(group.wait_all(), Status{});
    EXPECT_EQ(running.peak.load(), 1);
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  }
}

// The caller takes a job no worker has taken, even while every worker is busy;
// a job it waits for that a worker runs is waited for.
TEST(TaskGroup, WaitRunsAnUntakenJobOnTheCallersThread) {
  ThreadPool pool(4, "test");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> busy_started;
  TaskGroup group(1, TaskGroup::UNBOUNDED, pool);
  auto busy = group.add([&]() -> Status {
    busy_started.set_value();
    released.wait();
    return {};
  });
  busy_started.get_future().wait();
  std::thread::id ran_on;
  auto queued = group.add([&]() -> Status {
    ran_on = std::this_thread::get_id();
    return {};
  });
  EXPECT_EQ(group.wait(queued), Status{});
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  release.set_value();
  EXPECT_EQ(group.wait(busy), Status{});
}

// Jobs dropped before any thread took them never run, and the group's end
// waits for the one running.
TEST(TaskGroup, DroppedJobsNeverRun) {
  ThreadPool pool(4, "test");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> busy_started;
  std::atomic<int> dropped_ran{0};
  std::atomic<bool> busy_ended{false};
  {
    TaskGroup group(1, TaskGroup::UNBOUNDED, pool);
    group.add([&]() -> Status {
      busy_started.set_value();
      released.wait();
      busy_ended = true;
      return {};
    });
    busy_started.get_future().wait();
    auto later = group.add([&]() -> Status {
      ++dropped_ran;
      return {};
    });
    group.drop_waiting();
    EXPECT_EQ(group.wait(later), fail(BACKGROUND_TASK_FAILED));
    std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release.set_value();
    }).detach();
  }
  EXPECT_TRUE(busy_ended.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(dropped_ran.load(), 0);
}

}  // namespace
}  // namespace launcher::rt
