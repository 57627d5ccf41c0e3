#include "base/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace launcher::rt {

namespace {
constexpr auto IDLE_EXIT_AFTER = std::chrono::seconds(10);
std::atomic<ThreadStartCheck> thread_start_check{nullptr};

void check_thread_start() {
  if (auto check = thread_start_check.load()) check();
}
}  // namespace

void set_thread_start_check(ThreadStartCheck check) { thread_start_check.store(check); }

struct ThreadPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::size_t max_threads;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
  std::string name;
};

namespace {

void worker_loop(const std::shared_ptr<ThreadPool::State>& s);

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads, std::string name) : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->name = std::move(name);
}

ThreadPool::~ThreadPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
}

void ThreadPool::post(std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  // Idle threads only count for jobs not already waiting for them; a burst of
  // posts must not pile up behind one idle thread.
  if (state_->idle <= state_->jobs.size() && state_->threads < state_->max_threads) {
    // The thread starts first, under the lock, and only then is the job
    // queued: a start that throws leaves no job that runs later, and no
    // thread counted.
    check_thread_start();
    std::thread([s = state_] { worker_loop(s); }).detach();
    ++state_->threads;
  }
  state_->jobs.push_back(std::move(job));
  if (state_->idle > 0) state_->wake.notify_one();
}

namespace {

void worker_loop(const std::shared_ptr<ThreadPool::State>& s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    while (s->jobs.empty()) {
      if (s->stopping) {
        --s->threads;
        return;
      }
      ++s->idle;
      bool woke = s->wake.wait_for(lock, IDLE_EXIT_AFTER, [&] { return !s->jobs.empty() || s->stopping; });
      --s->idle;
      if (!woke) {
        --s->threads;
        return;
      }
    }
    auto job = std::move(s->jobs.front());
    s->jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job's own future carries its failure; nothing escapes the pool.
    }
    lock.lock();
  }
}

}  // namespace

ThreadPool& workers() {
  static auto* pool = new ThreadPool(256, "worker");
  return *pool;
}

ThreadPool& blocking_pool() {
  static auto* pool = new ThreadPool(512, "blocking");
  return *pool;
}

}  // namespace launcher::rt
