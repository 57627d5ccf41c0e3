// The webview plugin: the one web view, which fills its window.
#include "framework/plugins/builtin_plugins.h"
#include "framework/plugins/command_plugin.h"
#include "framework/plugins/window_commands.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

// Commands under the name "webview" for the backend's one web view. Label-taking commands refuse
// any label but the backend's web-view label, through check_label.
class WebviewPlugin final : public CommandPlugin {
 public:
  WebviewPlugin() : CommandPlugin("webview") {
    command("get_all_webviews", [](App& app, PluginCall&) -> Result<json> {
      // Always a one-element array. It pairs the backend's web-view label with the label of the
      // window it sits in.
      return json::array({{{"label", app.backend().webview_label()}, {"windowLabel", app.backend().window_label()}}});
    });
    command("webview_position", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().webview_label()); !ok) return fail(ok.error());
      return json{{"x", 0}, {"y", 0}};  // the web view fills its window
    });
    command("webview_size", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().webview_label()); !ok) return fail(ok.error());
      // The size is the window's inner size, which goes with the fixed 0,0 position above.
      return size_json(app.backend().window_state().inner);
    });
    command("internal_toggle_devtools", [](App& app, PluginCall&) -> Result<json> {
      // Takes no label and never checks one; the toggle goes to the backend and the page gets
      // null.
      app.backend().toggle_devtools();
      return nullptr;
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> webview_plugin() { return std::make_unique<WebviewPlugin>(); }

}  // namespace launcher::fw
