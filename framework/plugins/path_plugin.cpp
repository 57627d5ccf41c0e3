// The path plugin: path texts taken apart and joined, and the named base folders.
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/args.h"
#include "framework/plugins/builtin_plugins.h"
#include "framework/plugins/command_plugin.h"
#include "framework/user_dirs.h"
#include "platform/system.h"

namespace launcher::fw {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// An absolute value of the variable wins, and an unset or relative one falls back to HOME joined
// with the given folder. For example, XDG_CACHE_HOME="cache" with HOME="/home/u" gives
// "/home/u/.cache". An unset or empty HOME fails with "unknown path".
Result<fs::path> env_dir(const char* variable, const char* fallback_under_home) {
  if (auto value = sys::get_env(variable); value && fs::path(*value).is_absolute()) return fs::path(*value);
  auto home = sys::get_env("HOME");
  if (!home || home->empty()) return fail("unknown path");
  return fs::path(*home) / fallback_under_home;
}

// Maps a base folder name to a path. Names are matched exactly and case-sensitively, and any other
// name fails with "unknown path: <name>".
Result<fs::path> base_directory(App& app, std::string_view name) {
  const fs::path id(app.context().identity.identifier);
  auto env = [](const char* n) { return sys::get_env(n); };
  if (name == "Home") {
    auto home = sys::get_env("HOME");
    if (!home || home->empty()) return fail("unknown path");
    return fs::path(*home);
  }
  if (name == "Temp") return fs::temp_directory_path();
  // Data and LocalData share one folder, taken from xdg_data_home with the environment reader
  // above.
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
  // Both append the app identifier to the user-wide folder; for example, identifier "my.app" under
  // "/home/u/.config" gives "/home/u/.config/my.app".
  if (name == "AppConfig" || name == "AppCache") {
    auto dir = name == "AppConfig" ? env_dir("XDG_CONFIG_HOME", ".config") : env_dir("XDG_CACHE_HOME", ".cache");
    if (!dir) return dir;
    return *dir / id;
  }
  // Answers the folder that holds the running executable.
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
      // A path ending in a separator has an empty filename, so the last directory name is used
      // instead: "/a/b/" gives "b".
      std::string name = fs::path(*path).filename().string();
      if (name.empty()) name = fs::path(*path).parent_path().filename().string();
      if (name.empty()) return fail("Could not get file name");
      // The suffix is stripped only when something would remain: "x.txt" with ".txt" gives "x",
      // but ".txt" with ".txt" stays ".txt".
      if (*ext && name.ends_with(**ext) && name.size() > (*ext)->size()) name.resize(name.size() - (*ext)->size());
      return name;
    });
    command("dirname", [](App&, PluginCall& call) -> Result<json> {
      auto path = required_arg<std::string>(call.args, "path", call.command);
      if (!path) return fail(path.error());
      const auto parent = fs::path(*path).parent_path();
      // A bare name such as "file" has no parent part and fails.
      if (parent.empty()) return fail("Could not get parent directory");
      return parent.string();
    });
    command("extname", [](App&, PluginCall& call) -> Result<json> {
      auto path = required_arg<std::string>(call.args, "path", call.command);
      if (!path) return fail(path.error());
      const auto ext = fs::path(*path).extension().string();
      if (ext.empty()) return fail("Could not get file extension");
      // The extension text starts with the dot, which is cut off here, so "a.tar.gz" gives "gz". A
      // name with no dot after its first character, such as ".bashrc", has no extension and fails
      // above.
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
      // An absolute part discards everything before it, so ["a", "/b", "c"] gives "/b/c". An empty
      // list gives "".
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
      // Starts from the process's current directory, so relative parts resolve against it while an
      // absolute part replaces it.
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
      // Without "path" the base folder itself is answered; an absolute "path" replaces the base,
      // because the join follows the same rule.
      return (*path ? (*base / **path) : *base).lexically_normal().string();
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace launcher::fw
