#pragma once
// The framework's own plugins, one factory each; builtin_plugins() (framework/app.h) assembles them.
#include <memory>

#include "framework/app.h"

namespace launcher::fw {

std::unique_ptr<Plugin> app_plugin();
std::unique_ptr<Plugin> event_plugin();
std::unique_ptr<Plugin> path_plugin();
std::unique_ptr<Plugin> resources_plugin();
std::unique_ptr<Plugin> webview_plugin();
std::unique_ptr<Plugin> window_plugin();

// Stand-ins for what this launcher does not offer: every command is refused.
std::unique_ptr<Plugin> image_plugin();
std::unique_ptr<Plugin> menu_plugin();
std::unique_ptr<Plugin> tray_plugin();

}  // namespace launcher::fw
