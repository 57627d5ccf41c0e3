#pragma once
// Starting a downloaded launcher installer (Windows packages are installers).
// One implementation per system family lives beside this header.
#include <filesystem>

#include "base/result.h"

namespace launcher::sys {

// Starts the installer at path and returns without waiting for it. On Windows
// it is started through the shell, so an installer that asks for elevation
// gets the consent prompt. Elsewhere updates are not installers: it fails.
Status start_installer(const std::filesystem::path& installer);

}  // namespace launcher::sys
