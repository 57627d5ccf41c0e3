/*
 * Runs JavaScript files dropped into a folder inside the page and writes each result beside the
 * script as JSON. The plugin starts a polling thread only when BRENVIK_TEST_HOOK_DIR names a
 * folder. That thread claims each script by renaming it, reads it, and passes its body to the main
 * thread, where the backend evaluates it and a callback writes the answer file atomically. The
 * atomic stopping_ flag, set on exit or in the destructor, ends the loop, and the destructor then
 * joins the thread.
 */
#include "framework/test_hook.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/file_replace.h"
#include "platform/system.h"

namespace launcher::fw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds {"ok":true,"value":...} from the result text parsed as JSON, or {"ok":false,"error":...}.
// On dumping, invalid UTF-8 is replaced instead of throwing, and a failed write only reaches
// stderr.
void write_answer(const fs::path& path, const Result<std::string>& result) {
  nlohmann::json answer;
  if (result) {
    answer = {{"ok", true}, {"value", nlohmann::json::parse(*result, nullptr, false)}};
  } else {
    answer = {{"ok", false}, {"error", result.error()}};
  }
  if (auto written =
          sys::write_file_atomically(path, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      !written) {
    std::fprintf(stderr, "test hook: %s\n", written.error().c_str());
  }
}

class TestHookPlugin final : public Plugin {
 public:
  ~TestHookPlugin() override {
    stopping_ = true;
    if (poller_.joinable()) poller_.join();
  }
  std::string_view name() const override { return "test-hook"; }
  void handle(App&, PluginCall& call) override { call.reject("the test hook takes no page calls"); }

  void on_start(App& app) override {
    const auto dir = sys::get_env("BRENVIK_TEST_HOOK_DIR");
    if (!dir || dir->empty()) return;
    poller_ = std::thread([this, &app, folder = fs::path(*dir)] { poll(app, folder); });
  }
  void on_exit(App&) override { stopping_ = true; }

 private:
  void poll(App& app, const fs::path& folder) {
    while (!stopping_) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto script = entry.path();
        if (script.extension() != ".js") continue;
        auto taken = script;
        taken += ".taken";
        // The rename claims the script. If it fails, the script is found again on the next pass. A
        // claimed file's extension is ".taken", not ".js", so it is never picked up twice.
        if (fs::rename(script, taken, error); error) continue;
        auto answer = script;
        answer.replace_extension(".json");
        // The file is read on the poller thread, and only evaluation runs on the main thread; the
        // answer path is copied into both lambdas.
        app.backend().run_on_main([&app, body = read_all(taken), answer] {
          app.backend().evaluate_for_result(body,
                                            [answer](Result<std::string> result) { write_answer(answer, result); });
        });
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  std::atomic<bool> stopping_ = false;
  std::thread poller_;
};

}  // namespace

std::unique_ptr<Plugin> test_hook_plugin() { return std::make_unique<TestHookPlugin>(); }

}  // namespace launcher::fw
