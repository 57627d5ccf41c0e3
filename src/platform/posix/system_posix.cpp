#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__APPLE__)
#include <libproc.h>
#include <mach-o/dyld.h>
#endif

#include "platform/os_error.h"
#include "platform/system.h"

extern char** environ;

namespace launcher::sys {

namespace {

// Read as the process starts: once an update has renamed a new file over the
// executable, /proc/self/exe names the old, deleted one.
std::string read_own_executable_link() {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
  target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return target;
}
const std::string executable_at_start = read_own_executable_link();

// Every descriptor above 2 (sockets, files, the display connection) is this
// process's, not the new image's. They are marked rather than closed, so that a
// failed exec leaves this process working.
void mark_descriptors_close_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 lack the flag: each open descriptor in turn.
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == ::dirfd(listing)) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(listing);
}

std::string base_name(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

#if !defined(__APPLE__)
std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data;
  std::getline(in, data, '\0');
  return data;
}

// Whether a process has ended and waits to be reaped: its state (the field
// after the name in parentheses) is Z or X, and no thread of it lives on (a
// process whose first thread ended alone shows Z as well, with its other
// threads counted in num_threads, the 17th field after the state).
bool ended(const std::string& dir) {
  const std::string stat = read_small_file(dir + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  if (state != 'Z' && state != 'X') return false;
  std::size_t at = close + 2;
  for (int field = 0; field < 17 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return true;
  return std::strtol(stat.c_str() + at + 1, nullptr, 10) <= 1;
}

// The executable file name of one process. The exe link gives the whole name;
// where it cannot be read (another user's process, a kernel thread, a process
// that has ended) the kernel's short name is used, lengthened from argv[0] when
// it was cut at 15. A process that has ended is not running: it has no name.
std::optional<std::string> process_name(const std::string& pid) {
  const std::string dir = "/proc/" + pid;
  char target[4096];
  ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target);
  if (n > 0) {
    std::string link(target, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (link.ends_with(deleted)) link.resize(link.size() - deleted.size());
    return base_name(link);
  }
  if (ended(dir)) return std::nullopt;
  std::string comm = read_small_file(dir + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (comm.empty()) return std::nullopt;
  if (comm.size() >= 15) {
    std::string argv0 = base_name(read_small_file(dir + "/cmdline"));
    if (argv0.starts_with(comm)) return argv0;
  }
  return comm;
}
#endif

struct ThreadStart {
  const char* name;
  std::function<void()> job;
};

void* thread_main(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  pthread_setname_np(pthread_self(), start->name);
  start->job();
  return nullptr;
}

}  // namespace

Result<std::filesystem::path> current_executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return fail("Failed to get executable path");
  buffer.resize(std::strlen(buffer.c_str()));
  std::error_code ec;
  auto canonical = std::filesystem::canonical(buffer, ec);
  if (ec) return fail(ec.message());
  return canonical;
#else
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text_numbered(ec.value()));
  return path;
#endif
}

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
#if defined(__APPLE__)
  int count = proc_listallpids(nullptr, 0);
  std::vector<pid_t> pids(static_cast<std::size_t>(count > 0 ? count * 2 : 0));
  count = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  for (int i = 0; i < count; ++i) {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    if (proc_pidpath(pids[static_cast<std::size_t>(i)], path, sizeof path) > 0) names.push_back(base_name(path));
  }
#else
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return names;
  while (dirent* entry = ::readdir(proc)) {
    std::string_view pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (auto name = process_name(std::string(pid))) names.push_back(std::move(*name));
  }
  ::closedir(proc);
#endif
  return names;
}

Status start_process(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  std::string program_text = program.string();
  char* argv[] = {program_text.data(), nullptr};
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return fail(os_error_text_numbered(err));
  // The child is not watched, but it is reaped when it ends so that repeated
  // starts leave no zombie processes behind.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to reap it: the game runs all the same, and once it ends it
    // is a zombie, which no running-game check counts.
  }
  return {};
}

Status restart_self() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < raw.size();) {
    const auto end = raw.find('\0', start);
    args.emplace_back(raw.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) args.emplace_back("brenvik-launcher");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (executable_at_start.empty()) return fail("Failed to restart the launcher: its executable is unknown");
  mark_descriptors_close_on_exec();
  ::execv(executable_at_start.c_str(), argv.data());
  return fail("Failed to restart the launcher: " + os_error_text(errno));
}

Status run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> job) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) return fail(os_error_text(rc));
  ThreadStart start{name, std::move(job)};
  pthread_t thread{};
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

std::size_t usable_cores() {
#if defined(__linux__)
  // The set is sized for the machine: the fixed cpu_set_t stops at 1,024 CPUs.
  for (std::size_t cpus = std::max<std::size_t>(CPU_SETSIZE, std::thread::hardware_concurrency()); cpus <= 65536;
       cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int got = ::sched_getaffinity(::getpid(), bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const int err = errno;
    CPU_FREE(set);
    if (got == 0 && count > 0) return static_cast<std::size_t>(count);
    if (got != 0 && err == EINVAL) continue;  // more CPUs than the set holds
    break;
  }
#endif
  // macOS has no affinity masks: every processor is usable.
  return std::max(1u, std::thread::hardware_concurrency());
}

double process_cpu_seconds() {
  timespec used{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return 0.0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

void release_free_memory() noexcept {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace launcher::sys
