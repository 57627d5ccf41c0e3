// The framework's own plugins: app, event, path, resources, webview, window,
// and image, menu and tray, which this launcher does not offer.
#include <fmt/format.h>
#include <cstdlib>
#include <filesystem>

#include "framework/args.h"
#include "framework/plugins/command_plugin.h"
#include "framework/user_dirs.h"
#include "platform/system.h"

namespace launcher::fw {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json size_json(const Rect& r) { return {{"width", r.width}, {"height", r.height}}; }
json position_json(const Rect& r) { return {{"x", r.x}, {"y", r.y}}; }

json monitor_json(const MonitorInfo& m) {
  return {{"name", m.name},
          {"size", size_json(m.area)},
          {"position", position_json(m.area)},
          {"workArea", {{"position", position_json(m.work_area)}, {"size", size_json(m.work_area)}}},
          {"scaleFactor", m.scale_factor}};
}

// Window and web-view commands name their target by an optional "label".
Status check_label(const PluginCall& call, const std::string& own) {
  auto label = optional_arg<std::string>(call.args, "label", call.command);
  if (!label) return fail(label.error());
  if (*label && **label != own) return fail(fmt::format("window not found: {}", **label));
  return {};
}

class AppPlugin final : public CommandPlugin {
 public:
  AppPlugin() : CommandPlugin("app") {
    command("version", [](App& app, PluginCall&) -> Result<json> { return app.context().identity.version; });
    command("name", [](App& app, PluginCall&) -> Result<json> { return app.context().identity.product_name; });
    command("identifier", [](App& app, PluginCall&) -> Result<json> { return app.context().identity.identifier; });
    command("framework_version", [](App&, PluginCall&) -> Result<json> { return std::string(FRAMEWORK_VERSION); });
    // Not installed from a package.
    command("bundle_type", [](App&, PluginCall&) -> Result<json> { return nullptr; });
    command("register_listener", [this](App&, PluginCall& call) -> Result<json> {
      auto event = required_arg<std::string>(call.args, "event", call.command);
      if (!event) return fail(event.error());
      auto handler = required_arg<std::uint64_t>(call.args, "handler", call.command);
      if (!handler) return fail(handler.error());
      std::lock_guard lock(mutex_);
      listeners_[next_] = *event;
      return next_++;
    });
    command("remove_listener", [this](App&, PluginCall& call) -> Result<json> {
      auto id = required_arg<std::uint64_t>(call.args, "id", call.command);
      if (!id) return fail(id.error());
      std::lock_guard lock(mutex_);
      listeners_.erase(*id);
      return nullptr;
    });
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::string> listeners_;  // app-level events; this launcher emits none
  std::uint64_t next_ = 1;
};

class EventPlugin final : public CommandPlugin {
 public:
  EventPlugin() : CommandPlugin("event") {
    command("listen", [](App& app, PluginCall& call) -> Result<json> {
      auto event = checked_event(call);
      if (!event) return fail(event.error());
      auto handler = required_arg<std::uint64_t>(call.args, "handler", call.command);
      if (!handler) return fail(handler.error());
      return app.events().listen(*event, *handler);
    });
    command("unlisten", [](App& app, PluginCall& call) -> Result<json> {
      auto event = checked_event(call);
      if (!event) return fail(event.error());
      auto id = required_arg<std::uint64_t>(call.args, "eventId", call.command);
      if (!id) return fail(id.error());
      app.events().unlisten(*event, *id);
      return nullptr;
    });
    command("emit", [](App& app, PluginCall& call) -> Result<json> {
      auto event = checked_event(call);
      if (!event) return fail(event.error());
      app.events().emit(*event, call.args.value("payload", json()).dump());
      return nullptr;
    });
    command("emit_to", [](App& app, PluginCall& call) -> Result<json> {
      auto event = checked_event(call);
      if (!event) return fail(event.error());
      // Every listener lives in the one web view, labelled like its window.
      const json target = call.args.value("target", json());
      const std::string label = target.is_object() ? target.value("label", std::string()) : std::string();
      const std::string kind = target.is_object() ? target.value("kind", std::string("Any")) : std::string("Any");
      if (kind == "Any" || label == app.backend().webview_label() || label == app.backend().window_label()) {
        app.events().emit(*event, call.args.value("payload", json()).dump());
      }
      return nullptr;
    });
  }

 private:
  static Result<std::string> checked_event(const PluginCall& call) {
    auto event = required_arg<std::string>(call.args, "event", call.command);
    if (!event) return event;
    if (!is_valid_event_name(*event)) {
      return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return event;
  }
};

Result<fs::path> env_dir(const char* variable, const char* fallback_under_home) {
  if (auto value = sys::get_env(variable); value && fs::path(*value).is_absolute()) return fs::path(*value);
  auto home = sys::get_env("HOME");
  if (!home || home->empty()) return fail("unknown path");
  return fs::path(*home) / fallback_under_home;
}

Result<fs::path> base_directory(App& app, std::string_view name) {
  const fs::path id(app.context().identity.identifier);
  auto env = [](const char* n) { return sys::get_env(n); };
  if (name == "Home") {
    auto home = sys::get_env("HOME");
    if (!home || home->empty()) return fail("unknown path");
    return fs::path(*home);
  }
  if (name == "Temp") return fs::temp_directory_path();
  if (name == "Data" || name == "LocalData") return xdg_data_home(env);
  if (name == "Config") return env_dir("XDG_CONFIG_HOME", ".config");
  if (name == "Cache") return env_dir("XDG_CACHE_HOME", ".cache");
  if (name == "AppData") return app.data_dir();
  if (name == "AppLocalData") return app.local_data_dir();
  if (name == "AppLog") {
    auto dir = app.local_data_dir();
    if (!dir) return dir;
    return *dir / "logs";
  }
  if (name == "AppConfig" || name == "AppCache") {
    auto dir = name == "AppConfig" ? env_dir("XDG_CONFIG_HOME", ".config") : env_dir("XDG_CACHE_HOME", ".cache");
    if (!dir) return dir;
    return *dir / id;
  }
  if (name == "Resource") {
    auto exe = sys::current_executable_path();
    if (!exe) return fail(exe.error());
    return exe->parent_path();
  }
  return fail(fmt::format("unknown path: {}", name));
}

Result<std::vector<std::string>> path_list(const PluginCall& call) {
  return required_arg<std::vector<std::string>>(call.args, "paths", call.command);
}

class PathPlugin final : public CommandPlugin {
 public:
  PathPlugin() : CommandPlugin("path") {
    command("basename", [](App&, PluginCall& call) -> Result<json> {
      auto path = required_arg<std::string>(call.args, "path", call.command);
      if (!path) return fail(path.error());
      auto ext = optional_arg<std::string>(call.args, "ext", call.command);
      if (!ext) return fail(ext.error());
      std::string name = fs::path(*path).filename().string();
      if (name.empty()) name = fs::path(*path).parent_path().filename().string();
      if (name.empty()) return fail("Could not get file name");
      if (*ext && name.ends_with(**ext) && name.size() > (*ext)->size()) name.resize(name.size() - (*ext)->size());
      return name;
    });
    command("dirname", [](App&, PluginCall& call) -> Result<json> {
      auto path = required_arg<std::string>(call.args, "path", call.command);
      if (!path) return fail(path.error());
      const auto parent = fs::path(*path).parent_path();
      if (parent.empty()) return fail("Could not get parent directory");
      return parent.string();
    });
    command("extname", [](App&, PluginCall& call) -> Result<json> {
      auto path = required_arg<std::string>(call.args, "path", call.command);
      if (!path) return fail(path.error());
      const auto ext = fs::path(*path).extension().string();
      if (ext.empty()) return fail("Could not get file extension");
      return ext.substr(1);
    });
    command("is_absolute", [](App&, PluginCall& call) -> Result<json> {
      auto path = required_arg<std::string>(call.args, "path", call.command);
      if (!path) return fail(path.error());
      return fs::path(*path).is_absolute();
    });
    command("join", [](App&, PluginCall& call) -> Result<json> {
      auto paths = path_list(call);
      if (!paths) return fail(paths.error());
      fs::path joined;
      for (const auto& part : *paths) joined /= part;
      return joined.lexically_normal().string();
    });
    command("normalize", [](App&, PluginCall& call) -> Result<json> {
      auto path = required_arg<std::string>(call.args, "path", call.command);
      if (!path) return fail(path.error());
      return fs::path(*path).lexically_normal().string();
    });
    command("resolve", [](App&, PluginCall& call) -> Result<json> {
      auto paths = path_list(call);
      if (!paths) return fail(paths.error());
      fs::path resolved = fs::current_path();
      for (const auto& part : *paths) resolved /= part;
      return resolved.lexically_normal().string();
    });
    command("resolve_directory", [](App& app, PluginCall& call) -> Result<json> {
      auto directory = required_arg<std::string>(call.args, "directory", call.command);
      if (!directory) return fail(directory.error());
      auto path = optional_arg<std::string>(call.args, "path", call.command);
      if (!path) return fail(path.error());
      auto base = base_directory(app, *directory);
      if (!base) return fail(base.error());
      return (*path ? (*base / **path) : *base).lexically_normal().string();
    });
  }
};

class ResourcesPlugin final : public CommandPlugin {
 public:
  ResourcesPlugin() : CommandPlugin("resources") {
    command("close", [](App& app, PluginCall& call) -> Result<json> {
      auto rid = required_arg<std::uint32_t>(call.args, "rid", call.command);
      if (!rid) return fail(rid.error());
      if (!app.resources().close(*rid)) return fail(fmt::format("resource id {} is invalid", *rid));
      return nullptr;
    });
  }
};

class WebviewPlugin final : public CommandPlugin {
 public:
  WebviewPlugin() : CommandPlugin("webview") {
    command("get_all_webviews", [](App& app, PluginCall&) -> Result<json> {
      return json::array({{{"label", app.backend().webview_label()}, {"windowLabel", app.backend().window_label()}}});
    });
    command("webview_position", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().webview_label()); !ok) return fail(ok.error());
      return json{{"x", 0}, {"y", 0}};  // the web view fills its window
    });
    command("webview_size", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().webview_label()); !ok) return fail(ok.error());
      return size_json(app.backend().window_state().inner);
    });
    command("internal_toggle_devtools", [](App& app, PluginCall&) -> Result<json> {
      app.backend().toggle_devtools();
      return nullptr;
    });
  }
};

class WindowPlugin final : public CommandPlugin {
 public:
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
    command("get_all_windows",
            [](App& app, PluginCall&) -> Result<json> { return json::array({app.backend().window_label()}); });
    command("available_monitors", [](App& app, PluginCall&) -> Result<json> {
      auto list = json::array();
      for (const auto& m : app.backend().monitors()) list.push_back(monitor_json(m));
      return list;
    });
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
        if (*x >= m.area.x && *x < m.area.x + m.area.width && *y >= m.area.y && *y < m.area.y + m.area.height) {
          return monitor_json(m);
        }
      }
      return nullptr;
    });
    command("cursor_position", [](App& app, PluginCall&) -> Result<json> {
      const auto [x, y] = app.backend().cursor_position();
      return json{{"x", x}, {"y", y}};
    });
    command("start_dragging", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().window_label()); !ok) return fail(ok.error());
      if (auto started = app.backend().start_dragging(); !started) return fail(started.error());
      return nullptr;
    });
    command("close", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().window_label()); !ok) return fail(ok.error());
      // Answer first: once the window is gone the page cannot receive it.
      call.resolve(nullptr);
      app.backend().run_on_main([&app] { app.backend().close_window(); });
      return answered_later();
    });
    command("internal_toggle_maximize", [](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().window_label()); !ok) return fail(ok.error());
      if (app.main_window().resizable && app.main_window().maximizable) app.backend().toggle_maximize();
      return nullptr;
    });
  }

 private:
  void state_query(std::string name, json (*read)(const WindowState&)) {
    command(std::move(name), [read](App& app, PluginCall& call) -> Result<json> {
      if (auto ok = check_label(call, app.backend().window_label()); !ok) return fail(ok.error());
      return read(app.backend().window_state());
    });
  }
  static json monitor_at(App& app, std::optional<std::size_t> index) {
    const auto all = app.backend().monitors();
    if (!index || *index >= all.size()) return nullptr;
    return monitor_json(all[*index]);
  }
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> builtin_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<AppPlugin>());
  plugins.push_back(std::make_unique<EventPlugin>());
  plugins.push_back(unsupported_plugin("image"));
  plugins.push_back(unsupported_plugin("menu"));
  plugins.push_back(std::make_unique<PathPlugin>());
  plugins.push_back(std::make_unique<ResourcesPlugin>());
  plugins.push_back(unsupported_plugin("tray"));
  plugins.push_back(std::make_unique<WebviewPlugin>());
  plugins.push_back(std::make_unique<WindowPlugin>());
  return plugins;
}

}  // namespace launcher::fw
