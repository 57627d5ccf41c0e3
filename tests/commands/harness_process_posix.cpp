// The POSIX halves of the harness driver: posix_spawn, pipes and /proc.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "harness_driver.h"

// The parent's own environment, the base from which the child's environment is built.
extern char** environ;

namespace launcher::testing {

namespace fs = std::filesystem;

void HarnessProcess::start(const fs::path& program, const fs::path& config_file,
                           const std::map<std::string, std::string>& env) {
  // env_text owns the strings that envp points into, so it must stay alive and unresized until
  // posix_spawn returns. Any inherited entry whose name appears in env is dropped here. A
  // non-empty value is added below in its place, and an empty one is not, so {"HOME": ""} removes
  // HOME from the child.
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // An entry with no '=' yields npos, so the whole entry counts as its name.
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.contains(name)) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) env_text.push_back(name + "=" + value);
  }
  // Pointers into env_text, ended by the null entry that execve-style calls expect.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 actions below give the child
  // stdin and stdout without that flag, and stderr is left inherited.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::string program_text = program.string();
  std::string config_text = config_file.string();
  std::string flag = "--config";
  char* argv[] = {program_text.data(), flag.data(), config_text.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp, so program must be a path and is not searched for in PATH.
  const int err = ::posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The fields are stored before the error check so that finish can still close the parent's pipe
  // ends after a failed spawn. When pid_ is not positive, finish skips the wait.
  pid_ = pid;
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
  if (err != 0) throw std::runtime_error(std::string("spawn harness: ") + std::strerror(err));
}

// SIGKILL cannot be caught or ignored. The child stays a zombie until finish reaps it with
// waitpid.
void HarnessProcess::kill() { ::kill(static_cast<pid_t>(pid_), SIGKILL); }

// Closing to_child_ first gives the child end of input, which is what lets it exit on its own. The
// result is the raw waitpid status word, to be read with WIFEXITED and WEXITSTATUS, not a plain
// exit code. A second call finds every field at -1 and returns 0.
int HarnessProcess::finish() {
  if (to_child_ >= 0) ::close(static_cast<int>(to_child_));
  to_child_ = -1;
  int status = 0;
  if (pid_ > 0) {
    // Only EINTR retries; any other waitpid error ends the loop and leaves status as it was.
    while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (from_child_ >= 0) ::close(static_cast<int>(from_child_));
  from_child_ = -1;
  return status;
}

// The time left is recomputed on each pass. A poll that times out, or is interrupted, loops back
// and then returns 0 once the deadline has passed.
std::size_t HarnessProcess::read_some(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    // poll also reports POLLHUP when the child closes its end; the read then returns 0, which is
    // passed on as the end.
    pollfd fd{static_cast<int>(from_child_), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(static_cast<int>(from_child_), out, size);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

void HarnessProcess::write_all(const std::string& text) {
  // A single write; a short write counts as a failure and is not retried.
  if (::write(static_cast<int>(to_child_), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("write to harness");
  }
}

// Scans each numeric /proc entry and reads the state and parent id from its stat line.
std::vector<ProcessId> zombie_children(ProcessId parent) {
  std::vector<ProcessId> out;
  for (auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that exits after the directory is listed leaves an unreadable stat file and is
    // skipped.
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    ProcessId ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state == 'Z') out.push_back(std::stoll(name));
  }
  return out;
}

}  // namespace launcher::testing
