#pragma once
// Runs a copy of launcher_harness in a folder of its own (so that its client
// directory is <folder>/brenv) and talks to it one call at a time.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace launcher::testing {

struct HarnessAnswer {
  nlohmann::json line;                 // {"id":..,"ok":..} or {"id":..,"err":..}
  std::vector<nlohmann::json> events;  // {"event":..,"payload":..} lines printed before it, in order

  bool ok() const { return line.contains("ok"); }
  const nlohmann::json& value() const { return line.at("ok"); }
  std::string error() const { return line.contains("err") ? line.at("err").get<std::string>() : "<answered ok>"; }
  std::vector<std::string> event_names() const;
  std::vector<nlohmann::json> payloads(const std::string& event) const;
};

class HarnessProcess {
 public:
  // Copies the harness into folder and starts it with --config config_file and
  // the current environment plus env (a value "" unsets the variable).
  HarnessProcess(const std::filesystem::path& folder, const std::filesystem::path& config_file,
                 const std::map<std::string, std::string>& env = {});
  ~HarnessProcess();
  HarnessProcess(const HarnessProcess&) = delete;
  HarnessProcess& operator=(const HarnessProcess&) = delete;

  HarnessAnswer call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object(),
                     std::chrono::seconds timeout = std::chrono::seconds(120));

  // Sends every call at once, then reads until all are answered; every line in
  // the order printed.
  std::vector<nlohmann::json> call_together(const std::vector<std::pair<std::string, nlohmann::json>>& calls,
                                            std::chrono::seconds timeout = std::chrono::seconds(120));

  pid_t pid() const { return pid_; }
  std::filesystem::path client_dir() const { return folder_ / "brenv"; }
  std::filesystem::path temp_dir() const { return folder_ / "temp"; }

  // Ends its input and waits for it to exit; the exit status.
  int finish();

 private:
  bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline);

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  int next_id_ = 1;
};

// The embedded launcher configuration with this platform's download base
// replaced, and its CLIENTS set to {"OpenGL": client_exe}. Tests give each run
// its own executable name, so that a game process one test keeps running is
// not seen by another test that runs at the same time.
nlohmann::json test_config(const std::string& base_url, const std::string& client_exe);

// An executable name no other test run uses.
std::string unique_client_name();

// A child process that stays alive under an executable name of our choosing
// (a copy of /bin/sleep), for the running-game checks.
class NamedSleeper {
 public:
  NamedSleeper(const std::filesystem::path& folder, const std::string& name);
  ~NamedSleeper();
  void stop();  // kills and reaps it

 private:
  pid_t pid_ = -1;
};

// Child processes of pid that are zombies.
std::vector<pid_t> zombie_children(pid_t pid);

}  // namespace launcher::testing
