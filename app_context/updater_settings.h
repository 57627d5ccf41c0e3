#pragma once
#include "app_context/app_context.h"

namespace launcher::ctx {

// The self-updater's feed address and the public key its packages are signed with, both fixed by the build.
UpdaterSettings updater_settings();

}  // namespace launcher::ctx
