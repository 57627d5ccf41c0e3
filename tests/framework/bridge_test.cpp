// The command bridge end to end, on a backend without a window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <stdexcept>
#include <thread>

#include "fake_backend.h"
#include "framework/app.h"
#include "framework/page_script.h"
#include "grant_fixture.h"
#include "temp_dir.h"
#include "user_folders.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

// Fixture that builds one App over a FakeBackend and temporary user folders, and sends page calls
// with the app's bridge key, as the bridge script would.
class Bridge : public ::testing::Test {
 protected:
  // Builds a fresh App on each call and replaces any earlier one. The grant admits the listed
  // commands for the local page in window main only. The handler gets the program's own,
  // non-plugin commands.
  App& app(CommandHandler handler = {}) {
    AppContext context;
    context.identity.identifier = folders.identifier();
    context.identity.version = "0.1.45";
    context.authority.grant = testing::grant_of(
        {"plugin:store|load", "plugin:store|get", "plugin:store|set", "plugin:event|listen", "plugin:event|unlisten",
         "plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|open",
         "plugin:dialog|save", "plugin:process|exit", "plugin:window|close", "plugin:menu|new", "plugin:updater|check",
         "plugin:opener|open_url", "plugin:app|version"});
    // This scope admits https addresses only; it decides what the opener test may open.
    context.authority.grant.plugin_scopes["opener"] = Scope{{{{"url", "https://*"}}}, {}};
    auto builder = Builder::with_defaults();
    builder.plugin(opener_plugin()).plugin(updater_plugin()).plugin(store_plugin()).plugin(process_plugin());
    builder.plugin(dialog_plugin()).invoke_handler(std::move(handler));
    app_ = std::make_unique<App>(std::move(builder), std::move(context), backend);
    return *app_;
  }

  // Sends one call and gives its answer: [ok, value]. Some calls answer from
  // another thread, so the main loop runs until the answer is there.
  std::pair<bool, json> call(const std::string& cmd, json args = json::object()) {
    // Ids rise per fixture, so each answer can be matched to the call that asked for it.
    const auto id = next_id_++;
    // Carries the key as the bridge script does; the key-less messages in
    // OnlyTheLaunchersPageCallsAnything get no answer at all.
    app_->handle_page_message(json{{"id", id}, {"cmd", cmd}, {"args", args}, {"key", app_->bridge_key()}}.dump());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      // drain runs the queued main-loop jobs and returns every delivered item. An answer is ["a",
      // id, ok, value]. Items for other ids are skipped, and drain does not return them again.
      for (const auto& item : backend.drain()) {
        if (item[0] == "a" && item[1] == id) return {item[2].get<bool>(), item[3]};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    // After ten seconds without an answer the test fails, and the caller gets [false, null].
    ADD_FAILURE() << cmd << " was not answered";
    return {false, nullptr};
  }

  testing::UserFolders folders;
  testing::FakeBackend backend;
  // Declared after backend and folders, so the App is destroyed before the fake backend and the
  // temporary folders it uses.
  std::unique_ptr<App> app_;
  std::uint64_t next_id_ = 1;
};

TEST_F(Bridge, StoreCommandsAsThePageUsesThem) {
  app();
  // autoSave with empty defaults, as the page passes them.
  const json options = {{"autoSave", true}, {"defaults", json::object()}};
  // The load answers with the store's resource id, which every later get or set passes as rid.
  auto [ok, rid] = call("plugin:store|load", {{"path", "settings.json"}, {"options", options}});
  ASSERT_TRUE(ok) << rid;
  // get answers [value, found]; a key that was never set gives [null, false].
  EXPECT_EQ(call("plugin:store|get", {{"rid", rid}, {"key", "autoPlay"}}),
            std::pair(true, json::array({nullptr, false})));
  EXPECT_EQ(call("plugin:store|set", {{"rid", rid}, {"key", "autoPlay"}, {"value", true}}).first, true);
  // The page opens the store again for every access and gets the same one.
  auto again = call("plugin:store|load", {{"path", "settings.json"}, {"options", options}});
  EXPECT_EQ(again, std::pair(true, rid));
  EXPECT_EQ(call("plugin:store|get", {{"rid", rid}, {"key", "autoPlay"}}), std::pair(true, json::array({true, true})));

  // A get without a key is refused with an error text that names the missing argument.
  auto missing_key = call("plugin:store|get", {{"rid", rid}});
  EXPECT_FALSE(missing_key.first);
  EXPECT_NE(missing_key.second.get<std::string>().find("key"), std::string::npos);
  // A path that climbs out of the store folder with .. is refused.
  EXPECT_FALSE(call("plugin:store|load", {{"path", "../escape.json"}}).first);

  // shutdown writes the store as JSON indented by two spaces.
  app_->shutdown();
  EXPECT_EQ(testing::read_text(folders.roaming() / "settings.json"), "{\n  \"autoPlay\": true\n}");
}

TEST_F(Bridge, ASettingsFileThatCannotBeReadOpensAnEmptyStoreAndTheExitSurvivesIt) {
  app();
  const auto file = folders.roaming() / "settings.json";
  // A directory standing where settings.json should be means the file can be neither read nor
  // written as a file.
  std::filesystem::create_directories(file / "inner");
  const json options = {{"autoSave", true}, {"defaults", json::object()}};
  auto [ok, rid] = call("plugin:store|load", {{"path", "settings.json"}, {"options", options}});
  EXPECT_TRUE(ok) << rid;
  // Skips the store calls when the load failed, so the test still reaches shutdown.
  if (ok) {
    EXPECT_EQ(call("plugin:store|get", {{"rid", rid}, {"key", "autoPlay"}}),
              std::pair(true, json::array({nullptr, false})));
    EXPECT_EQ(call("plugin:store|set", {{"rid", rid}, {"key", "autoPlay"}, {"value", true}}).first, true);
    EXPECT_EQ(call("plugin:store|load", {{"path", "settings.json"}, {"options", options}}), std::pair(true, rid));
  }
  app_->shutdown();  // saves every store opened in the run
  // The failed save at shutdown neither throws nor removes the directory; reaching this check is
  // the survival under test.
  EXPECT_TRUE(std::filesystem::is_directory(file / "inner"));
}

TEST_F(Bridge, LoadsOfOnePathMadeBeforeTheFileIsReadShareOneStore) {
  app();
  const auto file = folders.roaming() / "settings.json";
  std::filesystem::create_directories(file.parent_path());
  // The file exists before any load, so all three loads must end up with the store read from it.
  testing::write_text(file, R"({"closeOnLaunch": false})");
  const json load =
      json{{"cmd", "plugin:store|load"}, {"args", {{"path", "settings.json"}}}, {"key", app_->bridge_key()}};
  // All three loads are sent back to back before drain runs any main-loop job, so they overlap.
  for (int id : {501, 502, 503}) {
    auto message = load;
    message["id"] = id;
    app_->handle_page_message(message.dump());
  }
  std::map<int, json> answers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answers.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    for (const auto& item : backend.drain()) {
      // Only successful answers are kept, keyed by id; a refused load would leave fewer than three
      // and fail the assertion.
      if (item[0] == "a" && item[2] == true) answers[item[1].get<int>()] = item[3];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[501], answers[502]);
  EXPECT_EQ(answers[501], answers[503]);
  // The shared store holds the file's value: closeOnLaunch is present and false.
  EXPECT_EQ(call("plugin:store|get", {{"rid", answers[501]}, {"key", "closeOnLaunch"}}),
            std::pair(true, json::array({false, true})));
}

TEST_F(Bridge, RefusalsAndNamesOutsideTheTable) {
  std::vector<std::string> handled;
  // Records every name the handler sees, but claims only get_config; returning false for any other
  // name leads to the not-found refusal.
  app([&](CommandCall c) {
    handled.push_back(c.name);
    if (c.name != "get_config") return false;
    // The reply is JSON text, so the key's value is dumped and arrives as a JSON string.
    c.reply->resolve(json(c.args["key"]).dump());
    return true;
  });
  EXPECT_EQ(call("get_config", {{"key", "API_URL"}}), std::pair(true, json("API_URL")));
  // Command names are case-sensitive: get_Config reaches the handler, which declines it.
  EXPECT_EQ(call("get_Config"), std::pair(false, json("Command get_Config not found")));
  // minimize is not in the grant, so the ACL refuses it.
  EXPECT_EQ(call("plugin:window|minimize"),
            std::pair(false, json("Command plugin:window|minimize not allowed by ACL")));
  // menu|new is granted but has no implementation here, which gives a text of its own rather than
  // the ACL refusal.
  EXPECT_EQ(call("plugin:menu|new"), std::pair(false, json("plugin:menu|new is not supported by this launcher")));
  // updater|check is granted and the updater plugin is added, yet the call is refused with a
  // not-available text.
  auto update = call("plugin:updater|check");
  EXPECT_FALSE(update.first);
  EXPECT_NE(update.second.get<std::string>().find("not available"), std::string::npos);
  // Plugin calls never reach the command handler.
  EXPECT_EQ(handled, (std::vector<std::string>{"get_config", "get_Config"}));

  // With a foreign page URL the local-origin grant no longer matches, so even a granted plugin
  // command is refused.
  backend.url = "https://example.com/";
  EXPECT_EQ(call("plugin:app|version"), std::pair(false, json("Command plugin:app|version not allowed by ACL")));
}

TEST_F(Bridge, OpenerChecksTheAddressBeforeOpening) {
  app();
  // An admitted address answers null and reaches the backend's open_uri.
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://brenvik.net"}}), std::pair(true, json(nullptr)));
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            std::pair(false, json("Not allowed to open url file:///etc/passwd")));
  // Naming a program is refused even for an admitted address, because the scope entry admits none.
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://brenvik.net"}, {"with", "sh"}}),
            std::pair(false, json("Not allowed to open url https://brenvik.net with sh")));
  // Only the first address was opened, so refused calls never reached the backend.
  EXPECT_EQ(backend.opened, (std::vector<std::string>{"https://brenvik.net"}));
}

TEST_F(Bridge, EventsFromWorkerThreadsArriveInOrder) {
  auto& application = app();
  // listen answers the event id; 42 is the page's handler id, and every delivered event carries
  // it.
  auto [ok, event_id] =
      call("plugin:event|listen", {{"event", "download-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 42}});
  ASSERT_TRUE(ok);
  // The worker emits from its own thread; after the join, drain delivers on this thread what the
  // emits produced.
  std::thread worker([handle = application.event_hub()] {
    for (int i = 0; i < 200; ++i) handle->emit("download-progress", R"({"received":)" + std::to_string(i) + "}");
    handle->emit("download-progress", "{not json");            // dropped, never placed into the page
    handle->emit("download-complete", R"({"success":true})");  // nobody listens
  });
  worker.join();
  const auto items = backend.drain();
  // Exactly 200 items arrive; the malformed payload and the unheard event add nothing.
  ASSERT_EQ(items.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    // Each item is ["c", handler, {event, id, payload}], in emit order.
    EXPECT_EQ(items[i],
              json({"c", 42, {{"event", "download-progress"}, {"id", event_id}, {"payload", {{"received", i}}}}}));
  }
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "download-progress"}, {"eventId", event_id}}).first);
  // After unlisten, the same event reaches nobody.
  application.event_hub()->emit("download-progress", "{}");
  EXPECT_TRUE(backend.drain().empty());
  // An event name with a space and "!" is refused at listen.
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}).first);
}

// Only the bridge script of the launcher's own page holds the key: a frame of
// another origin in the page can post to the message handler but calls
// nothing and gets no answer, which could settle a call of the page.
TEST_F(Bridge, OnlyTheLaunchersPageCallsAnything) {
  int calls = 0;
  app([&calls](CommandCall call) {
    ++calls;
    call.reply->resolve("null");
    return true;
  });
  // The key is 32 characters and appears quoted in the page script, in place of the placeholder.
  EXPECT_EQ(app_->bridge_key().size(), 32u);
  EXPECT_NE(app_->page_script().find("'" + app_->bridge_key() + "'"), std::string::npos);
  EXPECT_EQ(app_->page_script().find(BRIDGE_KEY_PLACEHOLDER), std::string::npos);

  struct Case {
    const char* what;
    json key;
  };
  const Case cases[] = {
      {"no key", nullptr},
      {"a wrong key", "0123456789abcdef0123456789abcdef"},
      {"a key that is not a text", 42},
  };
  for (const auto& c : cases) {
    json message = {{"id", 7}, {"cmd", "clean_client"}, {"args", json::object()}};
    // In the no-key case the field is left out rather than set to null.
    if (!c.key.is_null()) message["key"] = c.key;
    app_->handle_page_message(message.dump());
    // A message without the right key gets no answer at all, not even a refusal.
    EXPECT_TRUE(backend.drain().empty()) << c.what;
    message["cmd"] = "plugin:window|close";
    app_->handle_page_message(message.dump());
    EXPECT_TRUE(backend.drain().empty()) << c.what;
    // window|close would set closed, so closed staying false shows the call did not run.
    EXPECT_FALSE(backend.closed) << c.what;
  }
  EXPECT_EQ(calls, 0);

  // Another site shown in the window itself (its top frame gets the script):
  // the program's own commands are refused like the plugins without a grant.
  backend.url = "https://example.com/";
  // These calls carry the right key, yet the program's own commands are refused because of the
  // page URL, before the handler sees them.
  EXPECT_EQ(call("clean_client"), std::pair(false, json("Command clean_client not allowed on this page")));
  EXPECT_EQ(call("start_game", {{"clientName", "OpenGL"}}),
            std::pair(false, json("Command start_game not allowed on this page")));
  EXPECT_EQ(calls, 0);
  // Back on the local page, the same command reaches the handler.
  backend.url = "brenvik://localhost/index.html";
  EXPECT_TRUE(call("clean_client").first);
  EXPECT_EQ(calls, 1);
}

// A handler that answers and then fails must not give the page a second
// answer for the same id, which could settle a later call.
TEST_F(Bridge, AnOwnCommandIsAnsweredOnceWhateverItsHandlerDoes) {
  // The handler answers, tries a second answer, and then throws.
  app([](CommandCall c) -> bool {
    c.reply->resolve("1");
    c.reply->reject("late");
    throw std::runtime_error("failed after answering");
  });
  app_->handle_page_message(
      json{{"id", 5}, {"cmd", "get_config"}, {"args", json::object()}, {"key", app_->bridge_key()}}.dump());
  // Only the first resolve is delivered; the reject and the exception add nothing.
  EXPECT_EQ(backend.drain(), (std::vector<json>{json({"a", 5, true, 1})}));
}

TEST_F(Bridge, CloseAnswersBeforeTheWindowGoes) {
  app();
  app_->handle_page_message(
      json{{"id", 9}, {"cmd", "plugin:window|close"}, {"args", json::object()}, {"key", app_->bridge_key()}}.dump());
  // The answer is queued first, then the close.
  const auto items = backend.drain();
  // The answer is the only item; the close only sets closed.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], json({"a", 9, true, nullptr}));
  EXPECT_TRUE(backend.closed);
}

TEST_F(Bridge, DialogAnswersFollowTheButtonPressed) {
  app();
  struct Case {
    const char* command;
    // Index of the pressed button, or nullopt for a dismissed dialog.
    std::optional<std::size_t> pressed;
    json answer;
  };
  // Buttons are laid out left to right with the affirmative one last.
  const Case cases[] = {
      {"plugin:dialog|ask", 1, true},
      {"plugin:dialog|ask", 0, false},
      {"plugin:dialog|ask", std::nullopt, false},
      {"plugin:dialog|confirm", 1, true},
      {"plugin:dialog|confirm", std::nullopt, false},
      {"plugin:dialog|message", 0, nullptr},
      {"plugin:dialog|message", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    // FakeBackend hands this to the dialog's callback before show_message returns.
    backend.pressed = c.pressed;
    // ask and confirm answer true only for index 1, the last button; message answers null whatever
    // is pressed.
    EXPECT_EQ(call(c.command, {{"message", "Really?"}, {"title", "Brenvik"}, {"kind", "warning"}}),
              std::pair(true, c.answer))
        << c.command;
  }
  // ask shows No then Yes, and the kind is passed through to the dialog.
  EXPECT_EQ(backend.messages.front().buttons, (std::vector<std::string>{"No", "Yes"}));
  EXPECT_EQ(backend.messages.front().kind, "warning");
  EXPECT_FALSE(call("plugin:dialog|message", json::object()).first);  // no message

  // The fake answers every file dialog with this list; save gives only its first path.
  backend.chosen = {"/tmp/a.txt", "/tmp/b.txt"};
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"multiple", true}}}}),
            std::pair(true, json({"/tmp/a.txt", "/tmp/b.txt"})));
  EXPECT_EQ(call("plugin:dialog|save", {{"options", {{"defaultPath", "/tmp/x.json"}}}}),
            std::pair(true, json("/tmp/a.txt")));
  EXPECT_EQ(backend.file_dialogs.back().default_path, "/tmp/x.json");
  backend.chosen.clear();
  // With no file chosen, open answers null, not an empty array.
  EXPECT_EQ(call("plugin:dialog|open", json::object()), std::pair(true, json(nullptr)));
}

TEST_F(Bridge, ExitSavesTheOpenStoresAndEndsWithTheCode) {
  app();
  // autoSave is off, so only the exit can write the file.
  auto [ok, rid] = call("plugin:store|load", {{"path", "settings.json"}, {"options", {{"autoSave", false}}}});
  ASSERT_TRUE(ok);
  call("plugin:store|set", {{"rid", rid}, {"key", "closeOnLaunch"}, {"value", false}});
  // No shutdown is called here; the exit alone must save the store and then quit with the code.
  app_->handle_page_message(
      json{{"id", 99}, {"cmd", "plugin:process|exit"}, {"args", {{"code", 3}}}, {"key", app_->bridge_key()}}.dump());
  EXPECT_EQ(backend.exit_code, 3);
  EXPECT_EQ(testing::read_text(folders.roaming() / "settings.json"), "{\n  \"closeOnLaunch\": false\n}");
}

}  // namespace
}  // namespace launcher::fw
