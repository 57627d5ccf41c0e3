// The processor count follows the process's affinity, not the machine's.
#include <gtest/gtest.h>

#include "platform/system.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)

// Narrows the process to the lowest processor it may use and expects a count of 1. The original
// mask is restored before any check, so a failing check leaves the process as it was.
TEST(UsableCores, FollowsTheProcessAffinityMask) {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
  // The expression mask & (~mask + 1) keeps only the lowest set bit, for example 0b1100 gives
  // 0b0100.
  DWORD_PTR lowest = process_mask & (~process_mask + 1);
  if (!SetProcessAffinityMask(GetCurrentProcess(), lowest)) {
    GTEST_SKIP() << "this system does not let a process narrow its own affinity";
  }
  const std::size_t narrowed = launcher::sys::usable_cores();
  SetProcessAffinityMask(GetCurrentProcess(), process_mask);
  EXPECT_EQ(narrowed, 1u);
  EXPECT_GE(launcher::sys::usable_cores(), 1u);
}

#elif defined(__linux__)

// Narrows the affinity to each of a few sets and restores it.
TEST(UsableCores, FollowsTheProcessAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
  // CPU_COUNT gives the number of processors in the current mask, which is the count usable_cores
  // must match.
  const int allowed = CPU_COUNT(&original);
  EXPECT_EQ(launcher::sys::usable_cores(), static_cast<std::size_t>(allowed));

  for (int wanted : {1, 2}) {
    // A wanted size larger than the mask cannot be built, so that size is skipped.
    if (wanted > allowed) continue;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int taken = 0;
    // Takes the first `wanted` processors of the original mask, for example {2, 5, 7} with wanted
    // 2 gives {2, 5}.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
      if (CPU_ISSET(cpu, &original)) {
        CPU_SET(cpu, &narrowed);
        ++taken;
      }
    }
    // Tests run on the main thread, whose mask is the process's.
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    const std::size_t counted = launcher::sys::usable_cores();
    // The original mask is restored before the expectation, so a mismatch does not leave the test
    // thread narrowed.
    ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(counted, static_cast<std::size_t>(wanted));
  }
}

#else

// Other platforms have no affinity to narrow here, so only a lower bound is checked.
TEST(UsableCores, CountsAtLeastOne) { EXPECT_GE(launcher::sys::usable_cores(), 1u); }

#endif

}  // namespace
