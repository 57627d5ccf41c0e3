#include "harness_driver.h"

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

#include "commands/config/launcher_config.h"

extern char** environ;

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
  const fs::path program = folder / "launcher_harness";
  fs::copy_file(LAUNCHER_HARNESS_PATH, program, fs::copy_options::overwrite_existing);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.contains(name)) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) env_text.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::string program_text = program.string();
  std::string config_text = config_file.string();
  std::string flag = "--config";
  char* argv[] = {program_text.data(), flag.data(), config_text.data(), nullptr};
  const int err = ::posix_spawn(&pid_, program_text.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
  if (err != 0) throw std::runtime_error(std::string("spawn harness: ") + std::strerror(err));
}

HarnessProcess::~HarnessProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
}

int HarnessProcess::finish() {
  if (to_child_ >= 0) ::close(to_child_);
  to_child_ = -1;
  int status = 0;
  if (pid_ > 0) {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (from_child_ >= 0) ::close(from_child_);
  from_child_ = -1;
  return status;
}

bool HarnessProcess::read_line(std::string& line, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto at = buffer_.find('\n'); at != std::string::npos) {
      line = buffer_.substr(0, at);
      buffer_.erase(0, at + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{from_child_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

HarnessAnswer HarnessProcess::call(const std::string& cmd, const json& args, std::chrono::seconds timeout) {
  const int id = next_id_++;
  const std::string request = json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
  if (::write(to_child_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    throw std::runtime_error("write to harness");
  }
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
  for (const auto& [cmd, args] : calls) requests += json{{"id", next_id_++}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
  if (::write(to_child_, requests.data(), requests.size()) != static_cast<ssize_t>(requests.size())) {
    throw std::runtime_error("write to harness");
  }
  std::vector<json> lines;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (waiting > 0 && read_line(line, deadline)) {
    lines.push_back(json::parse(line));
    if (lines.back().contains("id")) --waiting;
  }
  if (waiting > 0) throw std::runtime_error("calls left unanswered by the harness");
  return lines;
}

json test_config(const std::string& base_url, const std::string& client_exe) {
  json config = json::parse(embedded_launcher_config());
  config["S3_CDN_URL"][std::string(BUILD_PLATFORM)] = base_url;
  config["CLIENTS"][std::string(BUILD_PLATFORM)] = {{"OpenGL", client_exe}};
  return config;
}

std::string unique_client_name() {
  static int counter = 0;
  return "brenv-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

NamedSleeper::NamedSleeper(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const fs::path program = folder / name;
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  std::string program_text = program.string();
  std::string seconds = "120";
  char* argv[] = {program_text.data(), seconds.data(), nullptr};
  if (::posix_spawn(&pid_, program_text.c_str(), nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("spawn sleeper");
  }
  // Wait until the process list shows it under its new name.
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
    if (!ec && exe.filename() == name) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

NamedSleeper::~NamedSleeper() { stop(); }

void NamedSleeper::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::vector<pid_t> zombie_children(pid_t parent) {
  std::vector<pid_t> out;
  for (auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state == 'Z') out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

}  // namespace launcher::testing
