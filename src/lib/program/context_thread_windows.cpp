/*
 * Runs a job on a new named Windows thread with a chosen stack reservation, and blocks until the
 * thread ends.
 */
#include <windows.h>

#include <string>

#include "lib/program/context_thread.h"

namespace launcher {
namespace {

struct ThreadStart {
  std::function<void()> job;
};

DWORD WINAPI thread_main(LPVOID raw) {
  static_cast<ThreadStart*>(raw)->job();
  return 0;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> job) {
  // The start record can live on this stack, because the wait below keeps this frame alive until
  // the thread finishes.
  ThreadStart start{std::move(job)};
  // The flag makes stack_size the reserved size rather than the committed size.
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return fail("OS error " + std::to_string(GetLastError()));
  // The name is widened one char at a time, so only ASCII names come out unchanged.
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  SetThreadDescription(thread, wide.c_str());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace launcher
