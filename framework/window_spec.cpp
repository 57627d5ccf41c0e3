/*
 * Builds the WindowSpec for the main window from the App, deriving the start URL, label, folders
 * and page script. The only failure is a missing local data folder, whose error is passed back
 * unchanged.
 */
#include "framework/window_spec.h"

#include "framework/app.h"
#include "framework/local_origin.h"
#include "framework/page_script.h"

namespace launcher::fw {

Result<WindowSpec> window_spec(const App& app) {
  const auto& config = app.main_window();
  auto data_dir = app.local_data_dir();
  if (!data_dir) return fail(data_dir.error());
  WindowSpec spec;
  spec.config = &config;
  spec.label = config.label.empty() ? std::string(DEFAULT_WINDOW_LABEL) : config.label;
  spec.start_url = std::string(LOCAL_PAGE_PREFIX) + (config.url.empty() ? std::string(DEFAULT_PAGE) : config.url);
  spec.devtools = config.devtools.value_or(false);
  spec.data_dir = *data_dir;
  // For a data folder D, the cache goes to D/cache.
  spec.cache_dir = *data_dir / "cache";
  spec.page_script = app.page_script();
  spec.message_handler = MESSAGE_HANDLER_NAME;
  spec.asset_scheme = ASSET_SCHEME;
  spec.cross_origin_patterns = app.cross_origin_patterns();
  spec.icon = app.context().window_icon;
  return spec;
}

}  // namespace launcher::fw
