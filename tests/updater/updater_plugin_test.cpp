// The updater plugin end to end: a feed and packages served over TLS on loopback (the HTTP client of these
// tests trusts a test root made at build time), keys and signatures made by the minisign tool, and a small
// stand-in program as the executable that an update replaces.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "fake_backend.h"
#include "framework/app.h"
#include "grant_fixture.h"
#include "loopback_http_server.h"
#include "loopback_tls_relay.h"
#include "minisign_fixture.h"
#include "program/update_transport.h"

namespace launcher::fw {
namespace {

using nlohmann::json;
using test_support::read_file;
using test_support::write_file;
namespace fs = std::filesystem;
using launcher::testing::Framing;

constexpr const char* FEED_PATH = "/launcher/linux/latest/latest.json";
constexpr std::uint64_t CHANNEL = 77;

std::string run_and_read(const fs::path& program) {
  std::string out;
  if (FILE* pipe = ::popen(("'" + program.string() + "'").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }

class UpdaterPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    fs::create_directories(executable.parent_path());
    install_v1();
    signature = release.sign(STAND_IN_V2);
  }

  void install_v1() {
    fs::copy_file(STAND_IN_V1, executable, fs::copy_options::overwrite_existing);
    fs::permissions(executable, fs::perms(0755));
  }

  json feed(const std::string& version, const std::string& package_signature) const {
    return {{"version", version},
            {"notes", "notes of " + version},
            {"platforms",
             {{"linux", {{"url", tls.url("/package")}, {"signature", updater::testing::base64(package_signature)}}}}}};
  }

  void serve(const std::string& version, const fs::path& package, Framing framing = Framing::content_length) {
    server.route(FEED_PATH, {.body = feed(version, signature).dump()});
    server.route("/package", {.body_file = package, .framing = framing, .piece_size = 16 * 1024});
  }

  App& app(std::string endpoint = {}, UpdaterOptions options = {}, std::string pubkey = {}) {
    app_.reset();
    AppContext context;
    context.identity.identifier = "com.brenvik.launcher";
    context.identity.version = "1.0.0";
    context.plugins["updater"] = {
        {"endpoints", {endpoint.empty() ? tls.url("/launcher/{{target}}/latest/latest.json") : endpoint}},
        {"pubkey", pubkey.empty() ? release.setting() : pubkey}};
    context.authority.grant = testing::grant_of({"plugin:updater|check", "plugin:updater|download",
                                                 "plugin:updater|install", "plugin:updater|download_and_install"});
    options.transport = shared_client_update_transport();
    if (!options.executable) options.executable = executable;
    if (!options.download_dir) options.download_dir = downloads;
    auto builder = Builder::with_defaults();
    builder.plugin(updater_plugin(std::move(options)));
    app_ = std::make_unique<App>(std::move(builder), std::move(context), backend);
    return *app_;
  }

  // Sends one call and waits for its answer: [ok, value]. Channel messages seen meanwhile go to `messages`.
  std::pair<bool, json> call(const std::string& cmd, json args = json::object()) {
    const auto id = next_id_++;
    app_->handle_page_message(json{{"id", id}, {"cmd", cmd}, {"args", args}, {"key", app_->bridge_key()}}.dump());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<std::pair<bool, json>> answer;
      for (const auto& item : backend.drain()) {
        if (item[0] == "c" && item[1] == CHANNEL) messages.push_back(item[2]);
        if (item[0] == "a" && item[1] == id) answer = {item[2].get<bool>(), item[3]};
      }
      if (answer) return *answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << cmd << " was not answered";
    return {false, nullptr};
  }

  json check() {
    auto [ok, handle] = call("plugin:updater|check");
    EXPECT_TRUE(ok) << handle;
    return handle;
  }

  std::pair<bool, json> download_and_install(const json& handle) {
    messages.clear();
    return call("plugin:updater|download_and_install",
                {{"onEvent", {{"__channel__", CHANNEL}}}, {"rid", handle["rid"]}});
  }

  // The channel's messages are Started, one Progress per chunk and Finished, in that order.
  void expect_download_messages(std::optional<std::uint64_t> content_length, std::uint64_t size) {
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), (json{{"event", "Started"},
                                      {"data", {{"contentLength", content_length ? json(*content_length) : json()}}}}));
    EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
      ASSERT_EQ(messages[i]["event"], "Progress") << i;
      const auto chunk = messages[i]["data"]["chunkLength"].get<std::uint64_t>();
      EXPECT_GT(chunk, 0u);
      received += chunk;
    }
    EXPECT_EQ(received, size);
  }

  bool downloads_left() const { return fs::exists(downloads) && !fs::is_empty(downloads); }

  test_support::TempDir dir;
  fs::path executable = dir.path() / "bin" / "brenvik-launcher";
  fs::path downloads = dir.path() / "updates";
  updater::testing::KeyPair release = updater::testing::KeyPair::make(dir.path(), "release");
  std::string signature;
  launcher::testing::LoopbackHttpServer server;
  launcher::testing::LoopbackTlsRelay tls{server.port(), UPDATER_TEST_ROOT_CERT, UPDATER_TEST_ROOT_KEY};
  testing::FakeBackend backend;
  std::unique_ptr<App> app_;
  std::uint64_t next_id_ = 1;
  std::vector<json> messages;
};

TEST_F(UpdaterPlugin, CheckOffersOnlyANewerVersion) {
  write_file(downloads / "update-0123456789abcdef", "left by a run that ended mid-download");
  write_file(downloads / "notes.txt", "not a package");
  app();
  const std::vector<std::pair<const char*, bool>> offered = {
      {"1.0.0", false}, {"0.9.9", false}, {"1.0.0-rc.1", false}, {"1.0.1", true}, {"1.1.0-beta.1", true}};
  for (auto [version, newer] : offered) {
    serve(version, STAND_IN_V2);
    auto handle = check();
    if (!newer) {
      EXPECT_EQ(handle, json(nullptr)) << version;
      continue;
    }
    EXPECT_TRUE(handle["rid"].is_number_unsigned()) << handle;
    EXPECT_EQ(handle["version"], version);
    EXPECT_EQ(handle["currentVersion"], "1.0.0");
    EXPECT_EQ(handle["body"], std::string("notes of ") + version);
  }
  EXPECT_FALSE(fs::exists(downloads / "update-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(downloads / "notes.txt"));
  // The target in the address is this system's name, and a Windows launcher asks for its own feed and package.
  for (const auto& request : server.requests()) EXPECT_EQ(request.target, FEED_PATH);
  auto windows_feed = feed("1.0.1", signature);
  windows_feed["platforms"] = {
      {"windows", {{"url", tls.url("/setup.exe")}, {"signature", updater::testing::base64(signature)}}}};
  server.route("/launcher/windows/latest/latest.json", {.body = windows_feed.dump()});
  app({}, {.target = "windows"});
  EXPECT_EQ(check()["rawJson"]["platforms"]["windows"]["url"], tls.url("/setup.exe"));
}

TEST_F(UpdaterPlugin, CheckRejectsWhenTheFeedGivesNoUsableAnswer) {
  server.route("/missing", {.status = 404});
  server.route("/html", {.body = "<html>maintenance</html>"});
  const std::string unreachable =
      "https://127.0.0.1:" + std::to_string(launcher::testing::unused_loopback_port()) + "/f";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/launcher/{{target}}/latest/latest.json",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {tls.url("/missing"), "status 404"},
      {tls.url("/html"), "The update feed is unreadable"},
      {unreachable, "Failed to check for a launcher update: " + unreachable},
  };
  for (const auto& [endpoint, text] : cases) {
    app(endpoint);
    auto [ok, error] = call("plugin:updater|check");
    ASSERT_FALSE(ok) << endpoint;
    if (text.starts_with("The configured")) {
      EXPECT_EQ(error, text);  // exactly, and the launcher goes on
    } else {
      EXPECT_NE(error.get<std::string>().find(text), std::string::npos) << error;
    }
  }
  // The insecure endpoint was never asked.
  for (const auto& request : server.requests()) EXPECT_NE(request.path(), FEED_PATH);
}

TEST_F(UpdaterPlugin, DownloadAndInstallReplacesTheExecutableWithOrWithoutALength) {
  const auto size = fs::file_size(STAND_IN_V2);
  for (auto framing : {Framing::content_length, Framing::chunked}) {
    install_v1();
    ASSERT_EQ(run_and_read(executable), "1.0.0\n");
    app();
    serve("2.0.0", STAND_IN_V2, framing);
    auto [ok, answer] = download_and_install(check());
    ASSERT_TRUE(ok) << answer;
    expect_download_messages(framing == Framing::chunked ? std::nullopt : std::optional(size), size);
    EXPECT_EQ(read_file(executable), read_file(STAND_IN_V2));
    EXPECT_EQ(mode_of(executable), fs::perms(0755));
    EXPECT_EQ(run_and_read(executable), "2.0.0\n");
    EXPECT_FALSE(downloads_left());
  }
}

TEST_F(UpdaterPlugin, DownloadThenInstallAsTwoCalls) {
  app();
  serve("2.0.0", STAND_IN_V2);
  const auto handle = check();
  EXPECT_EQ(call("plugin:updater|install", {{"rid", handle["rid"]}}),
            std::pair(false, json("The update has not been downloaded yet")));
  EXPECT_EQ(call("plugin:updater|download", {{"onEvent", {{"__channel__", CHANNEL}}}, {"rid", handle["rid"]}}),
            std::pair(true, json(nullptr)));
  EXPECT_EQ(run_and_read(executable), "1.0.0\n");  // downloaded and verified, not yet installed
  EXPECT_EQ(call("plugin:updater|install", {{"rid", handle["rid"]}}), std::pair(true, json(nullptr)));
  EXPECT_EQ(run_and_read(executable), "2.0.0\n");
  EXPECT_FALSE(downloads_left());
}

TEST_F(UpdaterPlugin, RefusedPackagesChangeNothing) {
  const auto tampered = dir.path() / "tampered";
  {
    auto bytes = read_file(STAND_IN_V2);
    bytes[bytes.size() / 2] ^= 0x20;
    write_file(tampered, bytes);
  }
  const auto other = updater::testing::KeyPair::make(dir.path(), "other");
  server.route("/gone", {.status = 404});
  struct Case {
    const char* name;
    fs::path package;
    std::string pubkey;
    UpdaterOptions options;
    const char* reason;
    bool finished;  // whether the whole package arrived before the refusal
  };
  const std::vector<Case> cases = {
      {"tampered package", tampered, "", {}, "does not verify", true},
      {"signed with another key", STAND_IN_V2, other.setting(), {}, "another key", true},
      {"larger than the limit", STAND_IN_V2, "", {.max_package_bytes = 1000}, "larger than the limit", false},
      {"missing package", dir.path() / "absent", "", {}, "status 404", false},
  };
  for (const auto& c : cases) {
    app({}, c.options, c.pubkey);
    serve("2.0.0", c.package);
    if (!fs::exists(c.package)) server.route("/package", {.status = 404});
    auto [ok, error] = download_and_install(check());
    ASSERT_FALSE(ok) << c.name;
    EXPECT_NE(error.get<std::string>().find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(!messages.empty() && messages.back() == (json{{"event", "Finished"}}), c.finished) << c.name;
    EXPECT_EQ(read_file(executable), read_file(STAND_IN_V1)) << c.name;
    EXPECT_EQ(run_and_read(executable), "1.0.0\n") << c.name;
    EXPECT_FALSE(downloads_left()) << c.name;
  }
  // A package without a length is cut off once it passes the limit.
  app({}, {.max_package_bytes = 100000});
  serve("2.0.0", STAND_IN_V2, Framing::chunked);
  auto [ok, error] = download_and_install(check());
  EXPECT_FALSE(ok);
  EXPECT_NE(error.get<std::string>().find("larger than the limit"), std::string::npos) << error;
  EXPECT_FALSE(downloads_left());
}

TEST_F(UpdaterPlugin, AWindowsLauncherRunsTheInstallerInsteadOfReplacingItself) {
  auto windows_feed = feed("2.0.0", signature);
  windows_feed["platforms"] = {
      {"windows", {{"url", tls.url("/package")}, {"signature", updater::testing::base64(signature)}}}};
  server.route("/launcher/windows/latest/latest.json", {.body = windows_feed.dump()});
  server.route("/package", {.body_file = STAND_IN_V2});
  app({}, {.target = "windows"});
  auto [ok, error] = download_and_install(check());
  // Installers start only on Windows itself; here the step fails, and the launcher neither ends nor changes.
  ASSERT_FALSE(ok);
  EXPECT_NE(error.get<std::string>().find("Failed to start the launcher installer"), std::string::npos) << error;
  EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
  EXPECT_EQ(read_file(executable), read_file(STAND_IN_V1));
  EXPECT_FALSE(downloads_left());
  EXPECT_FALSE(backend.exit_code);
}

TEST_F(UpdaterPlugin, CallsNameAnUpdateAndAChannel) {
  app();
  serve("2.0.0", STAND_IN_V2);
  const auto handle = check();
  auto unknown = call("plugin:updater|download_and_install", {{"onEvent", {{"__channel__", CHANNEL}}}, {"rid", 999}});
  EXPECT_EQ(unknown, std::pair(false, json("No update with resource id 999")));
  auto no_channel = call("plugin:updater|download_and_install", {{"rid", handle["rid"]}});
  EXPECT_FALSE(no_channel.first);
  EXPECT_NE(no_channel.second.get<std::string>().find("onEvent"), std::string::npos);
  auto not_a_channel = call("plugin:updater|download", {{"onEvent", 5}, {"rid", handle["rid"]}});
  EXPECT_FALSE(not_a_channel.first);
  EXPECT_EQ(server.request_count("/package"), 0u);
}

TEST_F(UpdaterPlugin, RestartRunsTheNewExecutableWithTheSameArguments) {
  const auto go = dir.path() / "go";
  FILE* launcher = ::popen(("'" + executable.string() + "' --restart-when '" + go.string() + "' extra").c_str(), "r");
  ASSERT_NE(launcher, nullptr);
  char line[512];
  ASSERT_NE(std::fgets(line, sizeof line, launcher), nullptr);
  EXPECT_EQ(std::string(line), "1.0.0 --restart-when " + go.string() + " extra\n");

  app();
  serve("2.0.0", STAND_IN_V2);
  ASSERT_TRUE(download_and_install(check()).first);
  write_file(go, "");

  ASSERT_NE(std::fgets(line, sizeof line, launcher), nullptr);
  EXPECT_EQ(std::string(line), "2.0.0 --restart-when " + go.string() + " extra\n");
  EXPECT_EQ(::pclose(launcher), 0);
}

}  // namespace
}  // namespace launcher::fw
