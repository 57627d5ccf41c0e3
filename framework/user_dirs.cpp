#include "framework/user_dirs.h"

#include "framework/platform/os.h"

namespace launcher::fw {

Result<std::filesystem::path> xdg_data_home(const EnvLookup& env) {
  if (auto value = env("XDG_DATA_HOME"); value && !value->empty()) {
    std::filesystem::path path(*value);
    // Relative values are invalid by the XDG rules and are ignored.
    if (path.is_absolute()) return path;
  }
  auto home = env("HOME");
  if (!home || home->empty()) return fail("Unable to find the user's data folder: HOME is not set");
  return std::filesystem::path(*home) / ".local" / "share";
}

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  auto base = os::roaming_app_data_dir();
  if (!base) return fail(base.error());
  return *base / std::filesystem::path(std::string(identifier));
}

Result<std::filesystem::path> app_local_data_dir(std::string_view identifier) {
  auto base = os::local_app_data_dir();
  if (!base) return fail(base.error());
  return *base / std::filesystem::path(std::string(identifier));
}

}  // namespace launcher::fw
