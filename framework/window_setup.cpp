/*
 * Turns the app's main window configuration into a WindowSetup. It fills in a label, start page
 * and devtools flag where the configuration gives none, and places the cache folder under the
 * per-user data folder.
 */
#include "framework/window_setup.h"

#include "framework/app.h"
#include "framework/local_origin.h"
#include "framework/page_script.h"

namespace launcher::fw {

Result<WindowSetup> window_setup(const App& app) {
  const auto& config = app.main_window();
  auto data_dir = app.local_data_dir();
  if (!data_dir) return fail(data_dir.error());
  WindowSetup setup;
  // Points into the App's configuration, so the setup must not outlive app.
  setup.config = &config;
  setup.label = config.label.empty() ? std::string(DEFAULT_WINDOW_LABEL) : config.label;
  setup.start_url = std::string(LOCAL_PAGE_PREFIX) + (config.url.empty() ? std::string(DEFAULT_PAGE) : config.url);
  setup.devtools = config.devtools.value_or(false);
  setup.data_dir = *data_dir;
  setup.cache_dir = *data_dir / "cache";
  setup.page_script = app.page_script();
  setup.message_handler = MESSAGE_HANDLER_NAME;
  setup.asset_scheme = ASSET_SCHEME;
  setup.cross_origin_patterns = app.cross_origin_patterns();
  setup.icon = app.context().window_icon;
  return setup;
}

}  // namespace launcher::fw
