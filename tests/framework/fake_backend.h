/*
 * Implements Backend with no window for the tests. run_on_main queues jobs under a mutex, and they
 * run only when a test calls drain. evaluate_script keeps every script. drain runs jobs until none
 * remain, then reads each kept script as one delivery to the page bridge and returns the delivered
 * items. Dialogs and open_uri record their arguments and answer at once from the fields a test
 * sets (pressed, chosen). quit and close_window only record a code or a flag.
 */
#pragma once
// A backend without a window: main-loop jobs queue until drain() runs them,
// and every script the page would get is kept for inspection.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/backend.h"

namespace launcher::fw::testing {

using nlohmann::json;

class FakeBackend final : public Backend {
 public:
  Status init() override { return {}; }
  Status open_window(const WindowSetup&, PageHost&) override { return {}; }
  // Returns the code given to quit, or 0 when quit was never called.
  int run_main_loop() override { return exit_code.value_or(0); }
  // May be called from any thread; the job waits in jobs until a test drains.
  void run_on_main(std::function<void()> job) override {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
  }
  void quit(int code) override { exit_code = code; }
  std::string window_label() const override { return "main"; }
  std::string webview_label() const override { return "main"; }
  std::string page_url() const override { return url; }
  std::string post_message_script(std::string_view message_handler) const override {
    return "window.fakePost." + std::string(message_handler);
  }
  void evaluate_script(std::string script) override { scripts.push_back(std::move(script)); }
  WindowState window_state() const override { return WindowState{}; }
  std::vector<MonitorInfo> monitors() const override { return {}; }
  std::optional<std::size_t> current_monitor() const override { return std::nullopt; }
  std::optional<std::size_t> primary_monitor() const override { return std::nullopt; }
  std::pair<int, int> cursor_position() const override { return {0, 0}; }
  Status start_dragging() override { return {}; }
  void close_window() override { closed = true; }
  void toggle_maximize() override {}
  void toggle_devtools() override {}
  void show_message(MessageDialog dialog, std::function<void(std::optional<std::size_t>)> done) override {
    messages.push_back(dialog);
    // done runs before show_message returns, so the test gets the answer synchronously.
    done(pressed);
  }
  void show_file_dialog(FileDialog dialog, std::function<void(std::vector<std::string>)> done) override {
    file_dialogs.push_back(dialog);
    done(chosen);
  }
  Status open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  Status reveal_items(const std::vector<std::string>&) override { return {}; }

  // Runs the queued main-loop jobs and gives every item sent to the page since the last call.
  std::vector<json> drain() {
    // Jobs may queue more jobs, so the queue is swapped out and run repeatedly until it stays
    // empty; jobs run outside the lock so they can call run_on_main.
    for (;;) {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(mutex);
        now.swap(jobs);
      }
      if (now.empty()) break;
      for (auto& job : now) job();
    }
    std::vector<json> items;
    const std::string prefix = "window.__BRENVIK_IPC__&&window.__BRENVIK_IPC__.__deliver(";
    for (const auto& script : scripts) {
      // Every script must be one guarded call of the bridge's __deliver; anything else fails the
      // test.
      EXPECT_TRUE(script.starts_with(prefix) && script.ends_with(");")) << script;
      // The text between the prefix and the trailing ");" is a JSON array, and each element is one
      // answer or event item.
      for (auto& item : json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2))) {
        items.push_back(item);
      }
    }
    // Clearing the kept scripts makes the next drain return only newer items.
    scripts.clear();
    return items;
  }

  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  std::vector<std::string> scripts;
  std::vector<std::string> opened;
  std::string url = "brenvik://localhost/index.html";
  std::optional<int> exit_code;
  bool closed = false;
  std::vector<MessageDialog> messages;
  std::vector<FileDialog> file_dialogs;
  std::optional<std::size_t> pressed;  // the button the user presses, none when dismissed
  std::vector<std::string> chosen;     // the files the user picks
};

}  // namespace launcher::fw::testing
