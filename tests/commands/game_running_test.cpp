#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "commands/game/game_running.h"
#include "config/launcher_config.h"
#include "named_process.h"
#include "platform/system.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

TEST(GameRunning, WholeNameCaseInsensitiveMatch) {
  const std::vector<std::string> clients = {"brenv_dx_x64.exe", "brenv_gl_x64.exe"};
  struct Case {
    const char* process;
    bool running;
  };
  const Case cases[] = {
      {"BRENV_DX_X64.EXE", true},   {"brenv_gl_x64.exe", true},   {"brenv_dx_x64", false},
      {"xbrenv_dx_x64.exe", false}, {"brenv_dx_x64.exe ", false}, {"C:\\brenv_dx_x64.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(any_process_matches(clients, {"init", c.process}), c.running) << c.process;
  EXPECT_TRUE(any_process_matches({"ärger.exe"}, {"ÄRGER.EXE"}));
  EXPECT_FALSE(any_process_matches({}, {"anything"}));
}

// Process names carry their extension on Windows.
#if defined(_WIN32)
const std::string EXE = ".exe";
#else
const std::string EXE = "";
#endif

// A child process running under the given file name, in a folder of its own.
class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name)
      : dir_(fs::temp_directory_path() /
             ("game-running-" + std::to_string(testing::current_process_id()) + "-" + name)),
        sleeper_(dir_, name) {}
  ~NamedProcess() {
    sleeper_.stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
  testing::NamedSleeper sleeper_;
};

bool listed(const std::string& name) {
  auto names = sys::running_process_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(GameRunning, ProcessListGivesFullExecutableNames) {
  const std::string long_name = "brenvik_client_with_a_long_name_x64" + EXE;
  NamedProcess process(long_name);
  EXPECT_TRUE(listed(long_name));
  EXPECT_FALSE(listed(long_name.substr(0, 15)));
}

#if defined(__linux__)
// The state and thread count of a process, from /proc/PID/stat; state 0 when it is gone.
std::pair<char, int> state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {0, 0};
  std::istringstream fields(stat.substr(close + 1));
  char state = 0;
  std::string skip;
  fields >> state;
  for (int field = 4; field < 20; ++field) fields >> skip;  // the fields between state and num_threads
  int threads = 0;
  fields >> threads;
  return {state, threads};
}

// A child of this process under a short name of its own that has ended (its
// whole name is its kernel name, which is all a zombie keeps) and is not
// reaped; with a live thread, only its first thread has ended.
class EndedChild {
 public:
  EndedChild(const std::string& name, bool thread_lives) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_NAME, name.c_str());
      if (!thread_lives) ::_exit(0);
      pthread_t thread;
      ::pthread_create(
          &thread, nullptr,
          [](void*) -> void* {
            ::pause();
            return nullptr;
          },
          nullptr);
      ::syscall(SYS_exit, 0);  // the first thread ends alone, without unwinding the test's frames
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state_of(pid_) != std::pair<char, int>{'Z', thread_lives ? 2 : 1} &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~EndedChild() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

bool single_threaded() {
  std::size_t tasks = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++tasks;
  return tasks == 1;
}

TEST(GameRunning, AnEndedProcessIsNotRunningUnlessAThreadOfItLives) {
  // The child starts a thread after the fork: only safe where this process has no other thread.
  if (!single_threaded()) GTEST_SKIP() << "this test process runs threads";
  const std::string base = "brz" + std::to_string(testing::current_process_id() % 100000);
  {
    EndedChild zombie(base + "z", false);
    ASSERT_EQ(state_of(zombie.pid()), (std::pair<char, int>{'Z', 1}));
    EXPECT_FALSE(listed(base + "z")) << "a zombie counts as running";
  }
  {
    EndedChild half(base + "t", true);
    ASSERT_EQ(state_of(half.pid()), (std::pair<char, int>{'Z', 2}));
    EXPECT_TRUE(listed(base + "t")) << "a process whose first thread ended still runs";
  }
}
#endif

TEST(GameRunningDeathTest, AsksTheProcessListOnlyWhenClientsNameSomething) {
  GTEST_FLAG_SET(death_test_style, "fast");
  NamedProcess process("BRENV_TEST_CLIENT" + EXE);
  EXPECT_EXIT(
      {
        init_config(R"({"CLIENTS": {"windows": {"a": "brenv_test_client.exe"}, "linux": {"a": "brenv_test_client"},
                                    "macos": {"a": "brenv_test_client"}}})");
        std::_Exit(is_game_running() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  for (const char* config : {R"({})", R"({"CLIENTS": "x"})", R"({"CLIENTS": {"windows": {"a": 1}, "linux": {"a": 1}}})",
                             R"({"CLIENTS": {"windows": {"a": "brenv_test.exe"}, "linux": {"a": "brenv_test"}}})"}) {
    EXPECT_EXIT(
        {
          init_config(config);
          std::_Exit(is_game_running() ? 0 : 1);
        },
        ::testing::ExitedWithCode(1), "")
        << config;
  }
}

}  // namespace
}  // namespace launcher
