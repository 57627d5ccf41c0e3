/*
 * Tests run_on_thread_with_stack on POSIX threads. The job must run on another thread that has the
 * given name and at least the given stack. The call returns only after the job has finished. A
 * stack that cannot be had comes back as an error text, and the job never runs.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "lib/program/context_thread.h"

namespace launcher {
namespace {

TEST(ContextThread, RunsTheJobOnANamedThreadWithTheStackAskedForAndWaits) {
  constexpr std::size_t stack = 8 * 1024 * 1024;
  std::size_t seen_stack = 0;
  // pthread_getname_np needs at least 16 bytes; the 15-character name plus its terminator just
  // fits.
  char name[16] = {};
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  auto started = run_on_thread_with_stack(stack, "gen-app-context", [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen_stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(pthread_self(), caller);
  });
  ASSERT_TRUE(started) << started.error();
  // The results are there when the call returns: it waited for the thread.
  EXPECT_GE(seen_stack, stack);
  EXPECT_STREQ(name, "gen-app-context");
  EXPECT_TRUE(other_thread);
}

TEST(ContextThread, AnImpossibleStackIsTheSystemsError) {
  // A stack of 2^62 bytes cannot be reserved, so thread creation fails.
  auto started = run_on_thread_with_stack(std::size_t{1} << 62, "too-big", [] { FAIL() << "must not run"; });
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
}

}  // namespace
}  // namespace launcher
