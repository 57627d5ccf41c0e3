#pragma once
// Delayed jobs with cancellation, for the store's debounced auto-save and the
// reads of its files off the main loop. The interface lets tests drive time by hand.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace launcher::fw {

class Scheduler {
 public:
  using Job = std::function<void()>;
  using Id = std::uint64_t;
  virtual ~Scheduler() = default;
  virtual Id after(std::chrono::milliseconds delay, Job job) = 0;
  // A cancelled job never runs; cancelling a job that ran or is running is a no-op.
  virtual void cancel(Id id) = 0;
};

// Runs due jobs on one background thread of its own.
class TimerThread final : public Scheduler {
 public:
  TimerThread();
  ~TimerThread() override;
  Id after(std::chrono::milliseconds delay, Job job) override;
  void cancel(Id id) override;

 private:
  struct Entry {
    Id id;
    Job job;
  };
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, Entry> due_;
  Id next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace launcher::fw
