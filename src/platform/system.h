#pragma once
// The operating-system services the core uses. One implementation per system
// family lives beside this header (posix/, windows/).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace launcher::sys {

// Full path of the running executable, or the system's error text.
Result<std::filesystem::path> current_executable_path();

// An environment variable's value; none when unset. On Windows the UTF-16
// value is converted to UTF-8 with lone surrogates kept in their (ill-formed)
// three-byte form, so a value that is not valid Unicode stays recognisable.
std::optional<std::string> get_env(const char* name);

// The executable file name of every running process, as raw bytes of the
// system's encoding (UTF-8 here, converted from UTF-16 on Windows). A fresh
// list at each call.
std::vector<std::string> running_process_names();

// Starts program with no arguments, in working_dir, with the launcher's own
// environment and standard handles. The child is not waited for; on POSIX it
// is reaped when it ends. Fails with the system's error text.
Status start_process(const std::filesystem::path& program, const std::filesystem::path& working_dir);

// Starts the executable at the path this process was started from, with the
// same arguments, and ends this process; after an update has replaced that
// file, the new one runs. Returns only on failure.
Status restart_self();

// Runs job on a new thread with a stack of stack_size bytes and the given name
// (shown by debuggers and the system's thread lists), and waits for it to end.
// Fails with the system's error text when the thread cannot start.
Status run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> job);

// How many processors this process may run on (its affinity mask, so a
// process started under `taskset` or a job's limit counts only those), at
// least 1. Falls back to the machine's count where the system cannot say.
std::size_t usable_cores();

// CPU time (user and system) that every thread of this process has used so
// far, in seconds; 0 where the system cannot say.
double process_cpu_seconds();

// Hands memory that the allocator holds free back to the system. glibc keeps
// the freed pages of every thread's arena resident until asked; a run calls
// this between phases, so that what one phase freed does not add to the next
// phase's peak. Only a hint: it never fails.
void release_free_memory() noexcept;

}  // namespace launcher::sys
