#pragma once
// Thread starts of the runtime's pools that fail as under a process limit:
// while one of these lives, start number `first` and every `every`-th start
// after it (counted from its creation) throw std::system_error(EAGAIN).
#include <atomic>
#include <cerrno>
#include <system_error>

#include "base/runtime.h"

namespace launcher::testing {

class FailingThreadStarts {
 public:
  explicit FailingThreadStarts(int first, int every = 0) {
    first_.store(first);
    every_.store(every);
    starts_.store(0);
    failed_.store(0);
    rt::set_thread_start_check(&check);
  }
  ~FailingThreadStarts() { rt::set_thread_start_check(nullptr); }
  FailingThreadStarts(const FailingThreadStarts&) = delete;
  FailingThreadStarts& operator=(const FailingThreadStarts&) = delete;

  static int starts() { return starts_.load(); }
  static int failed() { return failed_.load(); }

 private:
  static void check() {
    const int n = ++starts_;
    const int first = first_.load();
    const int every = every_.load();
    if (n == first || (every > 0 && n > first && (n - first) % every == 0)) {
      ++failed_;
      throw std::system_error(EAGAIN, std::generic_category());
    }
  }

  static inline std::atomic<int> first_{0};
  static inline std::atomic<int> every_{0};
  static inline std::atomic<int> starts_{0};
  static inline std::atomic<int> failed_{0};
};

}  // namespace launcher::testing
