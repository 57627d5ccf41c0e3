#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/config/launcher_config.h"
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
      {"BRENV_DX_X64.EXE", true}, {"brenv_gl_x64.exe", true},   {"brenv_dx_x64", false},
      {"xbrenv_dx_x64.exe", false}, {"brenv_dx_x64.exe ", false}, {"C:\\brenv_dx_x64.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(any_process_matches(clients, {"init", c.process}), c.running) << c.process;
  EXPECT_TRUE(any_process_matches({"ärger.exe"}, {"ÄRGER.EXE"}));
  EXPECT_FALSE(any_process_matches({}, {"anything"}));
}

// A child process running a copy of sleep under the given file name.
class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name) {
    dir_ = fs::temp_directory_path() / ("game-running-" + std::to_string(::getpid()) + "-" + name);
    fs::create_directories(dir_);
    fs::copy_file("/bin/sleep", dir_ / name, fs::copy_options::overwrite_existing);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close_range(3, ~0U, 0);  // keep the test's own pipes from outliving it
      const std::string path = (dir_ / name).string();
      ::execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let exec finish
  }
  ~NamedProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

bool listed(const std::string& name) {
  auto names = sys::running_process_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(GameRunning, ProcessListGivesFullExecutableNames) {
  const std::string long_name = "brenvik_client_with_a_long_name_x64";
  NamedProcess process(long_name);
  EXPECT_TRUE(listed(long_name));
  EXPECT_FALSE(listed(long_name.substr(0, 15)));
}

TEST(GameRunningDeathTest, AsksTheProcessListOnlyWhenClientsNameSomething) {
  GTEST_FLAG_SET(death_test_style, "fast");
  NamedProcess process("BRENV_TEST_CLIENT");
  EXPECT_EXIT(
      {
        init_config(R"({"CLIENTS": {"windows": {"a": "brenv_test_client"}, "linux": {"a": "brenv_test_client"},
                                    "macos": {"a": "brenv_test_client"}}})");
        std::_Exit(is_game_running() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  for (const char* config : {R"({})", R"({"CLIENTS": "x"})", R"({"CLIENTS": {"windows": {"a": 1}, "linux": {"a": 1}}})",
                             R"({"CLIENTS": {"windows": {"a": "brenv_test"}, "linux": {"a": "brenv_test"}}})"}) {
    EXPECT_EXIT(
        {
          init_config(config);
          std::_Exit(is_game_running() ? 0 : 1);
        },
        testing::ExitedWithCode(1), "")
        << config;
  }
}

}  // namespace
}  // namespace launcher
