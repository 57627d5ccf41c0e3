/*
 * Checks how running client games are detected. any_process_matches must accept only whole
 * executable names that are equal when case is ignored. The platform's process list must give a
 * live child's full file name, and is_game_running must report a match only when the configured
 * CLIENTS for the platform name a running process. NamedProcess keeps a NamedSleeper running under
 * a chosen name in a temporary folder for one test scope. The tests that load a configuration do
 * so inside EXPECT_EXIT children, because each process sets its configuration only once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/config/game_running.h"
#include "commands/config/launcher_config.h"
#include "named_process.h"
#include "platform/system.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

TEST(GameRunning, WholeNameCaseInsensitiveMatch) {
  // The first argument lists client names and the second the running process names. "init" is
  // added so that each case also checks that a non-matching process does not count.
  const std::vector<std::string> clients = {"brenv_dx_x64.exe", "brenv_gl_x64.exe"};
  struct Case {
    const char* process;
    bool running;
  };
  // A missing extension, an extra prefix, a trailing blank or a leading path must each fail to
  // match.
  const Case cases[] = {
      {"BRENV_DX_X64.EXE", true},   {"brenv_gl_x64.exe", true},   {"brenv_dx_x64", false},
      {"xbrenv_dx_x64.exe", false}, {"brenv_dx_x64.exe ", false}, {"C:\\brenv_dx_x64.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(any_process_matches(clients, {"init", c.process}), c.running) << c.process;
  // Case is also ignored for letters outside ASCII.
  EXPECT_TRUE(any_process_matches({"ärger.exe"}, {"ÄRGER.EXE"}));
  // An empty client list never matches anything.
  EXPECT_FALSE(any_process_matches({}, {"anything"}));
}

// Process names carry their extension on Windows.
#if defined(_WIN32)
const std::string EXE = ".exe";
#else
// Process names carry no extension on POSIX.
const std::string EXE = "";
#endif

// A child process running under the given file name, in a folder of its own.
class NamedProcess {
 public:
  // The folder name holds the test process id and the client name, so runs of this test at the
  // same time use different folders.
  explicit NamedProcess(const std::string& name)
      : dir_(fs::temp_directory_path() /
             ("game-running-" + std::to_string(testing::current_process_id()) + "-" + name)),
        sleeper_(dir_, name) {}
  // The sleeper is stopped before its folder is removed; removal errors are ignored through ec.
  ~NamedProcess() {
    sleeper_.stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
  testing::NamedSleeper sleeper_;
};

// An exact, case-sensitive lookup in the current process list.
bool listed(const std::string& name) {
  auto names = sys::running_process_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(GameRunning, ProcessListGivesFullExecutableNames) {
  const std::string long_name = "brenvik_client_with_a_long_name_x64" + EXE;
  NamedProcess process(long_name);
  EXPECT_TRUE(listed(long_name));
  // The first 15 characters must not appear on their own. A list built from the short name Linux
  // keeps for each process would hold that prefix instead of the full name.
  EXPECT_FALSE(listed(long_name.substr(0, 15)));
}

TEST(GameRunningDeathTest, AsksTheProcessListOnlyWhenClientsNameSomething) {
  // The fast style forks the test process, and each child loads its own configuration.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The running name is upper-case while the configuration lists it in lower case, so a match also
  // shows that case is ignored.
  NamedProcess process("BRENV_TEST_CLIENT" + EXE);
  EXPECT_EXIT(
      {
        init_config(R"({"CLIENTS": {"windows": {"a": "brenv_test_client.exe"}, "linux": {"a": "brenv_test_client"},
                                    "macos": {"a": "brenv_test_client"}}})");
        std::_Exit(is_game_running() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // No CLIENTS, a CLIENTS that is not an object, non-string names, and names that match no running
  // process must each report no game, giving exit code 1.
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
