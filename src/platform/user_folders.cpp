#include "platform/user_folders.h"

namespace launcher::sys {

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

}  // namespace launcher::sys
