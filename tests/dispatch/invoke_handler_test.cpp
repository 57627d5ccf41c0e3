/*
 * Drives invoke_handler directly. RecordingReply stands in for the reply and records each resolve
 * or reject, and NullApp drops every emitted event. get_config answers before invoke_handler
 * returns. Task commands answer later from another thread, so those tests wait on the reply. Names
 * that match no command are reported as unhandled and never answered. main loads the embedded
 * configuration once before any test runs, which the GetConfig expectations depend on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "config/launcher_config.h"
#include "dispatch/invoke_handler.h"
#include "thread_start_faults.h"

namespace launcher {
namespace {

using nlohmann::json;

struct Answer {
  bool ok = false;
  std::string text;  // the JSON text on success, the rejection otherwise
};

// Each resolve or reject raises the count and replaces the stored answer. A mutex guards both
// because task commands answer from worker threads.
class RecordingReply : public CallReply {
 public:
  void resolve(std::string value_json) override { settle({true, std::move(value_json)}); }
  void reject(std::string text) override { settle({false, std::move(text)}); }

  // Returns a snapshot at once, without waiting; it is used where the answer must already exist.
  std::optional<Answer> answer() {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  Answer wait() {
    std::unique_lock lock(mutex_);
    // Waits up to 20 seconds. A timeout fails the test through EXPECT_TRUE and returns "<no
    // answer>" so the caller's checks still run.
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answer_.has_value(); }));
    return answer_.value_or(Answer{false, "<no answer>"});
  }
  int answers() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  // notify_all runs under the lock, so a waiter cannot miss the change between its check and its
  // wait.
  void settle(Answer answer) {
    std::lock_guard lock(mutex_);
    ++count_;
    answer_ = std::move(answer);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Answer> answer_;
  int count_ = 0;
};

class NullApp : public AppHandle {
 public:
  void emit(std::string_view, std::string) override {}
};

struct Call {
  bool handled;
  std::shared_ptr<RecordingReply> reply;
};

// invoke_handler receives the name, the arguments, the reply and an app handle. Its result says
// whether the name was a known command.
Call call(const std::string& name, json args = json::object()) {
  auto reply = std::make_shared<RecordingReply>();
  bool handled = invoke_handler({name, std::move(args), reply, std::make_shared<NullApp>()});
  return {handled, reply};
}

// The BUILD_PLATFORM macro as a string, used to build the expected texts.
const std::string platform(BUILD_PLATFORM);

TEST(GetConfig, AnswersBeforeTheHandlerReturns) {
  auto clients = call("get_config", {{"key", "CLIENTS"}});
  ASSERT_TRUE(clients.handled);
  // answer() does not wait, so a value here shows that get_config answered synchronously.
  auto answer = clients.reply->answer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  // The build platform's entry of the embedded configuration, members in key order.
  const std::string expected = platform == "windows"
                                   ? R"({"64-bit DirectX":"brenv_dx_x64.exe","64-bit OpenGL":"brenv_gl_x64.exe"})"
                                   : R"({"OpenGL":"brenv"})";
  EXPECT_EQ(answer->text, expected);

  auto base = call("get_config", {{"key", "S3_CDN_URL"}}).reply->answer();
  ASSERT_TRUE(base && base->ok);
  // The CDN base is answered as JSON text, so it is the quoted string of get_cdn_url.
  EXPECT_EQ(base->text, json(*get_cdn_url()).dump());
}

TEST(GetConfig, RejectsUnknownKeysAndBadArguments) {
  struct Case {
    json args;
    std::string rejection;
  };
  // Unknown or wrongly cased keys name the build platform in the rejection. Missing or wrongly
  // typed keys give the argument error naming the command and the key.
  const Case cases[] = {
      {{{"key", "NOPE"}}, "Config key 'NOPE' not set for platform '" + platform + "'"},
      {{{"key", ""}}, "Config key '' not set for platform '" + platform + "'"},
      {{{"key", "clients"}}, "Config key 'clients' not set for platform '" + platform + "'"},
      {json::object(), "invalid args `key` for command `get_config`: command get_config missing required key key"},
      {{{"key", 5}}, "invalid args `key` for command `get_config`: invalid type: integer `5`, expected a string"},
      {{{"key", nullptr}}, "invalid args `key` for command `get_config`: invalid type: null, expected a string"},
      // The shortest form of a floating point value, where the manifest's texts write 1.0e+20.
      {{{"key", 1e20}},
       "invalid args `key` for command `get_config`: invalid type: floating point `1e+20`, expected a string"},
      {{{"key", 2.0}},
       "invalid args `key` for command `get_config`: invalid type: floating point `2.0`, expected a string"},
  };
  for (const auto& c : cases) {
    auto result = call("get_config", c.args);
    EXPECT_TRUE(result.handled);
    auto answer = result.reply->answer();
    ASSERT_TRUE(answer) << c.args.dump();
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, c.rejection);
  }
}

TEST(Dispatch, NamesMatchExactly) {
  // A name differing in case or blanks, an unknown command, the empty name and a plugin-style name
  // are all left unhandled with no answer.
  for (const char* name : {"Get_config", "get_config ", " get_config", "set_graphics_engine", "", "plugin:store|get"}) {
    auto result = call(name, {{"key", "CLIENTS"}});
    EXPECT_FALSE(result.handled) << name;
    EXPECT_EQ(result.reply->answers(), 0) << name;
  }
}

TEST(Dispatch, TaskCommandsCheckTheirArguments) {
  struct Case {
    const char* name;
    json args;
    std::string rejection;
  };
  const Case cases[] = {
      {"start_game", json::object(),
       "invalid args `clientName` for command `start_game`: command start_game missing required key clientName"},
      {"start_game",
       {{"clientName", true}},
       "invalid args `clientName` for command `start_game`: invalid type: boolean `true`, expected a string"},
      {"clean_client", json::object(),
       "invalid args `manifest` for command `clean_client`: command clean_client missing required key manifest"},
  };
  for (const auto& c : cases) {
    auto result = call(c.name, c.args);
    ASSERT_TRUE(result.handled);
    // Even argument errors of task commands may arrive after the handler returns, so wait is used
    // rather than answer.
    Answer answer = result.reply->wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, c.rejection);
  }
}

TEST(Dispatch, EveryTaskCommandAnswersOnce) {
  // Commands called with no arguments must answer exactly once. The 20 ms pause gives a late
  // second answer time to show up in the count.
  for (const char* name : {"has_staged_update", "get_graphics_engine", "read_client_files"}) {
    auto result = call(name);
    ASSERT_TRUE(result.handled) << name;
    result.reply->wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.reply->answers(), 1) << name;
  }
}

// In a process of its own, whose worker pool has no thread yet: the command's
// task cannot start, and the call is rejected rather than the program ended.
TEST(DispatchDeathTest, ATaskThatCannotStartIsRejectedWithAText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Call refused = [] {
          // faults lives only inside this lambda, so only the start_download call sees the failing
          // thread start; it ends before the later call.
          testing::FailingThreadStarts faults(1);
          return call("start_download");
        }();
        const auto answer = refused.reply->answer();
        if (!refused.handled || !answer || answer->ok) std::_Exit(2);
        if (answer->text != std::string("Command start_download failed: ") + std::strerror(EAGAIN)) std::_Exit(3);
        auto later = call("has_staged_update");  // the next thread starts
        if (later.reply->wait().text != "false") std::_Exit(4);
        std::_Exit(later.reply->answers() == 1 && refused.reply->answers() == 1 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace launcher

// The configuration is loaded before RUN_ALL_TESTS. Threadsafe death-test children run main again,
// so they load it as well.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  launcher::init_config(launcher::embedded_launcher_config());
  return RUN_ALL_TESTS();
}
