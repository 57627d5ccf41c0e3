// The nine commands through the headless harness, against a loopback content
// server: answers, events in order, and what is left on disk.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "engine_test_support.h"
#include "harness_driver.h"
#include "loopback_http_server.h"
#include "make_link.h"
#include "under_wine.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HarnessAnswer;
using testing::HarnessProcess;
using testing::ScriptedResponse;

// Each test gets its own temporary folder, loopback server and a three-file client that is already
// published as manifest and zip. The harness process is started only on the first harness() call,
// so an environment must be passed on that first call; env given to later calls is ignored.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    client_exe_ = testing::unique_client_name();
    // The three files are the executable script, a small text file and a 200,000-byte file in a
    // subfolder, so a full install reports files_downloaded 3.
    files_ = {{client_exe_, "#!/bin/sh\n"}, {"data/a.txt", "alpha"}, {"data/sub/b.bin", std::string(200'000, 'b')}};
    publish(files_);
    config_ = temp_.path() / "config.json";
    testing::write_file(config_, testing::test_config(server_.base_url(), client_exe_).dump());
  }

  // Serves a manifest for these files and their archive.
  void publish(const testing::ClientFiles& files) {
    // Routing the same target again is how tests change what the server answers, as the 404 and
    // 503 tests do after SetUp.
    archive_ = testing::zip_of(files).bytes();
    manifest_ = testing::manifest_for(files, "client.zip", archive_);
    server_.route("/manifest.json", ScriptedResponse{.body = testing::manifest_json(manifest_)});
    server_.route(archive_target(), ScriptedResponse{.body = archive_});
  }

  // The archive's URL carries the manifest's hash, so request_count on this target counts
  // downloads of this exact archive.
  std::string archive_target() const { return "/client.zip?hash=" + manifest_.archive.hash; }

  HarnessProcess& harness(const std::map<std::string, std::string>& env = {}) {
    // The process lives until harness_ is reset, as StaleStagedUpdatesAreDropped does between
    // cases, or until the test object goes.
    if (!harness_) harness_ = std::make_unique<HarnessProcess>(temp_.path() / "launcher", config_, env);
    return *harness_;
  }

  fs::path client_dir() { return harness().client_dir(); }

  // The download-complete payload: files is the count installed, 0 when the client was found up to
  // date.
  static json complete(bool success, const std::vector<std::string>& errors, unsigned files) {
    return json{{"success", success}, {"errors", errors}, {"files_downloaded", files}};
  }

  // Sorted so it can be compared with files_under, which the tests compare as sorted relative
  // paths.
  std::vector<std::string> shipped_names() const {
    std::vector<std::string> names;
    for (auto& [name, contents] : files_) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir temp_;
  testing::LoopbackHttpServer server_;
  std::string client_exe_;
  testing::ClientFiles files_;
  std::string archive_;
  Manifest manifest_;
  fs::path config_;
  std::unique_ptr<HarnessProcess> harness_;
};

TEST_F(Commands, StartDownloadInstallsThenFindsTheClientUpToDate) {
  // A file the manifest does not list, placed before any download.
  testing::write_file(client_dir() / "unlisted/old.dll", "stale");

  auto first = harness().call("start_download");

  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first.value().is_null());
  ASSERT_GE(first.events.size(), 2u);
  EXPECT_EQ(first.events.back()["event"], "download-complete");
  EXPECT_EQ(first.events.back()["payload"], complete(true, {}, 3));
  for (std::size_t i = 0; i + 1 < first.events.size(); ++i) EXPECT_EQ(first.events[i]["event"], "download-progress");
  // The last progress event reports the whole archive as received, so it was downloaded once in
  // full.
  EXPECT_EQ(first.payloads("download-progress").back()["received"], archive_.size());
  EXPECT_EQ(testing::files_under(client_dir()), shipped_names()) << "the unlisted file went before the download";
  EXPECT_TRUE(fs::is_directory(client_dir() / "unlisted")) << "folders stay";
  // A successful install leaves no temporary folder behind.
  EXPECT_FALSE(fs::exists(harness().temp_dir()));
  // The first request the server saw is the manifest, fetched with Cache-Control: no-store.
  auto manifest_request = server_.requests().front();
  EXPECT_EQ(manifest_request.target, "/manifest.json");
  EXPECT_EQ(manifest_request.header("Cache-Control"), "no-store");

  auto second = harness().call("start_download");

  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.event_names(), (std::vector<std::string>{"download-progress", "download-complete"}));
  // Up to date: one progress event of all zeros, then a complete with 0 files, and no second
  // archive request.
  EXPECT_EQ(second.events[0]["payload"], json::parse(R"({"received":0,"total":0,"speed":0})"));
  EXPECT_EQ(second.events[1]["payload"], complete(true, {}, 0));
  EXPECT_EQ(server_.request_count(archive_target()), 1u) << "nothing downloaded the second time";
}

TEST_F(Commands, StartDownloadRejectsWithTheEnginesLastText) {
  // With the archive answering 404, the engine makes four attempts, and the answer is the text of
  // the last one.
  server_.route(archive_target(), ScriptedResponse{.status = 404});
  testing::write_file(client_dir() / "unlisted.txt", "goes");

  auto answer = harness().call("start_download");

  EXPECT_EQ(answer.error(), "Attempt 4: HTTP 404 Not Found");
  EXPECT_EQ(answer.event_names(), std::vector<std::string>{"download-complete"});
  EXPECT_EQ(answer.events[0]["payload"], complete(false, {"Attempt 4: HTTP 404 Not Found"}, 0));
  EXPECT_EQ(server_.request_count(archive_target()), 4u);
  // Unlisted files are removed before the archive is fetched, so even a failed download leaves
  // them gone.
  EXPECT_FALSE(fs::exists(client_dir() / "unlisted.txt")) << "removed before the download, and stays removed";
  EXPECT_FALSE(fs::exists(harness().temp_dir()));
}

TEST_F(Commands, StartDownloadRejectsWhenTheManifestCannotBeFetched) {
  server_.route("/manifest.json", ScriptedResponse{.status = 503});

  auto answer = harness().call("start_download");

  EXPECT_EQ(answer.error(), "Manifest fetch failed with status: 503 Service Unavailable");
  // The manifest failure is answered before any event is sent.
  EXPECT_TRUE(answer.events.empty());
}

TEST_F(Commands, RepairDeletesTheClientAndDownloadsAgain) {
  testing::write_file(client_dir() / "data/a.txt", "alpha");  // already right, but repair starts over
  testing::write_file(client_dir() / "deep/nested/junk.txt", "junk");

  auto answer = harness().call("repair_client");

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.events.back()["payload"], complete(true, {}, 3));
  EXPECT_EQ(testing::files_under(client_dir()), shipped_names());
  EXPECT_FALSE(fs::exists(client_dir() / "deep")) << "the whole folder was deleted first";
  EXPECT_EQ(server_.request_count(archive_target()), 1u);
}

// Links in the client folder go as links: a player's folder or file that one
// points to is not the client's to delete.
TEST_F(Commands, RepairDeletesLinksAsLinksAndKeepsWhatTheyPointTo) {
  const fs::path elsewhere = temp_.path() / "elsewhere";
  testing::write_file(elsewhere / "saves/slot1.sav", "the player's");
  testing::write_file(elsewhere / "notes.txt", "the player's");
  testing::write_file(client_dir() / "data/a.txt", "alpha");
  // make_link gives a reason when no link can be made here; the test is then skipped.
  if (auto why = testing_support::make_link(elsewhere / "saves", client_dir() / "saves")) {
    GTEST_SKIP() << "no link here: " << *why;
  }
  const testing_support::LinkCleanup saves_link(client_dir() / "saves");
  (void)testing_support::make_link(elsewhere / "notes.txt", client_dir() / "data/notes.txt");  // where one can be made
  const testing_support::LinkCleanup notes_link(client_dir() / "data/notes.txt");

  auto answer = harness().call("repair_client");

  // Whatever the answer, the files the links point to must keep their contents.
  EXPECT_EQ(testing::read_file(elsewhere / "saves/slot1.sav"), "the player's");
  EXPECT_EQ(testing::read_file(elsewhere / "notes.txt"), "the player's");
  if (testing_support::under_wine() && !answer.ok()) {
    // Wine removes no Unix link to a folder as a link; the repair stops with the text.
    EXPECT_TRUE(answer.error().starts_with("Failed to delete game files: ")) << answer.error();
    return;
  }
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(testing::files_under(client_dir()), shipped_names());
  std::error_code ec;
  // symlink_status looks at the link itself, not its target, so this checks that the link is gone
  // and not merely dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(client_dir() / "saves", ec))) << "the link itself goes";
}

TEST_F(Commands, StagedUpdateWhileTheGameRunsIsAppliedAfterItCloses) {
  testing::write_file(client_dir() / "data/a.txt", "old alpha");
  testing::write_file(client_dir() / "unlisted.txt", "kept while the game runs");
  // While game lives, until stop(), a process by the client's executable name runs from another
  // folder, and the launcher treats the game as running.
  testing::NamedSleeper game(temp_.path() / "elsewhere", client_exe_);

  auto staged = harness().call("start_download");

  ASSERT_TRUE(staged.ok()) << staged.error();
  ASSERT_FALSE(staged.events.empty());
  // With the game running the download ends in update-staged and not download-complete, and the
  // archive waits as client.zip in the temporary folder.
  EXPECT_EQ(staged.events.back(), json::parse(R"({"event":"update-staged","payload":null})"));
  EXPECT_TRUE(staged.payloads("download-complete").empty());
  EXPECT_EQ(testing::read_file(client_dir() / "data/a.txt"), "old alpha") << "nothing extracted";
  EXPECT_TRUE(fs::exists(client_dir() / "unlisted.txt")) << "nothing removed";
  EXPECT_EQ(testing::read_file(harness().temp_dir() / "client.zip"), archive_);

  auto has = harness().call("has_staged_update");
  ASSERT_TRUE(has.ok());
  EXPECT_EQ(has.value(), true);

  // Play is refused with the PENDING_UPDATE: prefix while an update is staged.
  auto play = harness().call("start_game", {{"clientName", "OpenGL"}});
  EXPECT_EQ(play.error(),
            "PENDING_UPDATE:A new update has been downloaded. Please close any running game sessions to finish the "
            "update before playing.");

  auto refused = harness().call("apply_update");
  EXPECT_EQ(refused.error(), "The game client is still running. Please close it to finish the update.");
  EXPECT_TRUE(refused.events.empty());
  EXPECT_EQ(harness().call("has_staged_update").value(), true) << "the update stays staged";

  game.stop();
  // Once the game is gone, apply installs the waiting archive: only a download-complete event,
  // with no progress, since nothing is fetched.
  auto applied = harness().call("apply_update");

  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(applied.event_names(), std::vector<std::string>{"download-complete"});
  EXPECT_EQ(applied.events[0]["payload"], complete(true, {}, 3));
  EXPECT_EQ(testing::files_under(client_dir()), shipped_names());
  EXPECT_EQ(testing::read_file(client_dir() / "data/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(harness().temp_dir()));
  EXPECT_EQ(harness().call("has_staged_update").value(), false);
  EXPECT_EQ(harness().call("apply_update").error(), "No staged update to apply");
}

TEST_F(Commands, FailedInstallOfAStagedUpdateDropsItForGood) {
  {
    // The scope ends the game right after staging, so the later calls meet no running client.
    testing::NamedSleeper game(temp_.path() / "elsewhere", client_exe_);
    ASSERT_TRUE(harness().call("start_download").ok());
  }
  // The staged archive is overwritten with bytes that are not a zip.
  testing::write_file(harness().temp_dir() / "client.zip", "damaged while it waited");

  auto answer = harness().call("apply_update");

  EXPECT_TRUE(answer.error().starts_with("Extraction failed: Invalid zip archive: ")) << answer.error();
  ASSERT_EQ(answer.payloads("download-complete").size(), 1u);
  EXPECT_EQ(answer.payloads("download-complete")[0], complete(false, {answer.error()}, 0));
  EXPECT_EQ(harness().call("has_staged_update").value(), false);
  // The failed apply drops the staged state but leaves the archive on disk.
  EXPECT_TRUE(fs::exists(harness().temp_dir() / "client.zip")) << "the archive stays for a later look";
  EXPECT_EQ(harness().call("apply_update").error(), "No staged update to apply");
}

TEST_F(Commands, AnInstallDropsAnUpdateStagedBeforeIt) {
  {
    testing::NamedSleeper game(temp_.path() / "elsewhere", client_exe_);
    ASSERT_TRUE(harness().call("start_download").ok());
  }
  ASSERT_EQ(harness().call("has_staged_update").value(), true);

  // An ordinary download with no game running installs over the staged update rather than applying
  // it.
  auto installed = harness().call("start_download");

  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed.payloads("download-complete"), std::vector<json>{complete(true, {}, 3)});
  EXPECT_FALSE(fs::exists(harness().temp_dir())) << "the staged archive went with the temporary folder";
  EXPECT_EQ(harness().call("has_staged_update").value(), false);
  EXPECT_EQ(harness().call("apply_update").error(), "No staged update to apply");
}

TEST_F(Commands, RepairIsRefusedWhileTheGameRunsAndKeepsTheStagedUpdate) {
  // The game runs through both calls: the first call stages, and the repair is refused.
  testing::NamedSleeper game(temp_.path() / "elsewhere", client_exe_);
  ASSERT_TRUE(harness().call("start_download").ok());

  auto answer = harness().call("repair_client");

  EXPECT_EQ(answer.error(), "The game client is currently running. Please close it before repairing.");
  EXPECT_EQ(harness().call("has_staged_update").value(), true);
}

TEST_F(Commands, StartGameChecksTheLabelAndTheExecutable) {
  // Labels match case-sensitively: "opengl" is not found although the config names "OpenGL".
  EXPECT_EQ(harness().call("start_game", {{"clientName", "opengl"}}).error(), "Client 'opengl' not found in config");
  EXPECT_EQ(harness().call("start_game", {{"clientName", "OpenGL"}}).error(),
            "Client executable not found: " + (client_dir() / client_exe_).string());

  // A folder at the executable's path passes the existence check but cannot be launched.
  fs::create_directories(client_dir() / client_exe_);  // exists, but cannot be started
  auto folder = harness().call("start_game", {{"clientName", "OpenGL"}});
  EXPECT_TRUE(folder.error().starts_with("Failed to launch game: ")) << folder.error();
}

TEST_F(Commands, StartGameRunsTheClientInItsFolderAndLeavesNoZombies) {
  // LAUNCHER_TEST_MARK, given to the harness, must reach each client through the inherited
  // environment.
  auto& launcher = harness({{"LAUNCHER_TEST_MARK", "inherited"}});
  const fs::path exe = client_dir() / client_exe_;
#if defined(_WIN32)
  fs::create_directories(client_dir());
  fs::copy_file(LAUNCHER_CLIENT_STUB_PATH, exe, fs::copy_options::overwrite_existing);
#else
  // Each start appends "$PWD $# $LAUNCHER_TEST_MARK", which records the working folder, the
  // argument count and the inherited mark.
  testing::write_file(exe, "#!/bin/sh\necho \"$PWD $# $LAUNCHER_TEST_MARK\" >> started.txt\n");
  // owner_all replaces the bits with read, write and execute for the owner, so the script can be
  // started.
  fs::permissions(exe, fs::perms::owner_all);
#endif
  for (int i = 0; i < 3; ++i) {
    auto answer = launcher.call("start_game", {{"clientName", "OpenGL"}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_TRUE(answer.events.empty());
  }

  // Each client wrote its line and ended; the launcher is still running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string started;
  for (;;) {
    started = fs::exists(client_dir() / "started.txt") ? testing::read_file(client_dir() / "started.txt") : "";
    // Poll every 20 ms until three lines are written or 20 seconds have passed.
    if (std::count(started.begin(), started.end(), '\n') == 3 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Each of the three lines should show the canonical client folder, zero arguments and the
  // inherited mark.
  const std::string line = fs::canonical(client_dir()).string() + " 0 inherited\n";
  EXPECT_EQ(started, line + line + line);
  std::vector<testing::ProcessId> zombies;
  // Up to 250 polls 20 ms apart, about 5 seconds, for the launcher to reap the clients that ended.
  for (int i = 0; i < 250; ++i) {
    zombies = testing::zombie_children(launcher.pid());
    if (zombies.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(zombies.empty()) << zombies.size() << " zombie children";
}

TEST_F(Commands, GraphicsEngineReadsTheClientsSettingsFile) {
  // The settings root comes from XDG_DATA_HOME, or APPDATA on Windows, and the file is
  // BKC/config.otml under it.
  const fs::path data = temp_.path() / "xdg";
#if defined(_WIN32)
  auto& launcher = harness({{"APPDATA", data.string()}});
#else
  auto& launcher = harness({{"XDG_DATA_HOME", data.string()}});
#endif

  EXPECT_EQ(launcher.call("get_graphics_engine").value(), 0) << "no file";
  // Only the last line holds a number; the answer 2 shows that the indented non-number line before
  // it neither stops nor spoils the read.
  testing::write_file(data / "BKC/config.otml", "window-size: 1024\n  graphicsEngine:abc\r\ngraphicsEngine: 2\n");
  EXPECT_EQ(launcher.call("get_graphics_engine").value(), 2);
  fs::remove(data / "BKC/config.otml");
  // A folder where the file should be is unreadable and gives 0, not an error.
  fs::create_directory(data / "BKC/config.otml");
  EXPECT_EQ(launcher.call("get_graphics_engine").value(), 0) << "unreadable: a folder of that name";
}

TEST_F(Commands, ReadClientFilesListsTheInventorySorted) {
  // With no client folder yet the answer is an empty object, not an error.
  EXPECT_EQ(harness().call("read_client_files").value(), json::object()) << "no client folder yet";
  testing::write_file(client_dir() / "z.txt", "zz");
  testing::write_file(client_dir() / "B/a.txt", "");
  testing::write_file(client_dir() / "a.txt", "a");

  auto answer = harness().call("read_client_files");

  ASSERT_TRUE(answer.ok()) << answer.error();
  // nlohmann::json writes object keys in std::map order, so "B/a.txt" comes before "a.txt" because
  // 'B' sorts before 'a'; each entry pins the MD5 hex and the size in bytes.
  const std::string expected = std::string(R"({"B/a.txt":{"hash":")") + testing::md5_hex("") +
                               R"(","size":0},"a.txt":{"hash":")" + testing::md5_hex("a") +
                               R"(","size":1},"z.txt":{"hash":")" + testing::md5_hex("zz") + R"(","size":2}})";
  EXPECT_EQ(answer.value().dump(), expected);
}

TEST_F(Commands, CleanClientDeletesWhatTheManifestDoesNotList) {
  testing::write_file(client_dir() / "keep.txt", "k");
  testing::write_file(client_dir() / "sub/drop.txt", "d");
#if defined(_WIN32)
  // Windows names ignore case: one file stands for both spellings.
  const std::vector<std::string> unlisted = {"sub/drop.txt"};
#else
  testing::write_file(client_dir() / "Keep.TXT", "case counts");
  const std::vector<std::string> unlisted = {"Keep.TXT", "sub/drop.txt"};
#endif

  // A null manifest and one without archive are both rejected, and nothing is deleted.
  auto bad = harness().call("clean_client", {{"manifest", nullptr}});
  EXPECT_TRUE(bad.error().starts_with("Invalid manifest: invalid type: null")) << bad.error();
  auto lacking = harness().call("clean_client", {{"manifest", {{"version", 1}, {"files", json::object()}}}});
  EXPECT_EQ(lacking.error(), "Invalid manifest: missing field `archive`");
  EXPECT_EQ(testing::files_under(client_dir()).size(), unlisted.size() + 1) << "nothing deleted on a bad manifest";

  // The manifest lists only keep.txt, and its archive is given as a three-element array.
  const json manifest = {{"version", 1},
                         {"files", {{"keep.txt", {{"size", 1}, {"hash", testing::md5_hex("k")}}}}},
                         {"archive", {"client.zip", 1, "x"}}};
  auto answer = harness().call("clean_client", {{"manifest", manifest}});

  ASSERT_TRUE(answer.ok()) << answer.error();
  // The answer lists the deleted relative paths; it is sorted here because their order is not
  // fixed.
  auto deleted = answer.value().get<std::vector<std::string>>();
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, unlisted);
  EXPECT_EQ(testing::files_under(client_dir()), std::vector<std::string>{"keep.txt"});
  // Folders stay even when they are emptied.
  EXPECT_TRUE(fs::is_directory(client_dir() / "sub"));
}

TEST_F(Commands, OverlappingUpdateRunsWaitForEachOther) {
  // A slow archive keeps the first run busy; the second waits for it instead of
  // sharing the temporary folder or deleting the client under it.
  server_.route(archive_target(),
                ScriptedResponse{.body = archive_, .piece_size = 16'384, .piece_delay = std::chrono::milliseconds(10)});

  // Both commands are sent at once, and every line comes back in arrival order: answers carry an
  // id, events do not.
  auto lines = harness().call_together({{"start_download", json::object()}, {"repair_client", json::object()}});

  std::vector<json> completes;
  std::size_t answers_ok = 0;
  std::uint64_t last_received = 0;
  for (const auto& line : lines) {
    if (line.contains("id")) {
      EXPECT_TRUE(line.contains("ok")) << line.dump();
      answers_ok += line.contains("ok");
    } else if (line["event"] == "download-complete") {
      completes.push_back(line["payload"]);
      // received resets at each complete. Within one run it never decreases, so a drop shows that
      // two runs interleaved.
      last_received = 0;
    } else if (line["event"] == "download-progress") {
      EXPECT_GE(line["payload"]["received"].get<std::uint64_t>(), last_received) << "two runs interleaved";
      last_received = line["payload"]["received"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(answers_ok, 2u);
  ASSERT_EQ(completes.size(), 2u);
  // Whichever run takes the lock first installs the client. A repair that comes
  // second deletes and installs it again; a start_download that comes second
  // finds it up to date.
  EXPECT_EQ(completes[0], complete(true, {}, 3));
  const bool repair_second = completes[1] == complete(true, {}, 3);
  if (!repair_second) {
    EXPECT_EQ(completes[1], complete(true, {}, 0));
  }
  // The archive is fetched a second time only when the repair came second.
  EXPECT_EQ(server_.request_count(archive_target()), repair_second ? 2u : 1u);
  EXPECT_EQ(testing::files_under(client_dir()), shipped_names());
}

TEST_F(Commands, EveryCommandIsAnsweredByItsBody) {
  // None of the nine answers with a stand-in text.
  const std::vector<std::pair<std::string, json>> calls = {
      {"get_config", {{"key", "CLIENTS"}}},    {"has_staged_update", json::object()},
      {"read_client_files", json::object()},   {"clean_client", {{"manifest", nullptr}}},
      {"get_graphics_engine", json::object()}, {"start_game", {{"clientName", "nope"}}},
      {"apply_update", json::object()},        {"start_download", json::object()},
      {"repair_client", json::object()},
  };
  for (const auto& [cmd, args] : calls) {
    // The XDG variable takes effect on the first call only, since that call starts the process.
    auto answer = harness({{"XDG_DATA_HOME", (temp_.path() / "xdg").string()}}).call(cmd, args);
    if (!answer.ok()) {
      // A failed answer must be the command's own text, never one containing "not available".
      EXPECT_EQ(answer.error().find("not available"), std::string::npos) << cmd;
    }
  }
  EXPECT_EQ(harness().call("get_config", {{"key", "CLIENTS"}}).value(), json({{"OpenGL", client_exe_}}));
  EXPECT_EQ(harness().call("start_game", {{"clientName", "nope"}}).error(), "Client 'nope' not found in config");
}

// Nothing is removed on behalf of a manifest whose archive the engine will
// refuse or can never install; the refusal texts are the engine's own.
TEST_F(Commands, UnlistedFilesStayWhenTheArchiveCannotBeInstalled) {
  struct Case {
    const char* what;
    void (*spoil)(Manifest& manifest);
    const char* text_prefix;
  };
  // Each case spoils a copy of the manifest, and the server publishes that copy.
  const std::vector<Case> cases = {
      {"a name that is not a plain file name", [](Manifest& m) { m.archive.name = "../client.zip"; },
       "Refused archive name '../client.zip'"},
      {"a digest in capitals, which never matches",
       [](Manifest& m) {
         // Uppercasing the hex digest makes every attempt fail, so the answer begins with the
         // fourth attempt's text.
         std::transform(m.archive.hash.begin(), m.archive.hash.end(), m.archive.hash.begin(), ::toupper);
       },
       "Attempt 4: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest spoiled = manifest_;
    c.spoil(spoiled);
    server_.route("/manifest.json", ScriptedResponse{.body = testing::manifest_json(spoiled)});
    // A player's file that no manifest lists must survive each refused download.
    testing::write_file(client_dir() / "saves/slot1.sav", "the player's");

    auto answer = harness().call("start_download");

    EXPECT_TRUE(answer.error().starts_with(c.text_prefix)) << answer.error();
    EXPECT_EQ(testing::read_file(client_dir() / "saves/slot1.sav"), "the player's");
  }

  // A temporary folder that cannot be made is found before anything is removed too.
  server_.route("/manifest.json", ScriptedResponse{.body = testing::manifest_json(manifest_)});
  testing::write_file(temp_.path() / "elsewhere/keep.txt", "k");
  // The temporary folder is replaced with a directory link to a folder holding keep.txt.
  fs::remove_all(harness().temp_dir());
  std::error_code no_link;
  // The error_code overload does not throw, so a host that cannot make links skips the test
  // instead.
  fs::create_directory_symlink(temp_.path() / "elsewhere", harness().temp_dir(), no_link);
  if (no_link) {
    GTEST_SKIP() << "links cannot be made here (Windows without the right to make them, or Wine): "
                 << no_link.message();
  }

  auto answer = harness().call("start_download");

  // The refusal comes at creating the temporary folder, and the player's file stays.
  EXPECT_TRUE(answer.error().starts_with("Failed to create temp directory: ")) << answer.error();
  EXPECT_EQ(testing::read_file(client_dir() / "saves/slot1.sav"), "the player's");
}

// A staged update never outlives its archive, and a check that finds the
// client current drops it.
TEST_F(Commands, StaleStagedUpdatesAreDropped) {
  struct Case {
    const char* what;
    std::function<void()> after_staging;
    bool check_fails;
  };
  const std::vector<Case> cases = {
      {"the server withdrew the update",
       [this] {
         // The manifest now lists no files, so the check succeeds and drops the staged update.
         manifest_.files.clear();
         server_.route("/manifest.json", ScriptedResponse{.body = testing::manifest_json(manifest_)});
       },
       false},
      {"a failed install removed the staged archive",
       [this] {
         // The manifest now lists a file the archive lacks, so the install fails, and the staged
         // update goes too.
         manifest_.files["data/never-shipped.dat"] = {4, testing::md5_hex("lost")};
         server_.route("/manifest.json", ScriptedResponse{.body = testing::manifest_json(manifest_)});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The harness and its folder are removed, and publish rebuilds manifest_ from files_, because
    // the previous case changed it, so each case starts with no launcher state.
    harness_.reset();
    fs::remove_all(temp_.path() / "launcher");
    publish(files_);
    {
      testing::NamedSleeper game(temp_.path() / "elsewhere", client_exe_);
      ASSERT_TRUE(harness().call("start_download").ok());
    }
    ASSERT_EQ(harness().call("has_staged_update").value(), true);
    c.after_staging();

    auto check = harness().call("start_download");

    EXPECT_EQ(check.ok(), !c.check_fails) << check.error();
    EXPECT_EQ(harness().call("has_staged_update").value(), false);
    EXPECT_EQ(harness().call("apply_update").error(), "No staged update to apply");
    // Once the update is dropped, start_game no longer answers PENDING_UPDATE and reaches the
    // label check.
    EXPECT_EQ(harness().call("start_game", {{"clientName", "nope"}}).error(), "Client 'nope' not found in config")
        << "Play is refused for a pending update";
  }
}

#ifndef _WIN32
// Permission bits, FIFOs and endless devices are POSIX matters; Windows has
// neither the bits nor these kinds of file.

// Entries made on Unix keep their permission bits: the Linux client starts
// right after an update.
TEST_F(Commands, ExecutableEntryStartsAfterAnUpdate) {
  const std::string script = "#!/bin/sh\necho started > started.txt\n";
  testing::ZipBuilder zip;
  // The zip entries carry modes 0755 for the script and 0644 for the data file.
  zip.file(client_exe_, script, 0755).file("data/a.txt", "alpha", 0644);
  archive_ = zip.bytes();
  // The manifest is built from the same names and contents as the hand-made zip.
  manifest_ = testing::manifest_for({{client_exe_, script}, {"data/a.txt", "alpha"}}, "client.zip", archive_);
  server_.route("/manifest.json", ScriptedResponse{.body = testing::manifest_json(manifest_)});
  server_.route(archive_target(), ScriptedResponse{.body = archive_});

  auto update = harness().call("start_download");
  ASSERT_TRUE(update.ok()) << update.error();
  auto play = harness().call("start_game", {{"clientName", "OpenGL"}});

  ASSERT_TRUE(play.ok()) << play.error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(client_dir() / "started.txt") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fs::exists(client_dir() / "started.txt"));
  // The 0644 entry gets no owner execute bit.
  EXPECT_EQ(fs::status(client_dir() / "data/a.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Where config.otml should be, something that is not a file gives 0 at once.
TEST_F(Commands, GraphicsEngineAnswersForThingsThatAreNotFiles) {
  const fs::path data = temp_.path() / "xdg";
  const fs::path config = data / "BKC/config.otml";
  auto& launcher = harness({{"XDG_DATA_HOME", data.string()}});
  fs::create_directories(config.parent_path());
  const std::vector<std::pair<const char*, void (*)(const fs::path&)>> cases = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a file far larger than a settings file",
       [](const fs::path& p) {
         std::string big = "graphicsEngine: 2\n";
         // 8u << 20 is 8,388,608 bytes: a valid line padded with spaces, which still gives 0
         // because of the size.
         big.resize(8u << 20, ' ');
         testing::write_file(p, big);
       }},
  };
  for (const auto& [what, plant] : cases) {
    SCOPED_TRACE(what);
    fs::remove(config);
    plant(config);
    // Each kind of file must be answered with 0 within 20 seconds, without hanging on the FIFO or
    // the endless device.
    EXPECT_EQ(launcher.call("get_graphics_engine", json::object(), std::chrono::seconds(20)).value(), 0);
  }
}
#endif

#if defined(_WIN32)
// A client whose files lie deeper than MAX_PATH (260 characters), some of them
// with the read-only mark that an installer or a player may leave: installed,
// found up to date, updated over the marked files, repaired and cleaned. Windows refuses
// the plain paths and the rename over a marked file; Wine applies neither rule
// in its file calls, so there this shows the long-form calls at work.
TEST_F(Commands, ADeepClientWithReadOnlyFilesInstallsUpdatesIsRepairedAndCleaned) {
  std::vector<std::string> chain;
  std::string deep;
  for (int i = 0; i < 6; ++i) {
    // Each name is "level_i_" plus 40 letters, 48 characters, plus a '/', so deep has 6 * 49 = 294
    // characters.
    chain.push_back("level_" + std::to_string(i) + "_" + std::string(40, static_cast<char>('a' + i)));
    deep += chain.back() + "/";
  }
  const std::string asset = deep + "asset.dat";
  const auto long_form = [&](const std::string& relative) {
    return L"\\\\?\\" + (client_dir() / fs::path(relative).make_preferred()).native();
  };
  // The full path to the asset is over 300 characters.
  ASSERT_GT(long_form(asset).size(), 300u);
  const auto mark_read_only = [&](const std::string& relative) {
    // The attributes are set to FILE_ATTRIBUTE_READONLY alone.
    ASSERT_TRUE(SetFileAttributesW(long_form(relative).c_str(), FILE_ATTRIBUTE_READONLY)) << relative;
  };
  const auto published = [&](const std::string& contents) {
    // The asset and a.txt get the same contents, and the executable is the text "stub".
    files_ = {{client_exe_, "stub"}, {asset, contents}, {"data/a.txt", contents}};
    publish(files_);
  };

  published("first");
  auto installed = harness().call("start_download");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed.events.back()["payload"], complete(true, {}, 3));
  auto listed = harness().call("read_client_files");
  ASSERT_TRUE(listed.ok()) << listed.error();
  // The size is 5, the length of "first".
  EXPECT_EQ(listed.value()[asset], json({{"hash", testing::md5_hex("first")}, {"size", 5}}));

  // Both files are marked read-only before the second version is published, so the update must
  // replace marked files.
  mark_read_only(asset);
  mark_read_only("data/a.txt");
  published("second");
  auto updated = harness().call("start_download");
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_EQ(updated.events.back()["payload"], complete(true, {}, 3));
  EXPECT_EQ(harness().call("read_client_files").value()[asset]["hash"], testing::md5_hex("second"));
  auto checked = harness().call("start_download");
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(checked.events.back()["payload"], complete(true, {}, 0)) << "the deep client is found up to date";

  // The repair must delete a marked file before it installs again.
  mark_read_only(asset);
  auto repaired = harness().call("repair_client");
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  EXPECT_EQ(repaired.events.back()["payload"], complete(true, {}, 3));
  EXPECT_EQ(harness().call("read_client_files").value()[asset]["hash"], testing::md5_hex("second"));

  mark_read_only(asset);
  // A manifest that lists nothing, so clean deletes all three files, the marked asset among them.
  const json nothing_listed = {{"version", 1}, {"files", json::object()}, {"archive", {"client.zip", 1, "x"}}};
  auto cleaned = harness().call("clean_client", {{"manifest", nothing_listed}});
  ASSERT_TRUE(cleaned.ok()) << cleaned.error();
  auto deleted = cleaned.value().get<std::vector<std::string>>();
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{client_exe_, "data/a.txt", asset}));
  // INVALID_FILE_ATTRIBUTES here means the asset no longer exists.
  EXPECT_EQ(GetFileAttributesW(long_form(asset).c_str()), INVALID_FILE_ATTRIBUTES);

  // The folders stay: they go here, innermost first, as the temporary folder's removal stops at MAX_PATH.
  for (std::string folder = deep; !folder.empty();) {
    // For "A/B/C/": pop_back gives "A/B/C", which is removed, and erase cuts after the last '/',
    // giving "A/B/". Then "A/B" is removed, giving "A/", and then "A". There find_last_of finds no
    // '/', so erase(0) empties the string and the loop stops.
    folder.pop_back();
    EXPECT_TRUE(RemoveDirectoryW(long_form(folder).c_str())) << folder;
    folder.erase(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/') + 1);
  }
}
#endif

}  // namespace
}  // namespace launcher
