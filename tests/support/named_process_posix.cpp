/*
 * Spawns a copy of /bin/sleep under a chosen file name and kills it again. The constructor copies
 * the binary, starts it for 120 seconds and polls /proc until the exe link names the copy; stop
 * and the destructor kill and reap it.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "named_process.h"

extern char** environ;

namespace launcher::testing {

namespace fs = std::filesystem;

ProcessId current_process_id() { return ::getpid(); }

NamedSleeper::~NamedSleeper() { stop(); }

NamedSleeper::NamedSleeper(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const fs::path program = folder / name;
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  std::string program_text = program.string();
  std::string seconds = "120";
  char* argv[] = {program_text.data(), seconds.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program_text.c_str(), nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("spawn sleeper");
  }
  pid_ = pid;
  // Wait until the process list shows it under its new name.
  for (int i = 0; i < 200; ++i) {
    // This runs up to 200 tries 5 ms apart, about one second; if the name never shows, the
    // constructor still returns without an error.
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
    if (!ec && exe.filename() == name) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void NamedSleeper::stop() {
  if (pid_ <= 0) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  int status = 0;
  // Reaps the child, retrying when a signal interrupts waitpid; resetting pid_ afterwards makes a
  // later stop, such as the destructor's, do nothing.
  while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace launcher::testing
