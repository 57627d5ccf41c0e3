/*
 * Prints a fatal message and ends the process at once.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace launcher {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // _Exit runs no atexit handlers, so stderr is flushed just before it.
  std::_Exit(FATAL_EXIT_STATUS);
}

}  // namespace launcher
