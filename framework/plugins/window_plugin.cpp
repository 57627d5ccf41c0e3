// The window plugin: the window's state, the monitors, dragging, closing and maximizing.
#include <cstddef>
#include <optional>
#include <string>

#include "framework/args.h"
#include "framework/plugins/builtin_plugins.h"
#include "framework/plugins/command_plugin.h"
#include "framework/plugins/window_commands.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

json position_json(const Rect& r) { return {{"x", r.x}, {"y", r.y}}; }

// The top-level size and position come from the full monitor area. The work area is reported
// separately, as its own position and size.
json monitor_json(const MonitorInfo& m) {
  return {{"name", m.name},
          {"size", size_json(m.area)},
          {"position", position_json(m.area)},
          {"workArea", {{"position", position_json(m.work_area)}, {"size", size_json(m.work_area)}}},
          {"scaleFactor", m.scale_factor}};
}

class WindowPlugin final : public CommandPlugin {
 public:
  // Each state_query command first checks the optional label. It then answers one field from the
  // backend's current window state, so every query reads a fresh snapshot and nothing is cached
  // here.
  WindowPlugin() : CommandPlugin("window") {
    state_query("title", [](const WindowState& s) { return json(s.title); });
    state_query("inner_size", [](const WindowState& s) { return size_json(s.inner); });
    state_query("outer_size", [](const WindowState& s) { return size_json(s.outer); });
    state_query("inner_position", [](const WindowState& s) { return position_json(s.inner); });
    state_query("outer_position", [](const WindowState& s) { return position_json(s.outer); });
    state_query("scale_factor", [](const WindowState& s) { return json(s.scale_factor); });
    state_query("theme", [](const WindowState& s) { return json(s.theme); });
    state_query("is_always_on_top", [](const WindowState& s) { return json(s.always_on_top); });
    state_query("is_closable", [](const WindowState& s) { return json(s.closable); });
    state_query("is_decorated", [](const WindowState& s) { return json(s.decorated); });
    state_query("is_enabled", [](const WindowState& s) { return json(s.enabled); });
    state_query("is_focused", [](const WindowState& s) { return json(s.focused); });
    state_query("is_fullscreen", [](const WindowState& s) { return json(s.fullscreen); });
    state_query("is_maximizable", [](const WindowState& s) { return json(s.maximizable); });
    state_query("is_maximized", [](const WindowState& s) { return json(s.maximized); });
    state_query("is_minimizable", [](const WindowState& s) { return json(s.minimizable); });
    state_query("is_minimized", [](const WindowState& s) { return json(s.minimized); });
    state_query("is_resizable", [](const WindowState& s) { return json(s.resizable); });
    state_query("is_visible", [](const WindowState& s) { return json(s.visible); });
    // A one-element array, because the backend holds a single window.
    command("get_all_windows",
            [](App& app, PluginCall&) -> Result<json> { return json::array({app.backend().window_label()}); });
    command("available_monitors", [](App& app, PluginCall&) -> Result<json> {
      auto list = json::array();
      for (const auto& m : app.backend().monitors()) list.push_back(monitor_json(m));
      return list;
    });
    // Both monitor commands turn the backend's optional index into the monitor's JSON, through
    // monitor_at below.
    command("current_monitor",
            [](App& app, PluginCall&) -> Result<json> { return monitor_at(app, app.backend().current_monitor()); });
    command("primary_monitor",
            [](App& app, PluginCall&) -> Result<json> { return monitor_at(app, app.backend().primary_monitor()); });
    command("monitor_from_point", [](App& app, PluginCall& call) -> Result<json> {
      auto x = required_arg<double>(call.args, "x", call.command);
      if (!x) return fail(x.error());
      auto y = required_arg<double>(call.args, "y", call.command);
      if (!y) return fail(y.error());
      for (const auto& m : app.backend().monitors()) {
        // Bounds are half-open, and the first monitor in the backend's order that contains the
        // point wins. With a first monitor at x 0 of width 1920 and a second beside it, x 1919
        // gives the first and x 1920 the second.
        if (*x >= m.area.x && *x < m.area.x + m.area.width && *y >= m.area.y && *y < m.area.y + m.area.height) {
          return monitor_json(m);
        }
      }
      // A point on no monitor answers null, not an error.
      return nullptr;
    });
    command("cursor_position", [](App& app, PluginCall&) -> Result<json> {
      const auto [x, y] = app.backend().cursor_position();
      return json{{"x", x}, {"y", y}};
    });
    command("start_dragging", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().window_label()); !ok) return fail(ok.error());
      // A backend failure to start the drag reaches the page as the command's error.
      if (auto started = app.backend().start_dragging(); !started) return fail(started.error());
      return nullptr;
    });
    command("close", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().window_label()); !ok) return fail(ok.error());
      // Answer first: once the window is gone the page cannot receive it.
      call.resolve(nullptr);
      // The close is queued on the main thread, with app captured by reference.
      app.backend().run_on_main([&app] { app.backend().close_window(); });
      // Returned after call.resolve has already answered the page above.
      return answered_later();
    });
    command("internal_toggle_maximize", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().window_label()); !ok) return fail(ok.error());
      // Answers null, without toggling, unless the main window is both resizable and maximizable.
      // A window set as fixed is never maximized from the page.
      if (app.main_window().resizable && app.main_window().maximizable) app.backend().toggle_maximize();
      return nullptr;
    });
  }

 private:
  // read is a plain function pointer, so only capture-free lambdas can be passed. The registered
  // command checks the label against the backend's window label before calling read.
  void state_query(std::string name, json (*read)(const WindowState&)) {
    command(std::move(name), [read](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().window_label()); !ok) return fail(ok.error());
      return read(app.backend().window_state());
    });
  }
  // Looks the index up in a copy of the monitor list. A missing index, or one past the end such as
  // index 2 with two monitors, gives null.
  static json monitor_at(App& app, std::optional<std::size_t> index) {
    const auto all = app.backend().monitors();
    if (!index || *index >= all.size()) return nullptr;
    return monitor_json(all[*index]);
  }
};

}  // namespace

std::unique_ptr<Plugin> window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace launcher::fw
