// A start where WebView2Loader.dll is not beside the executable.
#include <gtest/gtest.h>

#include "framework/backend.h"

namespace launcher::fw {
namespace {

TEST(WebView2Start, WithoutTheLoaderInitFailsNamingIt) {
  auto backend = make_backend();
  const auto started = backend->init();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("WebView2Loader.dll is missing"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace launcher::fw
