#pragma once
// What the framework needs of a native toolkit: one window with one web view,
// native dialogs, the system's URL handler and the main loop. The GTK backend
// implements it here; a WebView2 backend can implement it on Windows.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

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

class Backend {
 public:
  virtual ~Backend() = default;

  // Main loop. run_on_main may be called from any thread; jobs run in order.
  virtual void run_on_main(std::function<void()> job) = 0;
  virtual void quit(int exit_code) = 0;

  // The window and its page (main thread only).
  virtual std::string window_label() const = 0;
  virtual std::string webview_label() const = 0;
  virtual std::string page_url() const = 0;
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

}  // namespace launcher::fw
