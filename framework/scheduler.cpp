/*
 * Runs delayed jobs on one background thread. after files each job by due time in a multimap under
 * the mutex and wakes the loop, and cancel erases the job by id. The loop sleeps until the
 * earliest due time, then takes the job out and runs it. Because the entry is gone before the job
 * runs, cancelling a running job does nothing. The destructor stops the loop and joins, and jobs
 * not yet due are dropped.
 */
#include "framework/scheduler.h"

namespace launcher::fw {

TimerThread::TimerThread() : thread_([this] { loop(); }) {}

TimerThread::~TimerThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

Scheduler::Id TimerThread::after(std::chrono::milliseconds delay, Job job) {
  std::lock_guard lock(mutex_);
  const Id id = next_id_++;
  due_.emplace(std::chrono::steady_clock::now() + delay, Entry{id, std::move(job)});
  wake_.notify_all();
  return id;
}

void TimerThread::cancel(Id id) {
  std::lock_guard lock(mutex_);
  for (auto it = due_.begin(); it != due_.end(); ++it) {
    if (it->second.id == id) {
      due_.erase(it);
      return;
    }
  }
}

void TimerThread::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto first = due_.begin();
    if (first->first > std::chrono::steady_clock::now()) {
      // A copy: a cancel while waiting erases the entry, and the wait reads its time after waking.
      const auto until = first->first;
      wake_.wait_until(lock, until);
      continue;
    }
    Job job = std::move(first->second.job);
    due_.erase(first);
    // The job runs unlocked, so it can call after or cancel on this scheduler without deadlock.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace launcher::fw
