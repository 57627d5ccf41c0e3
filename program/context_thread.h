#pragma once
// Runs one job on a fresh thread with a stack of a given size and waits for it.
#include <cstddef>
#include <functional>

#include "base/result.h"

namespace launcher {

// Fails with the operating system's error text when the thread cannot start.
Status run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> job);

}  // namespace launcher
