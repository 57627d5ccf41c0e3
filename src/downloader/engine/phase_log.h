#pragma once
// Wall and CPU time of the phases of an update run, for the benchmark: when
// the environment variable BRENVIK_PHASE_LOG names a file, each phase appends
// one line "name wall_seconds cpu_seconds" to it (the CPU time of every
// thread of the process, so a phase's busy cores are cpu / wall). Without it
// nothing is measured or written.
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

namespace launcher {

void log_phase(std::string_view name, double seconds, double cpu_seconds) noexcept;

// Logs the time from its construction to its end (or to stop()) under name.
class PhaseTimer {
 public:
  explicit PhaseTimer(std::string_view name);
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;
  ~PhaseTimer() { stop(); }
  void stop() noexcept;

 private:
  std::string_view name_;
  std::optional<std::chrono::steady_clock::time_point> started_;
  double cpu_started_ = 0.0;
};

// Hands what a large step freed back to the system.
void release_step_memory() noexcept;

// Runs one step of an update run as the phase `name`: timed into the phase
// log, and what it freed handed back to the system after it.
template <class Step>
decltype(auto) phase(std::string_view name, Step&& step) {
  PhaseTimer timer(name);
  struct Ending {
    PhaseTimer& timer;
    ~Ending() {
      timer.stop();
      release_step_memory();
    }
  } ending{timer};
  return std::forward<Step>(step)();
}

}  // namespace launcher
