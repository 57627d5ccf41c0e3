#include "base/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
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

struct TaskGroup::Job {
  std::function<Status()> work;
  bool taken = false;
  bool done = false;
  Status status;
};

struct TaskGroup::State : std::enable_shared_from_this<TaskGroup::State> {
  std::mutex mutex;
  std::condition_variable changed;
  ThreadPool* pool = nullptr;
  std::string failed_text;
  std::size_t workers = 1;
  std::size_t bound = UNBOUNDED;
  std::deque<std::shared_ptr<Job>> waiting;  // not yet taken, oldest first
  std::size_t in_flight = 0;                 // added and not done
  std::size_t running = 0;                   // the caller's included
  std::size_t live = 0;                      // workers posted and not ended
  bool started = false;
  std::optional<std::string> first_failure;

  bool room_to_run() const { return running < workers; }

  // Runs job on this thread, counted among the workers or beside them;
  // called and returns with the lock held.
  void run(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Job>& job, bool counted = true) {
    job->taken = true;
    if (counted) ++running;
    lock.unlock();
    Status status;
    try {
      status = job->work();
    } catch (...) {
      status = fail(failed_text);
    }
    job->work = nullptr;  // what it holds goes with its end, not with the handle
    lock.lock();
    finish(*job, std::move(status));
    if (counted) --running;
  }

  void finish(Job& job, Status status, bool counts = true) {
    if (counts && !status && !first_failure) first_failure = status.error();
    job.status = std::move(status);
    job.done = true;
    --in_flight;
    changed.notify_all();
  }

  std::shared_ptr<Job> take_front() {
    auto job = std::move(waiting.front());
    waiting.pop_front();
    return job;
  }

  void work_loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return waiting.empty() || room_to_run(); });
      if (waiting.empty()) break;
      run(lock, take_front());
    }
    --live;
  }

  // Starts workers for the jobs that wait, up to the limit: a worker busy with
  // a long job leaves the next one to another. Called with the lock held.
  void launch() {
    while (live < workers && live < waiting.size() + running) {
      ++live;
      try {
        pool->post([self = shared_from_this()] { self->work_loop(); });
        started = true;
      } catch (...) {
        // No thread to be had: the workers running and the caller take the jobs.
        --live;
        return;
      }
    }
  }
};

TaskGroup::TaskGroup(std::size_t workers, std::size_t bound, ThreadPool& pool, std::string failed_text)
    : state_(std::make_shared<State>()) {
  state_->pool = &pool;
  state_->workers = std::max<std::size_t>(1, workers);
  state_->bound = std::max<std::size_t>(1, bound);
  state_->failed_text = std::move(failed_text);
}

TaskGroup::~TaskGroup() {
  drop_waiting();
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->in_flight == 0; });
}

std::shared_ptr<TaskGroup::Job> TaskGroup::add(std::function<Status()> work) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  std::unique_lock lock(state_->mutex);
  while (state_->in_flight >= state_->bound) {
    if (!state_->waiting.empty() && state_->room_to_run()) {
      state_->run(lock, state_->take_front());
    } else {
      state_->changed.wait(lock);
    }
  }
  state_->waiting.push_back(job);
  ++state_->in_flight;
  state_->launch();
  state_->changed.notify_all();
  return job;
}

Status TaskGroup::wait(const std::shared_ptr<Job>& job) {
  std::unique_lock lock(state_->mutex);
  if (!job->taken && !job->done) {
    // Nobody has started it: rather than wait, run it here.
    std::erase(state_->waiting, job);
    state_->run(lock, job, false);
  }
  state_->changed.wait(lock, [&] { return job->done; });
  return job->status;
}

Status TaskGroup::wait_all() {
  std::unique_lock lock(state_->mutex);
  for (;;) {
    if (!state_->waiting.empty() && state_->room_to_run()) {
      state_->run(lock, state_->take_front());
    } else if (state_->in_flight == 0) {
      break;
    } else {
      state_->changed.wait(lock);
    }
  }
  if (state_->first_failure) return fail(*state_->first_failure);
  return {};
}

void TaskGroup::drop_waiting() {
  std::deque<std::shared_ptr<Job>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->waiting);
    for (auto& job : dropped) {
      job->taken = true;
      state_->finish(*job, fail(state_->failed_text), false);
    }
  }
  for (auto& job : dropped) job->work = nullptr;
}

void TaskGroup::set_workers(std::size_t workers) {
  std::lock_guard lock(state_->mutex);
  state_->workers = std::max<std::size_t>(1, workers);
  state_->launch();
  state_->changed.notify_all();
}

bool TaskGroup::is_done(const std::shared_ptr<Job>& job) const {
  std::lock_guard lock(state_->mutex);
  return job->done;
}

bool TaskGroup::started_worker() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

ThreadPool& workers() {
  static auto* pool = new ThreadPool(256, "worker");
  return *pool;
}

ThreadPool& blocking_pool() {
  static auto* pool = new ThreadPool(512, "blocking");
  return *pool;
}

}  // namespace launcher::rt
