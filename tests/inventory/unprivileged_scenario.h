#pragma once
// Files and folders that refuse access only hold against a user without
// privileges: root reads them all. A root test builds the tree, then runs the
// scenario in a child process under an unprivileged user.
#include <filesystem>

namespace inventory_test {

inline constexpr const char* UNPRIVILEGED_SCENARIO_FLAG = "--unprivileged-scenario";

// Scans and cleans the tree that the test built in client; prints each broken
// expectation and returns 0 when all held.
int run_unprivileged_scenario(const std::filesystem::path& client);

}  // namespace inventory_test
