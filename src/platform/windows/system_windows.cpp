// Windows implementation of the system services (Win32 API, UTF-16 at the boundary).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "platform/os_error.h"
#include "platform/system.h"

namespace launcher::sys {

namespace {

// Lone surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text) {
  // An empty view returns early because WideCharToMultiByte reports zero for empty input, the same
  // value it gives on failure.
  if (text.empty()) return {};
  // The first call only measures the UTF-8 size; the second fills a string of exactly that many
  // bytes.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Carries the job through CreateThread's single pointer argument; it lives on the starting
// thread's stack, which stays valid because run_on_thread_with_stack waits for the thread to end.
struct ThreadStart {
  std::function<void()> job;
};

DWORD WINAPI thread_main(LPVOID raw) {
  static_cast<ThreadStart*>(raw)->job();
  return 0;
}

// SetThreadDescription exists from Windows 10 1607 on, and not every SDK declares it: look it up at run time.
// A thread without its name runs all the same.
void name_thread(HANDLE thread, const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  // The address goes through a plain function-pointer type first, so the conversion to the exact
  // signature is between function-pointer types.
  auto set_description =
      reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description == nullptr) return;
  // Each char becomes one wchar_t as it stands.
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  set_description(thread, wide.c_str());
}

}  // namespace

Result<std::filesystem::path> current_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // When the name does not fit, the call returns the full buffer size, so only a length below
    // the size is complete: a 300-character name in the 260-slot buffer returns 260, the buffer
    // doubles to 520, and the next call fits.
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail(os_error_text_numbered(static_cast<int>(GetLastError())));
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> get_env(const char* name) {
  std::wstring wide_name(name, name + std::strlen(name));
  // Without a buffer, the call returns the size needed including the terminator; zero, for a
  // variable that is not set or a failed call, is reported as no value.
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  // The second call returns the length without the terminator, which the resize drops.
  size = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(size);
  // A value that is not valid Unicode stays recognisable as such.
  return utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
}

std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A failed snapshot gives an empty list rather than an error.
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    names.push_back(to_utf8(entry.szExeFile));
  }
  CloseHandle(snapshot);
  return names;
}

Status start_process(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
  // The quoted program path is the only command-line word, so spaces in it keep it one argument.
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // Handle inheritance is on so the child can use this process's standard streams passed through
  // STARTF_USESTDHANDLES; both handles are closed at once and the child is never waited for.
  BOOL ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           nullptr, working_dir.c_str(), &startup, &info);
  if (!ok) return fail(os_error_text_numbered(static_cast<int>(GetLastError())));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

Status restart_self() {
  wchar_t exe[MAX_PATH * 4];
  if (GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe))) == 0) {
    return fail("Failed to restart the launcher: " + os_error_text(last_os_error()));
  }
  // Copied because CreateProcessW may write into its command-line buffer; the new instance gets
  // the same arguments as this one.
  std::wstring command_line = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return fail("Failed to restart the launcher: " + os_error_text(last_os_error()));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // This process exits only once the new one has started; a failed start leaves it running and
  // returns the error.
  ExitProcess(0);
}

Status run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> job) {
  ThreadStart start{std::move(job)};
  // With STACK_SIZE_PARAM_IS_A_RESERVATION, stack_size is the reserved stack, not the committed
  // part.
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // The C++ library's short text for the code, which the start-up's fatal message shows; FormatMessage's is a sentence.
  if (thread == nullptr) return fail(std::system_category().message(static_cast<int>(GetLastError())));
  name_thread(thread, name);
  // Blocks until the job returns, so the whole call is synchronous.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

std::size_t usable_cores() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    // The affinity mask has one bit per allowed processor: a mask of 0b1011 gives 3.
    return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
  }
  // hardware_concurrency may report 0, so the result is at least 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

double process_cpu_seconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
  // A FILETIME splits one 64-bit count into two 32-bit halves.
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // Kernel and user time are added: 25,000,000 ticks in all give 2.5 seconds.
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns ticks
}

// _heapmin returns unused heap memory of the C runtime to the system.
void release_free_memory() noexcept { _heapmin(); }

}  // namespace launcher::sys
