/*
 * Writes the phase log: log_phase appends one line under a mutex, opening the file on each call,
 * and PhaseTimer reads its clocks only when a log path is set, so stop() logs at most once.
 */
#include "downloader/engine/phase_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/system.h"

namespace launcher {

namespace {

const char* phase_log_path() {
  // Read once per process; an empty value counts as unset.
  static const char* path = std::getenv("BRENVIK_PHASE_LOG");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

}  // namespace

void log_phase(std::string_view name, double seconds, double cpu_seconds) noexcept {
  const char* path = phase_log_path();
  if (path == nullptr) return;
  static std::mutex lock;
  std::lock_guard held(lock);
  if (std::FILE* out = std::fopen(path, "a")) {
    // %.*s prints name by its length, since a string_view need not end in a null.
    std::fprintf(out, "%.*s %.6f %.6f\n", static_cast<int>(name.size()), name.data(), seconds, cpu_seconds);
    std::fclose(out);
  }
}

void release_step_memory() noexcept { sys::release_free_memory(); }

PhaseTimer::PhaseTimer(std::string_view name) : name_(name) {
  if (phase_log_path() == nullptr) return;
  cpu_started_ = sys::process_cpu_seconds();
  started_ = std::chrono::steady_clock::now();
}

void PhaseTimer::stop() noexcept {
  if (!started_) return;
  log_phase(name_, std::chrono::duration<double>(std::chrono::steady_clock::now() - *started_).count(),
            sys::process_cpu_seconds() - cpu_started_);
  started_.reset();
}

}  // namespace launcher
