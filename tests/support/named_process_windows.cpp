#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "named_process.h"
#include "platform/system.h"

namespace launcher::testing {

namespace fs = std::filesystem;

namespace {
HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
}  // namespace

ProcessId current_process_id() { return GetCurrentProcessId(); }

NamedSleeper::~NamedSleeper() { stop(); }

NamedSleeper::NamedSleeper(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const fs::path program = folder / name;
  fs::copy_file(LAUNCHER_CLIENT_STUB_PATH, program, fs::copy_options::overwrite_existing);
  std::wstring command_line = L"\"" + program.wstring() + L"\" --sleep 120";
  // No standard handles: the sleeper must not keep the test's output pipe open.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &info)) {
    throw std::runtime_error("spawn sleeper: error " + std::to_string(GetLastError()));
  }
  // A death test re-runs the test in a child that ends without destructors: the sleeper goes with whichever
  // process started it, through a job that kills its processes when its last handle closes.
  static HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return created;
  }();
  AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  pid_ = info.dwProcessId;
  // Wait until the process list shows it under its name.
  for (int i = 0; i < 400; ++i) {
    const auto names = sys::running_process_names();
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void NamedSleeper::stop() {
  if (process_ == -1) return;
  TerminateProcess(as_handle(process_), 1);
  WaitForSingleObject(as_handle(process_), INFINITE);
  CloseHandle(as_handle(process_));
  process_ = -1;
  pid_ = -1;
}

}  // namespace launcher::testing
