#pragma once
// The window `main` as every backend opens it: the defaults the framework
// fills in where the configuration names nothing.
#include "base/result.h"
#include "framework/backend.h"

namespace launcher::fw {

class App;

inline constexpr std::string_view DEFAULT_WINDOW_LABEL = "main";

// Fails only when the per-user folder for the web view's data cannot be found.
Result<WindowSetup> window_setup(const App& app);

}  // namespace launcher::fw
