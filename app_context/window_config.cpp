/*
 * Fills the one main window: local index.html, centred, fixed 960 x 680, titled by the caller,
 * transparent and undecorated.
 */
#include "app_context/window_config.h"

namespace launcher::ctx {

AppWindowConfig main_window_config(std::string_view title) {
  AppWindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.center = true;
  window.width = 960;
  window.height = 680;
  window.resizable = false;
  window.title = std::string(title);
  window.transparent = true;
  window.decorations = false;
  return window;
}

}  // namespace launcher::ctx
