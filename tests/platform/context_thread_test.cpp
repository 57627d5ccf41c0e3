// The start-up's context thread: a named thread with a large stack, waited for.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <string>

#include "platform/system.h"

namespace launcher::sys {
namespace {

#if defined(_WIN32)
// Both calls are looked up as the platform layer looks up SetThreadDescription: not every SDK declares them.
template <class Function>
Function kernel_function(const char* name) {
  // Casting through void(*)() turns the pointer from GetProcAddress into the requested function
  // type; a name that kernel32 lacks yields null.
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Returns high minus low for the current thread's stack. If the call is unavailable, both stay 0,
// the size reads 0, and the test's lower bound fails.
std::size_t current_stack_size() {
  auto limits = kernel_function<void(WINAPI*)(PULONG_PTR, PULONG_PTR)>("GetCurrentThreadStackLimits");
  ULONG_PTR low = 0, high = 0;
  if (limits != nullptr) limits(&low, &high);
  return static_cast<std::size_t>(high - low);
}

// Narrows each UTF-16 unit to char, which is enough for the ASCII name set here, and frees the
// description with LocalFree. Returns empty if the call is missing or fails.
std::string current_thread_name() {
  auto describe = kernel_function<HRESULT(WINAPI*)(HANDLE, PWSTR*)>("GetThreadDescription");
  PWSTR raw = nullptr;
  if (describe == nullptr || FAILED(describe(GetCurrentThread(), &raw))) return {};
  std::string name;
  for (PWSTR c = raw; *c != 0; ++c) name += static_cast<char>(*c);
  LocalFree(raw);
  return name;
}

using ThreadId = DWORD;
ThreadId current_thread() { return GetCurrentThreadId(); }
#else
std::size_t current_stack_size() {
  std::size_t size = 0;
  pthread_attr_t attr;
  // Fills attr with the running thread's actual attributes, including its stack size; attr must be
  // destroyed afterwards.
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

std::string current_thread_name() {
  // Sixteen bytes, terminator included, is the Linux thread-name limit; "gen-app-context" has 15
  // characters and fits exactly.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

using ThreadId = pthread_t;
ThreadId current_thread() { return pthread_self(); }
#endif

TEST(ThreadWithStack, RunsTheJobOnANamedThreadWithTheStackAskedForAndWaits) {
  // 8 * 1024 * 1024 = 8,388,608 bytes; the later EXPECT_GE allows the system to round the stack
  // up.
  constexpr std::size_t stack = 8 * 1024 * 1024;
  std::size_t seen_stack = 0;
  std::string name;
  bool other_thread = false;
  const ThreadId caller = current_thread();
  auto started = run_on_thread_with_stack(stack, "gen-app-context", [&] {
    seen_stack = current_stack_size();
    name = current_thread_name();
    other_thread = current_thread() != caller;
  });
  ASSERT_TRUE(started) << started.error();
  // The results are there when the call returns: it waited for the thread.
  EXPECT_GE(seen_stack, stack);
  EXPECT_EQ(name, "gen-app-context");
  EXPECT_TRUE(other_thread);
}

TEST(ThreadWithStack, AnImpossibleStackIsTheSystemsError) {
  // 1 << 62 bytes is more than any address space, so thread creation must fail and the job must
  // never run. The error must be non-empty and must not contain the generic "OS error" text.
  auto started = run_on_thread_with_stack(std::size_t{1} << 62, "too-big", [] { FAIL() << "must not run"; });
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
  EXPECT_EQ(started.error().find("OS error"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace launcher::sys
