#include <windows.h>

#include <functional>
#include <string>
#include <system_error>

#include "program/context_thread.h"

namespace launcher {
namespace {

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
  auto set_description =
      reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description == nullptr) return;
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  set_description(thread, wide.c_str());
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> job) {
  ThreadStart start{std::move(job)};
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return fail(std::system_category().message(static_cast<int>(GetLastError())));
  name_thread(thread, name);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace launcher
