#pragma once
// What the framework needs of a native toolkit: one window with one web view,
// native dialogs, the system's URL handler and the main loop. Each backend is
// one folder (gtk/ here) that implements this and make_backend; the framework
// decides everything else (see README.md, "A backend").
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "framework/asset_server.h"
#include "framework/context.h"
#include "framework/window_config.h"

namespace launcher::fw {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct MonitorInfo {
  std::string name;
  Rect area;       // physical pixels
  Rect work_area;  // physical pixels
  double scale_factor = 1;
};

struct WindowState {
  std::string title;
  Rect inner, outer;  // physical pixels
  double scale_factor = 1;
  bool always_on_top = false, closable = true, decorated = true, enabled = true, focused = false, fullscreen = false,
       maximizable = true, maximized = false, minimizable = true, minimized = false, resizable = true, visible = true;
  std::string theme;  // "light" or "dark"
};

struct MessageDialog {
  std::string title;
  std::string message;
  std::string kind;                  // "info", "warning" or "error"
  std::vector<std::string> buttons;  // left to right; the last is the default
};

struct FileDialog {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<Filter> filters;
};

// What the web view asks of the framework while it runs (main thread).
class PageHost {
 public:
  virtual ~PageHost() = default;
  // One text the page's bridge posted under the message handler's name.
  virtual void handle_page_message(std::string_view text) = 0;
  // The whole answer to a request for the asset scheme.
  virtual AssetResponse answer_asset_request(std::string_view uri) const = 0;
  // Whether a frame may go to url, or the page may open a window of its own
  // (new_window); a refusal is already logged.
  virtual bool allow_navigation(std::string_view url, bool new_window) const = 0;
};

// The window as the framework has settled it; a backend applies it as it stands.
struct WindowSetup {
  const AppWindowConfig* config = nullptr;  // size, position, title, frame and the other toolkit settings
  std::string label;                        // of the window and its one web view
  std::string start_url;                    // the local page the web view opens
  bool devtools = false;                    // the inspector exists only then
  std::filesystem::path data_dir;           // the web view's data, unless the configuration is incognito
  std::filesystem::path cache_dir;
  std::string page_script;                         // injected at document start into the top frame only
  std::string_view message_handler;                // the name the page posts its calls under
  std::string_view asset_scheme;                   // served by PageHost::answer_asset_request
  std::vector<std::string> cross_origin_patterns;  // the web view's CORS allow-list
  DefaultWindowIcon icon;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Start-up, in this order: the toolkit, the window (main thread), then the
  // loop, which returns once the window is closed (status 0) or quit is called
  // (its status).
  virtual Status init() = 0;
  virtual Status open_window(const WindowSetup& setup, PageHost& host) = 0;
  virtual int run_main_loop() = 0;

  // Main loop. run_on_main may be called from any thread; jobs run in order.
  virtual void run_on_main(std::function<void()> job) = 0;
  virtual void quit(int exit_code) = 0;

  // The window and its page (main thread only).
  virtual std::string window_label() const = 0;
  virtual std::string webview_label() const = 0;
  virtual std::string page_url() const = 0;
  // The bridge's post call: a JavaScript expression that evaluates to a function taking one string,
  // which posts that text to the native side under message_handler.
  virtual std::string post_message_script(std::string_view message_handler) const = 0;
  virtual void evaluate_script(std::string script) = 0;
  // Runs an async function body in the page and answers its awaited value as
  // JSON text, or the script's failure. Only test builds ask for it.
  virtual void evaluate_for_result(std::string function_body, std::function<void(Result<std::string>)> done) {
    (void)function_body;
    done(fail("this backend does not run scripts for a result"));
  }
  virtual WindowState window_state() const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::optional<std::size_t> current_monitor() const = 0;
  virtual std::optional<std::size_t> primary_monitor() const = 0;
  virtual std::pair<int, int> cursor_position() const = 0;
  virtual Status start_dragging() = 0;
  virtual void close_window() = 0;
  virtual void toggle_maximize() = 0;
  virtual void toggle_devtools() = 0;

  // Dialogs answer on the main thread: the pressed button's index (none when
  // dismissed), or the chosen paths (empty when cancelled).
  virtual void show_message(MessageDialog dialog, std::function<void(std::optional<std::size_t>)> done) = 0;
  virtual void show_file_dialog(FileDialog dialog, std::function<void(std::vector<std::string>)> done) = 0;

  // The system's handlers.
  virtual Status open_uri(const std::string& uri) = 0;
  virtual Status reveal_items(const std::vector<std::string>& paths) = 0;
};

// The backend of the platform this build is for; each backend folder defines it.
std::unique_ptr<Backend> make_backend();

}  // namespace launcher::fw
