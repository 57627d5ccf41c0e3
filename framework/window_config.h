/*
 * Declares a plain aggregate of window and web view settings with their defaults, plus small enums
 * and value structs used by some of its fields. Nothing here checks or interprets the values. Code
 * such as window_setup reads the struct and fills in its own defaults where a field is empty or
 * unset. An empty std::optional therefore means the setting was not given, not that it holds some
 * value.
 */
#pragma once
// The settings of one window and its web view, by the framework's setting names.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace launcher::fw {

enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { default_style, fluent_overlay };
enum class WindowTheme { light, dark };
enum class BackgroundThrottling { disabled, suspend, throttle };
struct OverflowMargin {
  std::uint32_t width = 0, height = 0;
};
struct LogicalPosition {
  double x = 0, y = 0;
};
// Each channel is one byte, 0 to 255, and the default is all zero.
struct RgbaColour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
};

struct AppWindowConfig {
  // An empty label is replaced by DEFAULT_WINDOW_LABEL when the window is set up.
  std::string label;
  bool create = true;
  // An empty url falls back to DEFAULT_PAGE, and either way LOCAL_PAGE_PREFIX is put in front of
  // it.
  std::string url;  // a path inside the application's assets
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  // Unset is treated as false when the window is set up.
  std::optional<bool> devtools;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  std::optional<std::string> data_directory;
  // The remaining settings; none of them is set for the launcher's window.
  std::optional<std::variant<bool, OverflowMargin>> prevent_overflow;
  std::optional<std::string> window_classname;
  std::optional<WindowTheme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;  // macOS
  std::optional<LogicalPosition> traffic_light_position;   // macOS
  bool hidden_title = false;                               // macOS
  bool accept_first_mouse = false;                         // macOS
  std::optional<std::string> tabbing_identifier;           // macOS
  std::optional<std::string> additional_browser_args;
  std::optional<nlohmann::json> window_effects;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  std::optional<RgbaColour> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool disable_input_accessory_view = false;  // iOS
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;
};

}  // namespace launcher::fw
