// A stand-in for the launcher that restarts itself the way the launcher does, once: each run appends its
// executable's path and its arguments after the first to the file its first argument names.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/platform/os.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  wchar_t exe[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
  std::string line = std::filesystem::path(std::wstring(exe, length)).string();
  for (int i = 2; i < argc; ++i) line += std::string(" ") + argv[i];
  FILE* log = std::fopen(argv[1], "ab");
  if (log == nullptr) return 3;
  std::fprintf(log, "%s\n", line.c_str());
  std::fclose(log);
  if (std::getenv("RESTART_STAND_IN_RESTARTED") != nullptr) return 0;
  _putenv_s("RESTART_STAND_IN_RESTARTED", "1");
  auto restarted = launcher::fw::os::restart_self();
  std::fprintf(stderr, "restart failed: %s\n", restarted.error().c_str());
  return 4;
}
