// start_download through the headless harness while the process fails every
// fifth thread start (a preloaded pthread_create): each call answers, with
// success or a text, and the harness ends normally.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "engine_test_support.h"
#include "harness_driver.h"
#include "loopback_http_server.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedResponse;

TEST(ThreadStartFailure, StartDownloadAlwaysAnswersWhenEveryFifthThreadCannotStart) {
  testing::TempDir temp;
  testing::LoopbackHttpServer server;
  const std::string client_exe = testing::unique_client_name();
  testing::ClientFiles files = {{client_exe, "#!/bin/sh\n"}};
  // 300 files go into nine folders by i % 9, each filled with one letter and growing 41 bytes from
  // 50, so file 0 has 50 bytes and file 299 has 50 + 299 * 41 = 12,309; together with the large
  // file the archive holds 302 entries of varied size.
  for (int i = 0; i < 300; ++i) {
    files.emplace_back("data/d" + std::to_string(i % 9) + "/f" + std::to_string(i),
                       std::string(static_cast<std::size_t>(50 + i * 41), static_cast<char>('a' + i % 26)));
  }
  // 3 << 20 is 3,145,728 bytes.
  files.emplace_back("data/large.bin", std::string(3 << 20, 'L'));  // the streamed digest's job starts
  const std::string archive = testing::zip_of(files).bytes();
  const Manifest manifest = testing::manifest_for(files, "client.zip", archive);
  server.route("/manifest.json", ScriptedResponse{.body = testing::manifest_json(manifest)});
  server.route("/client.zip?hash=" + manifest.archive.hash, ScriptedResponse{.body = archive});
  const fs::path config = temp.path() / "config.json";
  testing::write_file(config, testing::test_config(server.base_url(), client_exe).dump());

  // The option is appended with a ':' only when ASAN_OPTIONS is set and non-empty: unset gives
  // "verify_asan_link_order=0", and "detect_leaks=0" gives
  // "detect_leaks=0:verify_asan_link_order=0".
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The shim precedes the sanitizer's runtime in the list of libraries.
  const std::string asan_options =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";

  // Each of the ten runs uses its own harness process and folder. With every fifth start failing
  // after the first one, run 1 fails starts 1, 6, 11 and so on, run 2 fails 2, 7, 12, and so on,
  // so across the runs each of the first ten starts fails somewhere.
  for (int first = 1; first <= 10; ++first) {
    SCOPED_TRACE("first failing start " + std::to_string(first));
    testing::HarnessProcess launcher(temp.path() / ("run" + std::to_string(first)), config,
                                     {{"LD_PRELOAD", FAIL_PTHREAD_CREATE_SHIM},
                                      {"FAIL_PTHREAD_CREATE_FIRST", std::to_string(first)},
                                      {"FAIL_PTHREAD_CREATE_EVERY", "5"},
                                      {"ASAN_OPTIONS", asan_options}});
    try {
      // The second call runs against whatever the first left in the client folder.
      for (int call = 0; call < 2; ++call) {
        auto answer = launcher.call("start_download", nlohmann::json::object(), std::chrono::seconds(60));
        // A success must leave every shipped file in place; a failure must still carry a non-empty
        // text.
        if (answer.ok()) {
          EXPECT_EQ(testing::files_under(launcher.client_dir()).size(), files.size());
        } else {
          EXPECT_FALSE(answer.error().empty());
        }
      }
    } catch (const std::runtime_error& e) {
      // A runtime_error from a harness call fails this run, and continue skips finish() for it.
      ADD_FAILURE() << e.what();
      continue;
    }
    const int status = launcher.finish();
    // finish() gives a wait status: the harness must have exited on its own with code 0, not by a
    // signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

}  // namespace
}  // namespace launcher
