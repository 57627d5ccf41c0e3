/*
 * Joins the application identifier onto the platform's roaming or local application-data folder,
 * and passes a failed folder lookup on as this module's failure.
 */
#include "framework/user_dirs.h"

#include "platform/user_folders.h"

namespace launcher::fw {

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  auto base = sys::roaming_app_data_dir();
  if (!base) return fail(base.error());
  return *base / std::filesystem::path(std::string(identifier));
}

Result<std::filesystem::path> app_local_data_dir(std::string_view identifier) {
  auto base = sys::local_app_data_dir();
  if (!base) return fail(base.error());
  return *base / std::filesystem::path(std::string(identifier));
}

}  // namespace launcher::fw
