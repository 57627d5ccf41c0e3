// A stand-in for the launcher executable: prints its version and arguments.
// With "--restart-when <file>" it waits for that file and then restarts itself
// the way the launcher does, once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/platform/os.h"

int main(int argc, char** argv) {
  std::string line = STAND_IN_VERSION;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (argc < 3 || std::string(argv[1]) != "--restart-when" || std::getenv("STAND_IN_RESTARTED") != nullptr) return 0;
  for (int waited = 0; !std::filesystem::exists(argv[2]); ++waited) {
    if (waited > 3000) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::setenv("STAND_IN_RESTARTED", "1", 1);
  auto restarted = launcher::fw::os::restart_self();
  std::printf("restart failed: %s\n", restarted.error().c_str());
  return 3;
}
