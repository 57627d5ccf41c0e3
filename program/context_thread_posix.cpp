/*
 * Runs the job on a pthread with the requested stack size and name, blocking until it finishes.
 */
#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>

#include "program/context_thread.h"

namespace launcher {
namespace {

struct ThreadStart {
  const char* name;
  std::function<void()> job;
};

void* thread_main(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  pthread_setname_np(pthread_self(), start->name);
  start->job();
  return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> job) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) return fail(std::strerror(rc));
  // start lives in this frame, and the thread's pointer to it stays valid because the join below
  // waits first.
  ThreadStart start{name, std::move(job)};
  pthread_t thread{};
  // A size the system rejects skips thread creation and reports that error.
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace launcher
