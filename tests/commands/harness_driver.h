#pragma once
// Runs a copy of launcher_harness in a folder of its own (so that its client
// directory is <folder>/brenv) and talks to it one call at a time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "named_process.h"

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

  ProcessId pid() const { return pid_; }
  std::filesystem::path client_dir() const { return folder_ / "brenv"; }
  std::filesystem::path temp_dir() const { return folder_ / "temp"; }

  // Ends its input and waits for it to exit; the exit status.
  int finish();

 private:
  bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline);
  // One platform's halves: starting the child, its pipes, and the end of it.
  void start(const std::filesystem::path& program, const std::filesystem::path& config_file,
             const std::map<std::string, std::string>& env);
  void kill();
  // Bytes the child printed, waiting until the deadline; 0 at its end or at the deadline.
  std::size_t read_some(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline);
  void write_all(const std::string& text);

  std::filesystem::path folder_;
  ProcessId pid_ = -1;
  std::intptr_t process_ = -1;  // the process handle on Windows
  std::intptr_t to_child_ = -1;
  std::intptr_t from_child_ = -1;
  std::string buffer_;
  int next_id_ = 1;
};

// The embedded launcher configuration with this platform's download base
// replaced, and its CLIENTS set to {"OpenGL": client_exe}. Tests give each run
// its own executable name, so that a game process one test keeps running is
// not seen by another test that runs at the same time.
nlohmann::json test_config(const std::string& base_url, const std::string& client_exe);

// An executable name no other test run uses (with ".exe" on Windows).
std::string unique_client_name();

// Child processes of pid that are zombies (none on Windows, which keeps no zombies).
std::vector<ProcessId> zombie_children(ProcessId pid);

}  // namespace launcher::testing
