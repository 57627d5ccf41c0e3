#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "framework/platform/os.h"
#include "framework/user_dirs.h"

namespace launcher::fw::os {
namespace {

std::string errno_text() { return std::strerror(errno); }

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> roaming_app_data_dir() { return xdg_data_home(env_value); }
Result<std::filesystem::path> local_app_data_dir() { return xdg_data_home(env_value); }

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("Failed to create " + folder.string() + ": " + ec.message());

  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("Failed to create a temporary file in " + folder.string() + ": " + errno_text());
  ::fchmod(fd, 0644);
  auto written = write_all(fd, contents);
  if (written && ::fsync(fd) != 0) written = fail(errno_text());
  if (::close(fd) != 0 && written) written = fail(errno_text());
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(errno_text());
  if (!written) {
    ::unlink(temp.c_str());
    return fail("Failed to write " + path.string() + ": " + written.error());
  }
  // Make the rename itself durable.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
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
  ::execv("/proc/self/exe", argv.data());
  return fail("Failed to restart the launcher: " + errno_text());
}

}  // namespace launcher::fw::os
