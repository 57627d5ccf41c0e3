/*
 * Builds a fresh set of the framework's built-in plugins, one instance from each factory, in a
 * fixed order: app, event, image, menu, path, resources, tray, webview and window.
 */
#include "framework/plugins/builtin_plugins.h"

namespace launcher::fw {

std::vector<std::unique_ptr<Plugin>> builtin_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(app_plugin());
  plugins.push_back(event_plugin());
  plugins.push_back(image_plugin());
  plugins.push_back(menu_plugin());
  plugins.push_back(path_plugin());
  plugins.push_back(resources_plugin());
  plugins.push_back(tray_plugin());
  plugins.push_back(webview_plugin());
  plugins.push_back(window_plugin());
  return plugins;
}

}  // namespace launcher::fw
