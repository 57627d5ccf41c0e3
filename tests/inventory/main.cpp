#include <string_view>

#include <gtest/gtest.h>

#include "unprivileged_scenario.h"

// The tests' own entry: the binary also runs the unprivileged scenario when a
// root test starts it again under another user.
int main(int argc, char** argv) {
#if !defined(_WIN32)
  if (argc == 3 && std::string_view(argv[1]) == inventory_test::UNPRIVILEGED_SCENARIO_FLAG) {
    return inventory_test::run_unprivileged_scenario(argv[2]);
  }
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
