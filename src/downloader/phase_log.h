#pragma once
// Wall time of the phases of an update run, for the benchmark: when the
// environment variable BRENVIK_PHASE_LOG names a file, each phase appends
// one line "name seconds" to it. Without it nothing is measured or written.
#include <chrono>
#include <optional>
#include <string_view>

namespace launcher {

void log_phase(std::string_view name, double seconds) noexcept;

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
};

}  // namespace launcher
