// A stand-in for the launcher executable: prints its version and arguments.
// With "--restart-when <file>" it waits for that file and then restarts itself
// the way the launcher does, once. With "--report-descriptors" as well, it
// first opens a descriptor without close-on-exec (as a library may), and the
// restarted run prints how many descriptors above 2 it was handed.
#include <dirent.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/platform/os.h"

namespace {

int descriptors_above_2() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd > 2 && fd != ::dirfd(listing)) ++count;
  }
  ::closedir(listing);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::string line = STAND_IN_VERSION;
  bool report = false;
  for (int i = 1; i < argc; ++i) {
    line += std::string(" ") + argv[i];
    report = report || std::strcmp(argv[i], "--report-descriptors") == 0;
  }
  std::printf("%s\n", line.c_str());
  const bool restarted = std::getenv("STAND_IN_RESTARTED") != nullptr;
  if (report && restarted) std::printf("descriptors above 2: %d\n", descriptors_above_2());
  std::fflush(stdout);
  if (argc < 3 || std::string(argv[1]) != "--restart-when" || restarted) return 0;
  for (int waited = 0; !std::filesystem::exists(argv[2]); ++waited) {
    if (waited > 3000) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (report && ::open("/dev/null", O_RDONLY) < 0) return 4;
  ::setenv("STAND_IN_RESTARTED", "1", 1);
  auto restarted_self = launcher::fw::os::restart_self();
  std::printf("restart failed: %s\n", restarted_self.error().c_str());
  return 3;
}
