#pragma once
// The task runtime of the core: a worker pool for command tasks, a blocking
// pool for file work, and bounded groups of jobs on a pool. Both pools grow on demand (up to a cap) and shrink when
// idle, so a task that waits on another never starves the pool it runs on.
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"

namespace launcher::rt {

class ThreadPool {
 public:
  ThreadPool(std::size_t max_threads, std::string name);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  // Queues job, which then runs, or throws std::system_error when the thread
  // it needs cannot be started; that leaves nothing queued and no count changed.
  void post(std::function<void()> job);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs ahead of every thread start of every pool; what it throws is that start's
// failure. For tests that make starting a thread fail; none by default.
using ThreadStartCheck = void (*)();
void set_thread_start_check(ThreadStartCheck check);

// Process-wide pools; created on first use and never torn down, because the
// process ends without waiting for tasks that still run.
ThreadPool& workers();
ThreadPool& blocking_pool();

// Text of a background job that ended without a result.
inline constexpr const char* BACKGROUND_TASK_FAILED = "background task failed";

// Throws as post does, and then f never runs.
template <class F>
auto spawn_on(ThreadPool& pool, F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
  using R = std::invoke_result_t<std::decay_t<F>>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  auto future = task->get_future();
  pool.post([task] { (*task)(); });
  return future;
}

// Starts a task on the worker pool.
template <class F>
auto spawn(F&& f) {
  return spawn_on(workers(), std::forward<F>(f));
}

// Starts a job on the blocking pool.
template <class F>
auto spawn_blocking(F&& f) {
  return spawn_on(blocking_pool(), std::forward<F>(f));
}

// Runs a job that yields Result<T> on the blocking pool and waits for it.
// A job that throws, or that no thread can be started for, yields failed_text.
template <class F>
auto blocking(F&& f, std::string_view failed_text = BACKGROUND_TASK_FAILED) -> std::invoke_result_t<std::decay_t<F>> {
  try {
    return spawn_blocking(std::forward<F>(f)).get();
  } catch (...) {
    return fail(std::string(failed_text));
  }
}

// A bounded group of jobs on a pool: at most `workers` of them run at once
// (the caller's own among them when it helps in add or wait_all; a job it
// waits for by itself runs beside them), at most `bound` wait or run
// before add() waits for room, and a job's failure is a text. A worker that
// cannot start leaves its jobs to the workers running and to the caller, who
// takes what still waits when it waits: every job runs once, on some thread,
// or is dropped. A job that throws yields `failed_text`.
class TaskGroup {
 public:
  static constexpr std::size_t UNBOUNDED = static_cast<std::size_t>(-1);

  struct Job;
  struct State;

  explicit TaskGroup(std::size_t workers, std::size_t bound = UNBOUNDED, ThreadPool& pool = blocking_pool(),
                     std::string failed_text = BACKGROUND_TASK_FAILED);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  // Drops the jobs that wait and waits for those that run.
  ~TaskGroup();

  // Queues work. While `bound` jobs are in flight the caller runs the oldest
  // waiting one itself where the worker limit lets it, else waits for room.
  std::shared_ptr<Job> add(std::function<Status()> work);
  // The job's status; run on the calling thread when no worker has taken it.
  Status wait(const std::shared_ptr<Job>& job);
  bool is_done(const std::shared_ptr<Job>& job) const;
  // Waits for every job, running those that wait, oldest first; the first failure.
  Status wait_all();
  // Jobs not yet taken never run; their status is the group's failure text, which
  // wait_all does not report.
  void drop_waiting();
  // Raises or lowers the number of jobs that run at once.
  void set_workers(std::size_t workers);
  // Whether a worker of the group ever started on the pool.
  bool started_worker() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace launcher::rt
