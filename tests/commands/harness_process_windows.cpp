// The Windows halves of the harness driver: CreateProcessW, anonymous pipes and the process list.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <thread>

#include "harness_driver.h"

namespace launcher::testing {

namespace fs = std::filesystem;

namespace {

// The shared header keeps handles as std::intptr_t with -1 meaning none; these two convert between
// that and HANDLE.
HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t as_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// The narrow-to-wide conversion is the one std::filesystem::path applies to a std::string.
std::wstring wide(const std::string& text) { return fs::path(text).wstring(); }

// Lengths must match, then each character is compared after towupper, so "Path" and "PATH" are the
// same name. This is a per-character mapping, not full case folding.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// The current environment without the names in env, plus the non-empty values of env, as a block for
// CreateProcessW. Names compare without regard to case, as Windows does.
std::wstring environment_block(const std::map<std::string, std::string>& env) {
  // Each entry is followed by its own L'\0', and a final extra L'\0' ends the block, the layout
  // CreateProcessW expects.
  std::wstring block;
  // The returned block is a run of NUL-terminated strings ended by an empty one, so each step
  // advances past the entry and its terminator.
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* entry = current; *entry != 0; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    // Entries of the drives' current folders begin with "=".
    const std::size_t equals = text.find(L'=', 1);
    const std::wstring_view name = text.substr(0, equals);
    // Every env name is widened again for each inherited entry; names that differ only in case
    // also replace the inherited variable.
    const bool replaced =
        std::any_of(env.begin(), env.end(), [&](const auto& item) { return same_name(name, wide(item.first)); });
    if (!replaced) block.append(text).push_back(L'\0');
  }
  FreeEnvironmentStringsW(current);
  // Empty values are never appended, so a name given as "" is removed from the child's
  // environment.
  for (const auto& [name, value] : env) {
    if (!value.empty()) block.append(wide(name) + L"=" + wide(value)).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// Starts program with the command line and standard handles given; the process handle and id.
std::pair<HANDLE, DWORD> spawn(const fs::path& program, std::wstring command_line, HANDLE input, HANDLE output,
                               std::wstring* environment) {
  // With STARTF_USESTDHANDLES the child gets exactly these stdin and stdout handles, and it shares
  // the parent's stderr so its diagnostics appear in the test's output.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // bInheritHandles is TRUE so the inheritable pipe ends reach the child.
  // CREATE_UNICODE_ENVIRONMENT is needed because the block is wide. command_line is taken by value
  // because CreateProcessW may write into the buffer it is given.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      environment != nullptr ? environment->data() : nullptr, nullptr, &startup, &info)) {
    throw std::runtime_error("cannot start " + program.string() + ": error " + std::to_string(GetLastError()));
  }
  // Only the process handle is kept; the primary thread's handle is never used.
  CloseHandle(info.hThread);
  return {info.hProcess, info.dwProcessId};
}

// A pipe whose child end is inherited and whose parent end is not.
std::pair<HANDLE, HANDLE> pipe_pair(bool child_reads) {
  // Both ends start inheritable, and then the parent's end loses the flag. With child_reads true,
  // the write end stays in the parent, and the pair is always returned as {read, write}. If the
  // child inherited the parent's writer to its own stdin, closing to_child_ in finish would never
  // give it end of input.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("pipe");
  SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
  return {read_end, write_end};
}

}  // namespace

void HarnessProcess::start(const fs::path& program, const fs::path& config_file,
                           const std::map<std::string, std::string>& env) {
  auto [child_in, to_child] = pipe_pair(true);
  auto [from_child, child_out] = pipe_pair(false);
  std::wstring environment = environment_block(env);
  // Both paths are quoted so that folders containing blanks reach the child as single arguments.
  const std::wstring command_line = L"\"" + program.wstring() + L"\" --config \"" + config_file.wstring() + L"\"";
  // If spawning fails, all four pipe handles are closed and the members stay at -1, so finish has
  // nothing to release.
  try {
    auto [process, id] = spawn(program, command_line, child_in, child_out, &environment);
    process_ = as_value(process);
    pid_ = id;
  } catch (...) {
    for (HANDLE h : {child_in, to_child, from_child, child_out}) CloseHandle(h);
    throw;
  }
  // The parent drops the child's ends once the child holds them. Otherwise the output pipe would
  // never report its end after the child exits.
  CloseHandle(child_in);
  CloseHandle(child_out);
  to_child_ = as_value(to_child);
  from_child_ = as_value(from_child);
}

// Ends the child with exit code 1; finish still waits for it and closes the handle.
void HarnessProcess::kill() { TerminateProcess(as_handle(process_), 1); }

// Waits without a time limit and returns the child's exit code itself, unlike the POSIX status
// word. process_, pid_ and both pipe handles return to -1, so a repeated call returns 0.
int HarnessProcess::finish() {
  if (to_child_ != -1) CloseHandle(as_handle(to_child_));
  to_child_ = -1;
  DWORD status = 0;
  if (process_ != -1) {
    WaitForSingleObject(as_handle(process_), INFINITE);
    GetExitCodeProcess(as_handle(process_), &status);
    CloseHandle(as_handle(process_));
    process_ = -1;
    pid_ = -1;
  }
  if (from_child_ != -1) CloseHandle(as_handle(from_child_));
  from_child_ = -1;
  return static_cast<int>(status);
}

// The pipe is polled every 2 ms until bytes arrive or the deadline passes.
std::size_t HarnessProcess::read_some(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  // Anonymous pipes cannot be waited on with a time-out: look for bytes, then read only what is there.
  while (std::chrono::steady_clock::now() < deadline) {
    DWORD available = 0;
    // PeekNamedPipe fails once the child's write end is closed, which is reported as the end of
    // output.
    if (!PeekNamedPipe(as_handle(from_child_), nullptr, 0, nullptr, &available, nullptr)) return 0;  // ended
    if (available > 0) {
      DWORD got = 0;
      // Asking for no more than is available keeps ReadFile from blocking. With size 4096 and 10
      // bytes waiting, 10 are read, and no read is ever larger than 1 MiB.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>({size, available, 1u << 20}));
      if (!ReadFile(as_handle(from_child_), out, want, &got, nullptr)) return 0;
      return got;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

void HarnessProcess::write_all(const std::string& text) {
  DWORD written = 0;
  // A single WriteFile; a short write counts as a failure and is not retried.
  if (!WriteFile(as_handle(to_child_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    throw std::runtime_error("write to harness");
  }
}

// Windows keeps no zombie processes, so the list is always empty.
std::vector<ProcessId> zombie_children(ProcessId) { return {}; }

}  // namespace launcher::testing
