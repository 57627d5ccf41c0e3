#pragma once
// The task runtime of the core: a worker pool for command tasks and a blocking
// pool for file work. Both pools grow on demand (up to a cap) and shrink when
// idle, so a task that waits on another never starves the pool it runs on.
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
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
// A job that throws, or that no thread can be started for, yields
// "background task failed".
template <class F>
auto blocking(F&& f) -> std::invoke_result_t<std::decay_t<F>> {
  try {
    return spawn_blocking(std::forward<F>(f)).get();
  } catch (...) {
    return fail(BACKGROUND_TASK_FAILED);
  }
}

}  // namespace launcher::rt
