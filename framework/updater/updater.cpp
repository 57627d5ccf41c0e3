#include "framework/updater/updater.h"

#include <sodium.h>

#include <fstream>

#include "framework/platform/os.h"
#include "framework/updater/minisign.h"
#include "framework/updater/version.h"
#include "platform/installer.h"

namespace launcher::fw::updater {
namespace {

using Failure = std::unexpected<std::string>;

std::string mib(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

Step refuse_status(const std::string& url, long status) {
  if (status >= 200 && status < 300) return {};
  return Failure(url + " answered with status " + std::to_string(status));
}

std::expected<std::string, std::string> fetch_feed(Transport& transport, const std::string& url) {
  std::string body;
  auto got = transport.get(
      url,
      [&](const ResponseHead& head) -> Step {
        if (auto ok = refuse_status(url, head.status); !ok) return ok;
        if (head.content_length && *head.content_length > MAX_FEED_BYTES) {
          return Failure(url + ": the update feed is larger than " + mib(MAX_FEED_BYTES));
        }
        return {};
      },
      [&](std::span<const char> chunk) -> Step {
        if (body.size() + chunk.size() > MAX_FEED_BYTES) {
          return Failure(url + ": the update feed is larger than " + mib(MAX_FEED_BYTES));
        }
        body.append(chunk.data(), chunk.size());
        return {};
      });
  if (!got) return Failure("Failed to check for a launcher update: " + got.error());
  return body;
}

// "update-<random>" plus the package's own extension where an installer needs one to start.
std::filesystem::path new_package_path(const std::filesystem::path& dir, const FeedOffer& offer,
                                       const std::string& target) {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  std::string name = "update-" + std::string(hex);
  if (target == "windows") {
    const auto path = offer.url.substr(0, offer.url.find_first_of("?#"));
    const auto extension = std::filesystem::path(path).extension().string();
    name += (extension == ".msi" || extension == ".MSI") ? ".msi" : ".exe";
  }
  return dir / name;
}

}  // namespace

std::expected<std::optional<FeedOffer>, std::string> check(Transport& transport, const Settings& settings,
                                                           const Environment& environment) {
  auto current = parse_version(settings.current_version);
  if (!current) return Failure("The launcher's own version is unreadable: " + current.error());
  if (settings.endpoints.empty()) return Failure("No update feed is configured");
  const FeedValues values{environment.target, environment.arch, settings.current_version};
  std::string last_failure;
  for (const auto& endpoint : settings.endpoints) {
    auto url = feed_address(endpoint, values);
    if (!url) return Failure(url.error());
    auto body = fetch_feed(transport, *url);
    if (!body) {
      last_failure = body.error();
      continue;  // the next endpoint may answer
    }
    auto offer = read_feed(*body, environment.target);
    if (!offer) return Failure(offer.error());
    // read_feed has checked the version already.
    if (compare(*parse_version(offer->version), *current) <= 0) return std::optional<FeedOffer>{};
    return std::optional<FeedOffer>(std::move(*offer));
  }
  return Failure(last_failure);
}

std::expected<std::filesystem::path, std::string> download(Transport& transport, const FeedOffer& offer,
                                                           const Environment& environment,
                                                           const DownloadEvents& events) {
  if (sodium_init() < 0) return Failure("libsodium could not be initialised");
  std::error_code ec;
  std::filesystem::create_directories(environment.download_dir, ec);
  if (ec) return Failure("Failed to create " + environment.download_dir.string() + ": " + ec.message());
  std::filesystem::permissions(environment.download_dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  const auto path = new_package_path(environment.download_dir, offer, environment.target);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Failure("Failed to create " + path.string());

  const auto limit = environment.max_package_bytes;
  const auto too_large = [&] {
    return Failure("The update package is larger than the limit of " + mib(limit) + "; it was not downloaded");
  };
  std::optional<std::uint64_t> content_length;
  bool started = false;
  std::uint64_t received = 0;
  auto got = transport.get(
      offer.url,
      [&](const ResponseHead& head) -> Step {
        if (auto ok = refuse_status(offer.url, head.status); !ok) return ok;
        if (head.content_length && *head.content_length > limit) return too_large();
        content_length = head.content_length;
        return {};
      },
      [&](std::span<const char> chunk) -> Step {
        received += chunk.size();
        if (received > limit) return too_large();
        if (!started) {
          started = true;
          events.started(content_length);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!out) return Failure("Failed to write " + path.string());
        events.progress(chunk.size());
        return {};
      });
  out.close();
  if (got && !out) got = Failure("Failed to write " + path.string());
  if (!got) {
    std::filesystem::remove(path, ec);
    return Failure("Failed to download the launcher update: " + got.error());
  }
  if (!started) events.started(content_length);
  events.finished();
  return path;
}

void remove_leftover_packages(const std::filesystem::path& download_dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(download_dir, ec)) {
    if (entry.path().filename().string().starts_with("update-")) std::filesystem::remove(entry.path(), ec);
  }
}

std::expected<void, std::string> verify(const std::filesystem::path& package, const FeedOffer& offer,
                                        const Settings& settings) {
  auto checked = [&]() -> std::expected<void, std::string> {
    auto key = parse_public_key_setting(settings.pubkey);
    if (!key) return Failure(key.error());
    return verify_file(package, offer.signature, *key);
  }();
  if (!checked) {
    std::error_code ec;
    std::filesystem::remove(package, ec);
  }
  return checked;
}

std::expected<void, std::string> install(const std::filesystem::path& package, const Environment& environment) {
  if (environment.target == "windows") {
    if (auto started = sys::start_installer(package); !started) {
      std::error_code ec;
      std::filesystem::remove(package, ec);
      return Failure("Failed to start the launcher installer: " + started.error());
    }
    return {};
  }
  auto replaced = os::replace_executable(environment.executable, package);
  std::error_code ec;
  std::filesystem::remove(package, ec);
  if (!replaced) return Failure("Failed to install the launcher update: " + replaced.error());
  return {};
}

}  // namespace launcher::fw::updater
