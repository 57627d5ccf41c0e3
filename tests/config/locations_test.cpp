/*
 * Tests the folder rules. game_dir_for joins "brenv" to the folder that holds the launcher
 * executable and fails when the path is a root alone. client_data_dir_for builds the client's data
 * folder from platform environment variables. env_of stands in for the environment with a fixed
 * map, so each case sees only the variables it lists.
 */
#include <gtest/gtest.h>

#include <map>

#include "config/locations.h"

namespace launcher {
namespace {

TEST(GameDir, IsTheLauncherFolderJoinedWithBrenv) {
  EXPECT_EQ(game_dir_for("C:\\Games\\Launcher\\launcher.exe", "windows"), "C:\\Games\\Launcher\\brenv");
  EXPECT_EQ(game_dir_for("D:\\launcher.exe", "windows"), "D:\\brenv");
  EXPECT_EQ(game_dir_for("/opt/brenvik/launcher", "linux"), "/opt/brenvik/brenv");
  // A root alone, here and in the next case, has no folder above it to join "brenv" to, so both
  // fail.
  EXPECT_EQ(game_dir_for("/", "linux"), fail("Failed to get launcher directory"));
  EXPECT_EQ(game_dir_for("C:\\", "windows"), fail("Failed to get launcher directory"));
  // The real game_dir must also succeed for the running test binary.
  auto dir = game_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->filename(), "brenv");
}

EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is captured by value, so the returned lookup stays valid after env_of returns.
  return [vars](const char* name) -> std::optional<std::string> {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ClientDataDir, FollowsThePlatformsDataFolder) {
  EXPECT_EQ(client_data_dir_for("windows", env_of({{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}})),
            "C:\\Users\\u\\AppData\\Roaming\\BKC");
  // On Windows only APPDATA is consulted; HOME alone is not enough.
  EXPECT_EQ(client_data_dir_for("windows", env_of({{"HOME", "/home/u"}})), fail("environment variable not found"));
  // A value holding a byte that is not valid UTF-8 is rejected, and the error quotes it escaped.
  EXPECT_EQ(client_data_dir_for("windows", env_of({{"APPDATA", "C:\\\xFF"}})),
            fail("environment variable was not valid unicode: \"C:\\\\xff\""));
  // XDG_DATA_HOME wins over HOME when set. When it is empty, as in the case after next, the folder
  // falls back to HOME/.local/share.
  EXPECT_EQ(client_data_dir_for("linux", env_of({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}})), "/data/BKC");
  EXPECT_EQ(client_data_dir_for("linux", env_of({{"HOME", "/home/u"}})), "/home/u/.local/share/BKC");
  EXPECT_EQ(client_data_dir_for("linux", env_of({{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}})),
            "/home/u/.local/share/BKC");
  // With neither variable set, the lookup fails.
  EXPECT_EQ(client_data_dir_for("linux", env_of({})), fail("environment variable not found"));
}

}  // namespace
}  // namespace launcher
