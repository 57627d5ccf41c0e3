// The self-update's Windows half as a Windows program: the updater plugin downloads a signed installer, starts it
// and ends the launcher with status 0; a package whose signature fails starts nothing; and the process restart
// starts the same executable again with the same arguments. The feed and the package come from memory through the
// updater's transport; keys and signatures are made with libsodium in the minisign formats.
#include <windows.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <map>
#include <thread>

#include "fake_backend.h"
#include "framework/app.h"
#include "framework/updater/transport.h"
#include "grant_fixture.h"
#include "temp_dir.h"
#include "test_env.h"
#include "user_folders.h"

namespace launcher::fw {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
constexpr std::uint64_t CHANNEL = 5;

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string bytes_of(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// One minisign key pair: the updater's pubkey setting and the .minisig text of a file (its BLAKE2b-512 digest signed).
struct ReleaseKey {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  unsigned char key_id[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  ReleaseKey() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    crypto_sign_keypair(public_key, secret_key);
  }
  std::string setting() const {
    const auto key_line = base64("Ed" + bytes_of(key_id, 8) + bytes_of(public_key, sizeof public_key));
    return base64("untrusted comment: minisign public key\n" + key_line + "\n");
  }
  std::string sign(std::string_view contents) const {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(contents.data()), contents.size(),
                       nullptr, 0);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_key);
    // The release that the signature names: this version for this target.
    const std::string comment = "brenvik-launcher 2.0.0 windows";
    const auto global_input = bytes_of(signature, sizeof signature) + comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), secret_key);
    return "untrusted comment: signature\n" +
           base64("ED" + bytes_of(key_id, 8) + bytes_of(signature, sizeof signature)) +
           "\ntrusted comment: " + comment + "\n" + base64(bytes_of(global, sizeof global)) + "\n";
  }
};

// The network of these tests: whole bodies by address.
class MemoryTransport final : public updater::Transport {
 public:
  std::map<std::string, std::string> bodies;
  updater::Step get(const std::string& url, std::chrono::milliseconds,
                    const std::function<updater::Step(const updater::ResponseHead&)>& on_head,
                    const std::function<updater::Step(std::span<const char>)>& on_chunk) override {
    const auto it = bodies.find(url);
    if (it == bodies.end()) return on_head({404, 0});
    if (auto step = on_head({200, it->second.size()}); !step) return step;
    return on_chunk(std::span<const char>(it->second.data(), it->second.size()));
  }
};

std::string read_all(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  return testing::read_text(path);
}

class WindowsUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::set_env("INSTALLER_STAND_IN_MARK", mark.string().c_str());
    installer = testing::read_text(INSTALLER_STAND_IN);
  }

  // Offers version 2.0.0 as the installer at setup.exe, signed with `signature`.
  App& app(const std::string& signature) {
    auto transport = std::make_shared<MemoryTransport>();
    transport->bodies[std::string(BASE) + "/launcher/windows/latest/latest.json"] =
        json{
            {"version", "2.0.0"},
            {"platforms", {{"windows", {{"url", std::string(BASE) + "/setup.exe"}, {"signature", base64(signature)}}}}}}
            .dump();
    transport->bodies[std::string(BASE) + "/setup.exe"] = installer;
    AppContext context;
    context.identity.identifier = folders.identifier();
    context.identity.version = "1.0.0";
    context.plugins["updater"] = {{"endpoints", {std::string(BASE) + "/launcher/{{target}}/latest/latest.json"}},
                                  {"pubkey", key.setting()}};
    context.authority.grant = testing::grant_of({"plugin:updater|check", "plugin:updater|download_and_install"});
    auto builder = Builder::with_defaults();
    // The running system's own target and executable: nothing is given in their place.
    builder.plugin(updater_plugin({.transport = transport, .download_dir = downloads.path()}));
    app_ = std::make_unique<App>(std::move(builder), std::move(context), backend);
    return *app_;
  }

  // Sends one call; gives its answer once it comes, or none when none came within the wait.
  std::optional<std::pair<bool, json>> call(const std::string& cmd, json args, std::chrono::seconds wait) {
    const auto id = next_id_++;
    app_->handle_page_message(json{{"id", id}, {"cmd", cmd}, {"args", args}, {"key", app_->bridge_key()}}.dump());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& item : backend.drain()) {
        if (item[0] == "c" && item[1] == CHANNEL) messages.push_back(item[2]);
        if (item[0] == "a" && item[1] == id) return std::pair{item[2].get<bool>(), item[3]};
      }
      if (backend.exit_code) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  std::optional<std::pair<bool, json>> download_and_install() {
    auto checked = call("plugin:updater|check", json::object(), std::chrono::seconds(30));
    EXPECT_TRUE(checked && checked->first) << (checked ? checked->second.dump() : "no answer");
    if (!checked || !checked->first) return std::pair{false, json("no update offered")};
    return call("plugin:updater|download_and_install",
                {{"onEvent", {{"__channel__", CHANNEL}}}, {"rid", checked->second["rid"]}}, std::chrono::seconds(30));
  }

  // The installer's mark, once it has written it (the shell starts it without waiting).
  std::string installer_mark(std::chrono::seconds wait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto text = read_all(mark); !text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  static constexpr const char* BASE = "https://updates.brenvik.test";
  testing::UserFolders folders;
  testing::TempDir dir, downloads;
  fs::path mark = dir.path() / "installer-ran";
  std::string installer;
  ReleaseKey key;
  testing::FakeBackend backend;
  std::unique_ptr<App> app_;
  std::uint64_t next_id_ = 1;
  std::vector<json> messages;
};

TEST_F(WindowsUpdate, AVerifiedInstallerStartsAndTheLauncherEndsWithStatusZero) {
  app(key.sign(installer));
  const auto answer = download_and_install();
  // The launcher ends instead of answering: the installer replaces it.
  EXPECT_FALSE(answer) << answer->second;
  EXPECT_EQ(backend.exit_code, 0);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front()["event"], "Started");
  EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
  // The installer that ran is the downloaded package, in the download folder, with the package's extension.
  const auto ran = installer_mark(std::chrono::seconds(30));
  ASSERT_FALSE(ran.empty()) << "the installer did not run";
  const fs::path program(ran);
  EXPECT_EQ(program.extension(), ".exe") << ran;
  EXPECT_TRUE(fs::equivalent(program.parent_path(), downloads.path())) << ran;
}

TEST_F(WindowsUpdate, AnInstallerWhoseSignatureFailsNeverStarts) {
  app(key.sign(installer + "tampered"));
  const auto answer = download_and_install();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->first);
  EXPECT_NE(answer->second.get<std::string>().find("signature"), std::string::npos) << answer->second;
  EXPECT_FALSE(backend.exit_code);
  EXPECT_TRUE(installer_mark(std::chrono::seconds(2)).empty());
  EXPECT_TRUE(fs::is_empty(downloads.path()));
}

TEST(WindowsRestart, StartsTheSameExecutableAgainWithTheSameArguments) {
  testing::TempDir dir;
  const auto log = dir.path() / "runs.log";
  const std::string command = "\"" + std::string(RESTART_STAND_IN) + "\" \"" + log.string() + "\" --flag \"two words\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = command;
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  WaitForSingleObject(process.hProcess, 30000);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(status, 0u) << "the first run ends with status 0 once the second has started";
  std::string runs;
  for (int waited = 0; waited < 1500; ++waited) {
    runs = read_all(log);
    if (runs.find('\n') != runs.rfind('\n')) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Two runs, each naming the same executable, with the same arguments.
  const auto first_end = runs.find('\n');
  ASSERT_NE(first_end, std::string::npos) << runs;
  const auto first = runs.substr(0, first_end + 1);
  EXPECT_EQ(runs, first + first);
  EXPECT_TRUE(first.ends_with(" --flag two words\n")) << first;
  const fs::path program(first.substr(0, first.size() - std::string(" --flag two words\n").size()));
  EXPECT_TRUE(fs::equivalent(program, RESTART_STAND_IN)) << first;
}

}  // namespace
}  // namespace launcher::fw
