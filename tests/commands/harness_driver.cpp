/*
 * Drives a copy of the harness program over JSON lines: each request carries an id, cmd and args,
 * and each reply is either an event or an answer with a request's id. HarnessProcess copies the
 * program into its folder and starts it. call and call_together write requests and read replies
 * through read_line, whose buffer_ joins lines split across reads.
 */
#include "harness_driver.h"

#include <stdexcept>

#include "config/launcher_config.h"

namespace launcher::testing {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> HarnessAnswer::event_names() const {
  std::vector<std::string> out;
  for (auto& e : events) out.push_back(e.at("event").get<std::string>());
  return out;
}

std::vector<json> HarnessAnswer::payloads(const std::string& event) const {
  std::vector<json> out;
  for (auto& e : events) {
    if (e.at("event") == event) out.push_back(e.at("payload"));
  }
  return out;
}

HarnessProcess::HarnessProcess(const fs::path& folder, const fs::path& config_file,
                               const std::map<std::string, std::string>& env)
    : folder_(folder) {
  fs::create_directories(folder);
  const fs::path program = folder / fs::path(LAUNCHER_HARNESS_PATH).filename();
  fs::copy_file(LAUNCHER_HARNESS_PATH, program, fs::copy_options::overwrite_existing);
  start(program, config_file, env);
}

HarnessProcess::~HarnessProcess() {
  if (pid_ > 0) {
    kill();
    finish();
  }
}

// Serves whole lines from buffer_ first and reads only when none is there. Returns false at the
// deadline or when read_some gives 0 bytes, leaving a partial line buffered.
bool HarnessProcess::read_line(std::string& line, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto at = buffer_.find('\n'); at != std::string::npos) {
      line = buffer_.substr(0, at);
      buffer_.erase(0, at + 1);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    char chunk[65536];
    const std::size_t n = read_some(chunk, sizeof chunk, deadline);
    if (n == 0) return false;
    buffer_.append(chunk, n);
  }
}

// Lines with neither an event nor this id, such as late answers to earlier calls, are dropped.
// json::parse throws on a line that is not JSON.
HarnessAnswer HarnessProcess::call(const std::string& cmd, const json& args, std::chrono::seconds timeout) {
  const int id = next_id_++;
  const std::string request = json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
  write_all(request);
  HarnessAnswer answer;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (read_line(line, deadline)) {
    json parsed = json::parse(line);
    if (parsed.contains("event")) {
      answer.events.push_back(std::move(parsed));
    } else if (parsed.value("id", json()) == id) {
      answer.line = std::move(parsed);
      return answer;
    }
  }
  throw std::runtime_error("no answer from the harness to " + cmd);
}

std::vector<json> HarnessProcess::call_together(const std::vector<std::pair<std::string, json>>& calls,
                                                std::chrono::seconds timeout) {
  std::string requests;
  std::size_t waiting = calls.size();
  for (const auto& [cmd, args] : calls)
    requests += json{{"id", next_id_++}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
  write_all(requests);
  std::vector<json> lines;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (waiting > 0 && read_line(line, deadline)) {
    lines.push_back(json::parse(line));
    // Any line with an id counts as an answer, whatever the id. Events and answers are returned in
    // arrival order.
    if (lines.back().contains("id")) --waiting;
  }
  if (waiting > 0) throw std::runtime_error("calls left unanswered by the harness");
  return lines;
}

// Only this build platform's CDN URL and client list change, and the list becomes a single OpenGL
// entry.
json test_config(const std::string& base_url, const std::string& client_exe) {
  json config = json::parse(embedded_launcher_config());
  config["S3_CDN_URL"][std::string(BUILD_PLATFORM)] = base_url;
  config["CLIENTS"][std::string(BUILD_PLATFORM)] = {{"OpenGL", client_exe}};
  return config;
}

std::string unique_client_name() {
  static int counter = 0;
#if defined(_WIN32)
  const char* extension = ".exe";
#else
  const char* extension = "";
#endif
  // The static counter keeps names apart within one process, and the process id keeps them apart
  // between processes.
  return "brenv-" + std::to_string(current_process_id()) + "-" + std::to_string(++counter) + extension;
}

}  // namespace launcher::testing
