#pragma once
#include "app_context/app_context.h"

namespace launcher::ctx {

// The icon of windows that set none: raw RGBA pixels, never decoded at run time.
DefaultWindowIcon default_window_icon();

}  // namespace launcher::ctx
