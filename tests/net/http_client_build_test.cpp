// Runs in its own process: the shared client must not have been built before.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "net/http_client.h"

namespace launcher {
namespace {

TEST(SharedHttpClient, FailedBuildIsRetriedAndConcurrentFirstCallsBuildOnce) {
  ASSERT_EQ(http_testing::build_attempts(), 0) << "the client was built before this test";

  http_testing::fail_next_builds(1);
  auto failed = http_client();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to create HTTP client");
  EXPECT_EQ(http_testing::build_attempts(), 1);

  constexpr int THREADS = 32;
  std::barrier start(THREADS);
  std::vector<std::optional<HttpClient>> handles(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      if (auto client = http_client()) handles[i] = *client;
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(http_testing::build_attempts(), 2) << "one failed build, then exactly one good one";
  for (const auto& handle : handles) {
    ASSERT_TRUE(handle.has_value());
    EXPECT_TRUE(*handle == *handles[0]) << "every handle shares one client";
  }
  EXPECT_TRUE(*http_client() == *handles[0]);
  EXPECT_EQ(http_testing::build_attempts(), 2);
}

}  // namespace
}  // namespace launcher
