/*
 * On POSIX, the roaming and local application-data folders are both the XDG data home from
 * get_env.
 */
#include "platform/system.h"
#include "platform/user_folders.h"

namespace launcher::sys {

Result<std::filesystem::path> roaming_app_data_dir() { return xdg_data_home(get_env); }
Result<std::filesystem::path> local_app_data_dir() { return xdg_data_home(get_env); }

}  // namespace launcher::sys
