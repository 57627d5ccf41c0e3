/*
 * Works out the launcher's locations: the "brenv" client directory beside the running executable,
 * and the game client's BKC data directory found through environment variables. Each has a *_for
 * form that works on path text in a given platform's syntax. Each also has a wrapper that feeds it
 * this build's platform and process state and turns the UTF-8 result into a filesystem path.
 */
#include "config/locations.h"

#include <string>

#include "base/utf8.h"
#include "config/launcher_config.h"
#include "platform/path_syntax.h"
#include "platform/system.h"

namespace launcher {

namespace {

std::filesystem::path text_path(const std::string& text) {
  // Going through u8string makes the bytes be read as UTF-8 on every platform, not in the narrow
  // system encoding.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The value in quotes, each byte that is not part of well-formed UTF-8
// written as \xNN, so the text itself stays valid UTF-8.
std::string quoted_value(std::string_view value) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    std::size_t n = 1;
    while (n <= 4 && i + n <= value.size() && !is_valid_utf8(value.substr(i, n))) ++n;
    if (n <= 4 && i + n <= value.size()) {
      out.append(value.substr(i, n));
      i += n;
    } else {
      const auto byte = static_cast<unsigned char>(value[i++]);
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
    }
  }
  return out + "\"";
}

}  // namespace

Result<std::string> game_dir_for(std::string_view executable, std::string_view platform) {
  const auto syntax = paths::syntax_of(platform);
  auto folder = paths::parent(executable, syntax);
  if (!folder) return fail("Failed to get launcher directory");
  return paths::join(*folder, "brenv", syntax);
}

Result<std::filesystem::path> game_dir() {
  auto executable = sys::current_executable_path();
  if (!executable) return fail(executable.error());
  auto dir = game_dir_for(path_utf8(*executable), BUILD_PLATFORM);
  if (!dir) return fail(dir.error());
  return text_path(*dir);
}

Result<std::string> client_data_dir_for(std::string_view platform, const EnvLookup& env) {
  const auto syntax = paths::syntax_of(platform);
  auto checked = [](std::optional<std::string> value) -> Result<std::string> {
    if (!value) return fail("environment variable not found");
    // Quoting with escapes keeps the error text valid UTF-8 even when the variable's bytes are
    // not.
    if (!is_valid_utf8(*value)) return fail("environment variable was not valid unicode: " + quoted_value(*value));
    return *value;
  };
  if (platform == "windows") {
    auto appdata = checked(env("APPDATA"));
    if (!appdata) return appdata;
    return paths::join(*appdata, "BKC", syntax);
  }
  std::string base;
  // An empty XDG_DATA_HOME counts as unset. When set, it is used on macOS too. Windows reads only
  // APPDATA. For example, HOME=/h with no XDG gives /h/.local/share/BKC on linux and
  // /h/Library/Application Support/BKC on macos.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    auto value = checked(xdg);
    if (!value) return value;
    base = *value;
  } else {
    auto home = checked(env("HOME"));
    if (!home) return home;
    base = paths::join(*home, platform == "macos" ? "Library/Application Support" : ".local/share", syntax);
  }
  return paths::join(base, "BKC", syntax);
}

Result<std::filesystem::path> client_data_dir() {
  auto dir = client_data_dir_for(BUILD_PLATFORM, [](const char* name) { return sys::get_env(name); });
  if (!dir) return fail(dir.error());
  return text_path(*dir);
}

}  // namespace launcher
