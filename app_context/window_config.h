#pragma once
#include "app_context/app_context.h"

namespace launcher::ctx {

// The launcher's one window, "main"; every setting not named here keeps the framework's default.
AppWindowConfig main_window_config(std::string_view title);

}  // namespace launcher::ctx
