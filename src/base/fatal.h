#pragma once
#include <string_view>

namespace launcher {

// Exit status of every fatal start-up error.
inline constexpr int FATAL_EXIT_STATUS = 101;

// Writes the message to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace launcher
