// The per-user folders: on Windows the known folders, whatever the environment says; elsewhere the XDG data home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "framework/user_dirs.h"
#include "temp_dir.h"
#include "test_env.h"

namespace launcher::fw {
namespace {

#if defined(_WIN32)
// On Windows the folders come from the user's known folders. Roaming and local differ, and each
// ends in the identifier.
TEST(UserDirs, TheKnownFoldersHoldTheSettingsAndTheWebViewDataNotTheEnvironmentsFolders) {
  const auto roaming = app_data_dir("com.brenvik.launcher");
  const auto local = app_local_data_dir("com.brenvik.launcher");
  ASSERT_TRUE(roaming) << roaming.error();
  ASSERT_TRUE(local) << local.error();
  EXPECT_NE(*roaming, *local);
  EXPECT_EQ(roaming->filename(), "com.brenvik.launcher");
  // The variables may name any folder; the settings and the web view's data stay in the user's known folders.
  testing::TempDir elsewhere;
  const char* names[] = {"APPDATA", "LOCALAPPDATA"};
  std::optional<std::string> before[2];
  for (int i = 0; i < 2; ++i) {
    // Keeps each variable's value, or nothing if it is unset, so it can be put back afterwards.
    if (const char* value = std::getenv(names[i])) before[i] = value;
    // Both variables now name a temp folder, and the answers below must not change.
    test_support::set_env(names[i], elsewhere.path().string().c_str());
  }
  EXPECT_EQ(app_data_dir("com.brenvik.launcher").value(), *roaming);
  EXPECT_EQ(app_local_data_dir("com.brenvik.launcher").value(), *local);
  // Restores each variable, passing nullptr where it was unset before.
  for (int i = 0; i < 2; ++i) test_support::set_env(names[i], before[i] ? before[i]->c_str() : nullptr);
}
#else
// xdg_data_home gives the base folder without the identifier. It uses XDG_DATA_HOME if absolute,
// else HOME plus .local/share, else an error. An empty or relative XDG_DATA_HOME counts as unset,
// and an empty HOME counts as missing.
TEST(UserDirs, TheXdgDataHomeWhenAbsoluteElseTheHomesLocalShare) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg, home;
    std::optional<std::string> expected;  // none: no folder
  };
  const Case cases[] = {
      {"an absolute XDG_DATA_HOME", "/data/x", "/home/p", "/data/x"},
      {"a relative XDG_DATA_HOME is ignored", "data/x", "/home/p", "/home/p/.local/share"},
      {"an empty XDG_DATA_HOME is ignored", "", "/home/p", "/home/p/.local/share"},
      {"no XDG_DATA_HOME", std::nullopt, "/home/p", "/home/p/.local/share"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"an empty HOME", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The environment is passed in as a lookup, so each case sets its own variables without
    // touching the process environment.
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      const std::string_view asked(name);
      return asked == "XDG_DATA_HOME" ? c.xdg : asked == "HOME" ? c.home : std::nullopt;
    };
    const auto folder = xdg_data_home(env);
    if (c.expected) {
      ASSERT_TRUE(folder) << c.what << ": " << folder.error();
      EXPECT_EQ(*folder, std::filesystem::path(*c.expected)) << c.what;
    } else {
      EXPECT_FALSE(folder) << c.what;
    }
  }
}
#endif

}  // namespace
}  // namespace launcher::fw
