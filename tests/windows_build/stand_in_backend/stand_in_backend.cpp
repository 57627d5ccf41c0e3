// The stand-in backend: every start fails in init, with a text that says why.
#include "framework/backend.h"

namespace launcher::fw {
namespace {

// Implements the backend interface as a placeholder that opens nothing. init, open_window,
// start_dragging, open_uri and reveal_items return fail statuses; queries return empty, zero or
// nullopt values; other actions do nothing. Dialog callbacks are called at once with an empty
// answer. make_backend hands out a new instance of this class.
class StandInBackend final : public Backend {
 public:
  Status init() override { return fail("this build has no web view: the tree holds no framework/webview2/ backend"); }
  Status open_window(const WindowSetup&, PageHost&) override { return fail("no web view"); }
  // There is no event loop, so this returns 0 at once.
  int run_main_loop() override { return 0; }
  // With no loop to queue work on, the job runs right away on the calling thread, before this
  // returns.
  void run_on_main(std::function<void()> job) override { job(); }
  void quit(int) override {}
  std::string window_label() const override { return {}; }
  std::string webview_label() const override { return {}; }
  std::string page_url() const override { return {}; }
  // Hands back a script that evaluates to null and does nothing.
  std::string post_message_script(std::string_view) const override { return "null"; }
  void evaluate_script(std::string) override {}
  WindowState window_state() const override { return {}; }
  std::vector<MonitorInfo> monitors() const override { return {}; }
  std::optional<std::size_t> current_monitor() const override { return std::nullopt; }
  std::optional<std::size_t> primary_monitor() const override { return std::nullopt; }
  std::pair<int, int> cursor_position() const override { return {0, 0}; }
  Status start_dragging() override { return fail("no web view"); }
  void close_window() override {}
  void toggle_maximize() override {}
  void toggle_devtools() override {}
  void show_message(MessageDialog, std::function<void(std::optional<std::size_t>)> done) override {
    // The callback runs synchronously with no choice selected, so waiting code finishes right
    // away.
    done(std::nullopt);
  }
  void show_file_dialog(FileDialog, std::function<void(std::vector<std::string>)> done) override { done({}); }
  Status open_uri(const std::string&) override { return fail("no web view"); }
  Status reveal_items(const std::vector<std::string>&) override { return fail("no web view"); }
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<StandInBackend>(); }

}  // namespace launcher::fw
