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
using launcher::testing::ScriptedResponse;

// The address the default endpoint pattern gives for the linux target; it is served as the feed
// and checked against the paths the server saw.
constexpr const char* FEED_PATH = "/launcher/linux/latest/latest.json";
// The channel id these tests pass as onEvent; answer_to uses it to tell download events from call
// answers.
constexpr std::uint64_t CHANNEL = 77;

// Runs the program through the shell with its path in single quotes and collects all of its
// standard output; if popen fails the result is empty, and the version comparisons that use it
// then fail.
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

// The trusted comment the release script signs with each package.
std::string release_comment(const std::string& version, const std::string& target) {
  // The plugin compares the signed comment with this exact form: single spaces, the version
  // without a leading "v", then the target. The last tests show every other form being refused.
  return "brenvik-launcher " + version + " " + target;
}

class UpdaterPlugin : public ::testing::Test {
 protected:
  // Points XDG_DATA_HOME into the test's folder, so data kept under that variable stays with the
  // test.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    fs::create_directories(executable.parent_path());
    install_v1();
    // The default signature covers STAND_IN_V2 with the linux comment for 2.0.0; a test that
    // offers another target or comment has to sign again before it serves.
    signature = release.sign(STAND_IN_V2, false, release_comment("2.0.0", "linux"));
  }

  void install_v1() {
    // Overwrites any update a previous round installed and resets the mode to 0755, so a loop can
    // start each round from version 1.0.0.
    fs::copy_file(STAND_IN_V1, executable, fs::copy_options::overwrite_existing);
    fs::permissions(executable, fs::perms(0755));
  }

  json feed(const std::string& version, const std::string& package_signature) const {
    // The package address always points at /package on the TLS relay, and the signature is Base64
    // of the .minisig text as the feed expects.
    return {{"version", version},
            {"notes", "notes of " + version},
            {"platforms",
             {{"linux", {{"url", tls.url("/package")}, {"signature", updater::testing::base64(package_signature)}}}}}};
  }

  // Uses the member signature, so a test that signs again must do so before calling serve. The
  // package goes out in 16 KiB pieces, so one download yields several Progress messages.
  void serve(const std::string& version, const fs::path& package, Framing framing = Framing::content_length) {
    server.route(FEED_PATH, {.body = feed(version, signature).dump()});
    server.route("/package", {.body_file = package, .framing = framing, .piece_size = 16 * 1024});
  }

  App& app(std::string endpoint = {}, UpdaterOptions options = {}, std::string pubkey = {}) {
    // The old app is destroyed before the new one is made, so two apps of the fixture never share
    // the fixture's backend at once.
    app_.reset();
    app_ = make_app(backend, std::move(endpoint), std::move(options), std::move(pubkey));
    return *app_;
  }

  // A launcher of its own on the same folders, as a second process would be.
  std::unique_ptr<App> make_app(testing::FakeBackend& its_backend, std::string endpoint = {},
                                UpdaterOptions options = {}, std::string pubkey = {}) {
    AppContext context;
    context.identity.identifier = "com.brenvik.launcher";
    // Version 1.0.0 is the current version the feed's version is compared with, and it matches
    // what STAND_IN_V1 prints.
    context.identity.version = "1.0.0";
    // An empty argument means the default: the TLS endpoint pattern and the release key's setting.
    context.plugins["updater"] = {
        {"endpoints", {endpoint.empty() ? tls.url("/launcher/{{target}}/latest/latest.json") : endpoint}},
        {"pubkey", pubkey.empty() ? release.setting() : pubkey}};
    // All four updater commands are granted, so each refusal in these tests comes from the plugin
    // itself.
    context.authority.grant = testing::grant_of({"plugin:updater|check", "plugin:updater|download",
                                                 "plugin:updater|install", "plugin:updater|download_and_install"});
    // Every app uses the same shared transport; the executable and download folder fall back to
    // the fixture's only when the options leave them unset.
    options.transport = shared_client_update_transport();
    if (!options.executable) options.executable = executable;
    if (!options.download_dir) options.download_dir = downloads;
    auto builder = Builder::with_defaults();
    builder.plugin(updater_plugin(std::move(options)));
    return std::make_unique<App>(std::move(builder), std::move(context), its_backend);
  }

  // Sends one call without waiting; its answer comes from `answer_to`.
  std::uint64_t send(App& to, const std::string& cmd, json args = json::object()) {
    // Ids rise across the whole fixture, so answers to calls made on different apps never carry
    // the same id.
    const auto id = next_id_++;
    to.handle_page_message(json{{"id", id}, {"cmd", cmd}, {"args", args}, {"key", to.bridge_key()}}.dump());
    return id;
  }

  // Waits for the answer to call id: [ok, value]. Channel messages seen meanwhile go to `messages`.
  std::pair<bool, json> answer_to(std::uint64_t id, testing::FakeBackend& from, const std::string& cmd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<std::pair<bool, json>> answer;
      for (const auto& item : from.drain()) {
        if (item[0] == "c" && item[1] == CHANNEL) messages.push_back(item[2]);
        if (item[0] == "a" && item[1] == id) answer = {item[2].get<bool>(), item[3]};
      }
      if (answer) return *answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On timeout the test is marked failed but goes on with {false, null}.
    ADD_FAILURE() << cmd << " was not answered";
    return {false, nullptr};
  }

  // Sends one call and waits for its answer.
  std::pair<bool, json> call(const std::string& cmd, json args = json::object()) {
    return answer_to(send(*app_, cmd, std::move(args)), backend, cmd);
  }

  json check() {
    auto [ok, handle] = call("plugin:updater|check");
    EXPECT_TRUE(ok) << handle;
    return handle;
  }

  std::pair<bool, json> download_and_install(const json& handle) {
    // Clearing first leaves only this download's events for expect_download_messages.
    messages.clear();
    return call("plugin:updater|download_and_install",
                {{"onEvent", {{"__channel__", CHANNEL}}}, {"rid", handle["rid"]}});
  }

  // The channel's messages are Started, one Progress per chunk and Finished, in that order.
  void expect_download_messages(std::optional<std::uint64_t> content_length, std::uint64_t size) {
    // Started, at least one Progress and Finished make three messages at the least.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), (json{{"event", "Started"},
                                      {"data", {{"contentLength", content_length ? json(*content_length) : json()}}}}));
    EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
    std::uint64_t received = 0;
    // Every message between the first and the last must be Progress with a positive chunk, and
    // their sum must equal the package size, so no chunk is lost or counted twice.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
      ASSERT_EQ(messages[i]["event"], "Progress") << i;
      const auto chunk = messages[i]["data"]["chunkLength"].get<std::uint64_t>();
      EXPECT_GT(chunk, 0u);
      received += chunk;
    }
    EXPECT_EQ(received, size);
  }

  // A missing downloads folder counts as empty.
  bool downloads_left() const { return fs::exists(downloads) && !fs::is_empty(downloads); }

  test_support::TempDir dir;
  fs::path executable = dir.path() / "bin" / "brenvik-launcher";
  fs::path downloads = dir.path() / "updates";
  updater::testing::KeyPair release = updater::testing::KeyPair::make(dir.path(), "release");
  std::string signature;
  launcher::testing::LoopbackHttpServer server;
  // The relay forwards to the plain server's port using the test root, so each route is reachable
  // over http through server.url and over https through tls.url.
  launcher::testing::LoopbackTlsRelay tls{server.port(), UPDATER_TEST_ROOT_CERT, UPDATER_TEST_ROOT_KEY};
  testing::FakeBackend backend;
  std::unique_ptr<App> app_;
  std::uint64_t next_id_ = 1;
  std::vector<json> messages;
};

TEST_F(UpdaterPlugin, CheckOffersOnlyANewerVersion) {
  // A name of "update-" and 16 hex digits looks like a download left behind; the check removes it
  // but keeps a file not named like a package.
  write_file(downloads / "update-0123456789abcdef", "left by a run that ended mid-download");
  write_file(downloads / "notes.txt", "not a package");
  app();
  // Against the current 1.0.0: the same version, an older one and its own pre-release are not
  // offered; a newer patch, or a pre-release of a newer minor version, is.
  const std::vector<std::pair<const char*, bool>> offered = {
      {"1.0.0", false}, {"0.9.9", false}, {"1.0.0-rc.1", false}, {"1.0.1", true}, {"1.1.0-beta.1", true}};
  for (auto [version, newer] : offered) {
    serve(version, STAND_IN_V2);
    auto handle = check();
    if (!newer) {
      // No update is an answer of null, not an error.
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
  // The target option replaces this system's name, so the address asks for the windows feed;
  // rawJson is the feed document as served.
  app({}, {.target = "windows"});
  EXPECT_EQ(check()["rawJson"]["platforms"]["windows"]["url"], tls.url("/setup.exe"));
}

TEST_F(UpdaterPlugin, CheckRejectsWhenTheFeedGivesNoUsableAnswer) {
  server.route("/missing", {.status = 404});
  server.route("/html", {.body = "<html>maintenance</html>"});
  // A port with nothing listening, so the connection fails and the error names the address.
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
    // A new app for each endpoint, since the endpoint is fixed when the app is built.
    app(endpoint);
    auto [ok, error] = call("plugin:updater|check");
    ASSERT_FALSE(ok) << endpoint;
    // Only the insecure-endpoint message is compared whole; the others carry a status or an
    // address, so they are matched by substring.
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
  // Chunked framing sends no length, so Started carries null and the size is known only from the
  // sum of the Progress chunks.
  for (auto framing : {Framing::content_length, Framing::chunked}) {
    install_v1();
    // Confirms each round starts from version 1.0.0 before the update.
    ASSERT_EQ(run_and_read(executable), "1.0.0\n");
    app();
    serve("2.0.0", STAND_IN_V2, framing);
    auto [ok, answer] = download_and_install(check());
    ASSERT_TRUE(ok) << answer;
    expect_download_messages(framing == Framing::chunked ? std::nullopt : std::optional(size), size);
    EXPECT_EQ(read_file(executable), read_file(STAND_IN_V2));
    // The mode 0755 that install_v1 set survives the replacement.
    EXPECT_EQ(mode_of(executable), fs::perms(0755));
    EXPECT_EQ(run_and_read(executable), "2.0.0\n");
    EXPECT_FALSE(downloads_left());
  }
}

TEST_F(UpdaterPlugin, DownloadThenInstallAsTwoCalls) {
  app();
  serve("2.0.0", STAND_IN_V2);
  const auto handle = check();
  // Install before any download is refused with a fixed message and changes nothing.
  EXPECT_EQ(call("plugin:updater|install", {{"rid", handle["rid"]}}),
            std::pair(false, json("The update has not been downloaded yet")));
  EXPECT_EQ(call("plugin:updater|download", {{"onEvent", {{"__channel__", CHANNEL}}}, {"rid", handle["rid"]}}),
            std::pair(true, json(nullptr)));
  // After download the verified package waits in the downloads folder; only install replaces the
  // executable and clears the folder.
  EXPECT_EQ(run_and_read(executable), "1.0.0\n");  // downloaded and verified, not yet installed
  EXPECT_EQ(call("plugin:updater|install", {{"rid", handle["rid"]}}), std::pair(true, json(nullptr)));
  EXPECT_EQ(run_and_read(executable), "2.0.0\n");
  EXPECT_FALSE(downloads_left());
}

TEST_F(UpdaterPlugin, RefusedPackagesChangeNothing) {
  const auto tampered = dir.path() / "tampered";
  {
    auto bytes = read_file(STAND_IN_V2);
    // Flipping bit 0x20 of the middle byte keeps the size and changes the content.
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
    // serve routed /package to a file that does not exist; this route replaces it with a plain 404
    // answer.
    if (!fs::exists(c.package)) server.route("/package", {.status = 404});
    auto [ok, error] = download_and_install(check());
    ASSERT_FALSE(ok) << c.name;
    EXPECT_NE(error.get<std::string>().find(c.reason), std::string::npos) << c.name << ": " << error;
    // Finished as the last message tells whether the whole package arrived before the refusal.
    EXPECT_EQ(!messages.empty() && messages.back() == (json{{"event", "Finished"}}), c.finished) << c.name;
    EXPECT_EQ(read_file(executable), read_file(STAND_IN_V1)) << c.name;
    EXPECT_EQ(run_and_read(executable), "1.0.0\n") << c.name;
    EXPECT_FALSE(downloads_left()) << c.name;
  }
  // A package without a length is cut off once it passes the limit.
  const auto large = dir.path() / "large";
  write_file(large, std::string(300000, 'x'));
  app({}, {.max_package_bytes = 100000});
  serve("2.0.0", large, Framing::chunked);
  auto [ok, error] = download_and_install(check());
  EXPECT_FALSE(ok);
  EXPECT_NE(error.get<std::string>().find("larger than the limit"), std::string::npos) << error;
  EXPECT_FALSE(downloads_left());
}

TEST_F(UpdaterPlugin, AWindowsLauncherRunsTheInstallerInsteadOfReplacingItself) {
  // Signed again because the comment has to name the windows target.
  signature = release.sign(STAND_IN_V2, false, release_comment("2.0.0", "windows"));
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
  // exit_code stays unset: the failed installer start did not make the app ask to end.
  EXPECT_FALSE(backend.exit_code);
}

TEST_F(UpdaterPlugin, CallsNameAnUpdateAndAChannel) {
  app();
  serve("2.0.0", STAND_IN_V2);
  const auto handle = check();
  // Resource id 999 was never handed out by a check.
  auto unknown = call("plugin:updater|download_and_install", {{"onEvent", {{"__channel__", CHANNEL}}}, {"rid", 999}});
  EXPECT_EQ(unknown, std::pair(false, json("No update with resource id 999")));
  auto no_channel = call("plugin:updater|download_and_install", {{"rid", handle["rid"]}});
  EXPECT_FALSE(no_channel.first);
  EXPECT_NE(no_channel.second.get<std::string>().find("onEvent"), std::string::npos);
  // onEvent must be a channel object; the plain number 5 is refused.
  auto not_a_channel = call("plugin:updater|download", {{"onEvent", 5}, {"rid", handle["rid"]}});
  EXPECT_FALSE(not_a_channel.first);
  // None of the refused calls fetched the package.
  EXPECT_EQ(server.request_count("/package"), 0u);
}

TEST_F(UpdaterPlugin, RestartRunsTheNewExecutableWithTheSameArguments) {
  const auto go = dir.path() / "go";
  // Starts the installed 1.0.0 program with --restart-when; it prints its version and arguments,
  // then waits for the go file.
  FILE* launcher = ::popen(("'" + executable.string() + "' --restart-when '" + go.string() + "' extra").c_str(), "r");
  ASSERT_NE(launcher, nullptr);
  char line[512];
  ASSERT_NE(std::fgets(line, sizeof line, launcher), nullptr);
  EXPECT_EQ(std::string(line), "1.0.0 --restart-when " + go.string() + " extra\n");

  app();
  serve("2.0.0", STAND_IN_V2);
  // The executable is replaced while the old process is still running from it.
  ASSERT_TRUE(download_and_install(check()).first);
  // Creating go lets the waiting process restart itself through restart_self, which runs the file
  // at the executable's path, now 2.0.0, with the same arguments.
  write_file(go, "");

  // The second line comes through the same pipe, so the restarted program writes to the same
  // standard output.
  ASSERT_NE(std::fgets(line, sizeof line, launcher), nullptr);
  EXPECT_EQ(std::string(line), "2.0.0 --restart-when " + go.string() + " extra\n");
  // The restarted run sees STAND_IN_RESTARTED, so it prints and returns 0 instead of restarting
  // again.
  EXPECT_EQ(::pclose(launcher), 0);
}

TEST_F(UpdaterPlugin, APackageSignedAsAnotherReleaseIsNotInstalled) {
  // Each package has its own valid signature, but its signed comment names another release than the feed offers.
  const std::vector<std::string> comments = {
      release_comment("1.0.1", "linux"),       // an older release offered as a newer version
      release_comment("2.0.0", "windows"),     // another target's package
      release_comment("2.0.0-rc.1", "linux"),  // a pre-release of the offered version
      "brenvik-launcher 2.0.0",                // no target
      "brenvik-launcher  2.0.0 linux",         // not the fixed form
      "brenvik launcher update",
      "",
  };
  for (const auto& comment : comments) {
    // Each comment gets a valid signature from the trusted key, so only the comment check can
    // refuse the package.
    signature = release.sign(STAND_IN_V2, false, comment);
    app();
    serve("2.0.0", STAND_IN_V2);
    auto [ok, error] = download_and_install(check());
    ASSERT_FALSE(ok) << comment;
    EXPECT_NE(error.get<std::string>().find("is not the release the update feed offers"), std::string::npos)
        << comment << ": " << error;
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing two whole
    // executables.
    EXPECT_TRUE(read_file(executable) == read_file(STAND_IN_V1)) << comment;
    EXPECT_FALSE(downloads_left()) << comment;
  }
  // The comment names the version without a leading "v" when the feed writes one; the legacy form signs it too.
  for (bool legacy : {false, true}) {
    // The previous pass installed 2.0.0, so each pass starts again from 1.0.0.
    install_v1();
    signature = release.sign(STAND_IN_V2, legacy, release_comment("2.0.0", "linux"));
    app();
    // The feed writes "v2.0.0" while the comment names "2.0.0", which must still match.
    serve("v2.0.0", STAND_IN_V2);
    auto handle = check();
    EXPECT_EQ(handle["version"], "2.0.0");  // the page shows "v" + version
    EXPECT_EQ(handle["rawJson"]["version"], "v2.0.0");
    auto [ok, answer] = download_and_install(handle);
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(run_and_read(executable), "2.0.0\n");
  }
}

TEST_F(UpdaterPlugin, FeedAndPackageStayOnHttps) {
  // The feed's plain http address on the same server, the one a redirect must not lead to.
  const auto plain_feed = server.url(FEED_PATH);
  server.route("/feed-to-http", ScriptedResponse::redirect(plain_feed));
  server.route("/feed-to-https", ScriptedResponse::redirect(tls.url(FEED_PATH)));
  server.route("/package-to-http", ScriptedResponse::redirect(server.url("/package")));
  server.route("/package-to-https", ScriptedResponse::redirect(tls.url("/package")));
  // serve's routes make FEED_PATH and /package available over both http and https.
  serve("2.0.0", STAND_IN_V2);

  // A feed redirected to http is refused, and the plain address is never asked.
  app(tls.url("/feed-to-http"));
  auto [ok, error] = call("plugin:updater|check");
  EXPECT_FALSE(ok) << error;
  // The value is searched as JSON text, so the test needs no assumption about its type.
  EXPECT_NE(error.dump().find("a redirect leads away from https"), std::string::npos) << error;

  // A package named by an http address, or redirected to one, is refused and never fetched over http.
  for (const auto& package_url : {server.url("/package"), tls.url("/package-to-http")}) {
    auto offer = feed("2.0.0", signature);
    offer["platforms"]["linux"]["url"] = package_url;
    server.route(FEED_PATH, {.body = offer.dump()});
    app();
    auto [checked, handle] = call("plugin:updater|check");
    if (checked) {
      auto [installed, refusal] = download_and_install(handle);
      EXPECT_FALSE(installed) << package_url;
      EXPECT_NE(refusal.dump().find("https"), std::string::npos) << refusal;
    } else {
      EXPECT_NE(handle.dump().find("https"), std::string::npos) << handle;
    }
    EXPECT_TRUE(read_file(executable) == read_file(STAND_IN_V1)) << package_url;
    EXPECT_FALSE(downloads_left()) << package_url;
  }
  // Neither pass requested /package at all: every refusal came before any fetch of it.
  EXPECT_EQ(server.request_count("/package"), 0u);

  // Redirects that stay on https are followed.
  auto offer = feed("2.0.0", signature);
  offer["platforms"]["linux"]["url"] = tls.url("/package-to-https");
  server.route(FEED_PATH, {.body = offer.dump()});
  app(tls.url("/feed-to-https"));
  auto [installed, answer] = download_and_install(check());
  EXPECT_TRUE(installed) << answer;
  EXPECT_EQ(run_and_read(executable), "2.0.0\n");
}

TEST_F(UpdaterPlugin, AFeedOrPackageThatTricklesEndsAtItsDeadline) {
  // 2 bytes a second: never a stall, but far slower than any deadline allows.
  const UpdaterOptions short_deadlines{.feed_deadline = std::chrono::seconds(2),
                                       .package_deadline_base = std::chrono::seconds(1),
                                       .package_min_bytes_per_second = 1024 * 1024};
  server.route(
      FEED_PATH,
      {.body = feed("2.0.0", signature).dump(), .piece_size = 2, .piece_delay = std::chrono::milliseconds(1000)});
  app({}, short_deadlines);
  auto [ok, error] = call("plugin:updater|check");
  EXPECT_FALSE(ok);
  EXPECT_NE(error.dump().find("did not arrive within 2 s"), std::string::npos) << error;

  for (auto framing : {Framing::content_length, Framing::chunked}) {
    server.route(FEED_PATH, {.body = feed("2.0.0", signature).dump()});
    server.route("/package", {.body_file = STAND_IN_V2,
                              .framing = framing,
                              .piece_size = 2,
                              .piece_delay = std::chrono::milliseconds(1000)});
    // Without a length the deadline is the one of the largest package allowed.
    auto options = short_deadlines;
    // The limit must exceed the package size, so the refusal is the deadline and not the size.
    options.max_package_bytes = fs::file_size(STAND_IN_V2) * 2;
    app({}, options);
    auto [installed, refusal] = download_and_install(check());
    EXPECT_FALSE(installed);
    EXPECT_NE(refusal.dump().find("the update package did not arrive within"), std::string::npos) << refusal;
    // The page shows its failure: the download ends before "Finished".
    EXPECT_TRUE(messages.empty() || messages.back() != (json{{"event", "Finished"}}));
    EXPECT_TRUE(read_file(executable) == read_file(STAND_IN_V1));
    EXPECT_FALSE(downloads_left());
  }
}

TEST_F(UpdaterPlugin, ASecondLauncherLeavesTheFirstOnesDownloadAlone) {
  server.route(FEED_PATH, {.body = feed("2.0.0", signature).dump()});
  // About 2 s, whatever the size of the build's stand-in.
  server.route("/package", {.body_file = STAND_IN_V2,
                            .piece_size = static_cast<std::size_t>(fs::file_size(STAND_IN_V2) / 20 + 1),
                            .piece_delay = std::chrono::milliseconds(100)});
  app();
  const auto handle = check();
  messages.clear();
  // Sent without waiting, so the second launcher can act while this download runs.
  const auto first = send(*app_, "plugin:updater|download_and_install",
                          {{"onEvent", {{"__channel__", CHANNEL}}}, {"rid", handle["rid"]}});
  const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until the first download has put its file in the folder, for at most 30 s.
  while (!fs::exists(downloads) || fs::is_empty(downloads)) {
    ASSERT_LT(std::chrono::steady_clock::now(), started) << "the first download did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Left by launchers that ended: a package alone, and a package beside a lock that nobody holds.
  write_file(downloads / "update-00000000000000aa", "cut short");
  write_file(downloads / "update-00000000000000bb.exe", "an installer that has run");
  write_file(downloads / "update-00000000000000bb.lock", "");

  testing::FakeBackend second_backend;
  // A second app with its own backend on the same executable and download folder.
  auto second = make_app(second_backend);
  // The second launcher's check clears the package left alone and the package with its unheld
  // lock, while the first launcher's running download is left in place.
  auto [checked, offer] = answer_to(send(*second, "plugin:updater|check"), second_backend, "check");
  EXPECT_TRUE(checked) << offer;
  EXPECT_TRUE(downloads_left());  // the first download still runs
  EXPECT_FALSE(fs::exists(downloads / "update-00000000000000aa"));
  EXPECT_FALSE(fs::exists(downloads / "update-00000000000000bb.exe"));
  EXPECT_FALSE(fs::exists(downloads / "update-00000000000000bb.lock"));

  // The first call's answer comes from the main backend, and its channel messages were collected
  // there meanwhile.
  auto [installed, answer] = answer_to(first, backend, "download_and_install");
  ASSERT_TRUE(installed) << answer;
  // This route sends a length, so Started names the full package size.
  expect_download_messages(fs::file_size(STAND_IN_V2), fs::file_size(STAND_IN_V2));
  EXPECT_EQ(run_and_read(executable), "2.0.0\n");
  EXPECT_FALSE(downloads_left());
}

TEST_F(UpdaterPlugin, RestartHandsTheNewExecutableNoDescriptorsAbove2) {
  const auto go = dir.path() / "go";
  // With --report-descriptors the first run opens /dev/null without close-on-exec before
  // restarting, and the restarted run prints how many descriptors above 2 it was handed.
  FILE* launcher =
      ::popen(("'" + executable.string() + "' --restart-when '" + go.string() + "' --report-descriptors").c_str(), "r");
  ASSERT_NE(launcher, nullptr);
  char line[512];
  ASSERT_NE(std::fgets(line, sizeof line, launcher), nullptr);
  write_file(go, "");
  // No update was installed, so the restarted run still prints 1.0.0; this second line comes from
  // it, and its descriptor count follows.
  ASSERT_NE(std::fgets(line, sizeof line, launcher), nullptr);
  EXPECT_EQ(std::string(line), "1.0.0 --restart-when " + go.string() + " --report-descriptors\n");
  ASSERT_NE(std::fgets(line, sizeof line, launcher), nullptr);
  // The descriptor the first run opened must not reach the restarted program, so the count is 0.
  EXPECT_EQ(std::string(line), "descriptors above 2: 0\n");
  EXPECT_EQ(::pclose(launcher), 0);
}

}  // namespace
}  // namespace launcher::fw
