#pragma once
// A child process that stays alive under an executable name of our choosing, for the running-game checks:
// a copy of /bin/sleep, or on Windows of the client stub (client_stub.cpp).
#include <cstdint>
#include <filesystem>
#include <string>

namespace launcher::testing {

using ProcessId = std::int64_t;

class NamedSleeper {
 public:
  // Returns once the process list shows the process under its name.
  NamedSleeper(const std::filesystem::path& folder, const std::string& name);
  ~NamedSleeper();
  NamedSleeper(const NamedSleeper&) = delete;
  NamedSleeper& operator=(const NamedSleeper&) = delete;
  void stop();  // kills and reaps it

 private:
  ProcessId pid_ = -1;
  [[maybe_unused]] std::intptr_t process_ = -1;  // the process handle on Windows
};

// The id of this test process.
ProcessId current_process_id();

}  // namespace launcher::testing
