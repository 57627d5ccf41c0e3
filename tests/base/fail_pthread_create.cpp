// Preloaded into a process to make its thread starts fail as under a process
// limit: with FAIL_PTHREAD_CREATE_FIRST=n and FAIL_PTHREAD_CREATE_EVERY=k,
// pthread_create call number n fails with EAGAIN, and every k-th one after it.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int setting(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0 : std::atoi(text);
}

std::atomic<int> calls{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  static const int first = setting("FAIL_PTHREAD_CREATE_FIRST");
  static const int every = setting("FAIL_PTHREAD_CREATE_EVERY");
  const int n = ++calls;
  if (first > 0 && (n == first || (every > 0 && n > first && (n - first) % every == 0))) return EAGAIN;
  return real(thread, attr, start, arg);
}
