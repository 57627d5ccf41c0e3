// The plugins this launcher does not offer: image, menu and tray answer every command
// "<full name> is not supported by this launcher".
#include "framework/plugins/builtin_plugins.h"
#include "framework/plugins/command_plugin.h"

namespace launcher::fw {

std::unique_ptr<Plugin> image_plugin() { return unsupported_plugin("image"); }
std::unique_ptr<Plugin> menu_plugin() { return unsupported_plugin("menu"); }
std::unique_ptr<Plugin> tray_plugin() { return unsupported_plugin("tray"); }

}  // namespace launcher::fw
