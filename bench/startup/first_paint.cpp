// Starts a program on the current X display and reports the time from exec to
// the first frame its window paints at the screen centre, then the resident
// memory of the program and all its descendants (the web view's processes).
// Usage: first_paint <settle-ms> <program> [args...]
// Prints: first_paint_ms rss_kib pss_kib processes
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every process whose parent chain leads to root. Only the entries that /proc
// lists are processes; threads have stat files too but are not listed.
std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::ifstream stat(entry.path() / "stat");
    if (!stat) continue;
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  std::vector<pid_t> found{root};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, ppid] : parent) {
      if (ppid == found[i]) found.push_back(pid);
    }
  }
  return found;
}

long field_kib(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == name) {
      in >> value;
      return value;
    }
    std::string skip;
    std::getline(in, skip);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_paint <settle-ms> <program> [args...]\n");
    return 2;
  }
  const int settle_ms = std::atoi(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "first_paint: cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const int cx = DisplayWidth(display, DefaultScreen(display)) / 2;
  const int cy = DisplayHeight(display, DefaultScreen(display)) / 2;
  auto centre_pixel = [&] {
    XImage* image = XGetImage(display, root, cx, cy, 1, 1, AllPlanes, ZPixmap);
    const unsigned long value = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
    if (image) XDestroyImage(image);
    return value;
  };
  const unsigned long before = centre_pixel();

  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  double paint_ms = -1;
  while (Clock::now() - start < std::chrono::seconds(20)) {
    if (centre_pixel() != before) {
      paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  long rss = 0, pss = 0;
  const auto processes = descendants(child);
  for (pid_t pid : processes) {
    rss += field_kib("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
    pss += field_kib("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
  }
  std::printf("%.1f %ld %ld %zu\n", paint_ms, rss, pss, processes.size());
  std::fflush(stdout);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  XCloseDisplay(display);
  return paint_ms < 0 ? 1 : 0;
}
