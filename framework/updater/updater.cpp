/*
 * Runs a self-update as steps the caller chains. check fetches the feed from the first endpoint
 * that answers and returns an offer only when its version is newer. download streams the package
 * through the Transport into a randomly named file guarded by a lock file, within a size limit and
 * a size-based deadline. verify checks the package's minisign signature and trusted comment, and
 * install either starts the Windows installer or replaces the executable. remove_leftover_packages
 * clears any package whose lock no running launcher holds.
 */
#include "framework/updater/updater.h"

#include <sodium.h>

#include <fstream>
#include <map>
#include <vector>

#include "framework/updater/minisign.h"
#include "framework/version.h"
#include "platform/file_replace.h"
#include "platform/installer.h"

namespace launcher::fw::updater {
namespace {

using Failure = std::unexpected<std::string>;

using Clock = std::chrono::steady_clock;

// Rounds down to whole MiB: 1048576 bytes give "1 MiB" and 1048575 give "0 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// Whole seconds, rounded up.
std::string seconds(std::chrono::milliseconds duration) {
  // For example, 1001 ms gives (1001 + 999) / 1000 = 2 s, and 30000 ms gives 30 s.
  return std::to_string((duration.count() + 999) / 1000) + " s";
}

// Only 2xx passes. The transport follows redirects before reporting the head, so a 3xx that
// reaches this point is refused as well.
Step refuse_status(const std::string& url, long status) {
  if (status >= 200 && status < 300) return {};
  return Failure(url + " answered with status " + std::to_string(status));
}

std::expected<std::string, std::string> fetch_feed(Transport& transport, const std::string& url,
                                                   std::chrono::milliseconds deadline) {
  std::string body;
  const auto started = Clock::now();
  auto got = transport.get(
      url, deadline,
      [&](const ResponseHead& head) -> Step {
        if (auto ok = refuse_status(url, head.status); !ok) return ok;
        // An announced length over the limit fails before any body arrives. The per-chunk check
        // still applies when no length is announced or more bytes come than were announced.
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
  // Once the deadline has passed, any failure is reported as a timeout, replacing the transport's
  // text. A refusal before then keeps its own message.
  if (!got && Clock::now() - started >= deadline) {
    return Failure("Failed to check for a launcher update: the update feed did not arrive within " + seconds(deadline) +
                   " (" + url + ")");
  }
  if (!got) return Failure("Failed to check for a launcher update: " + got.error());
  return body;
}

// "update-<random>": the lock's name, and with the package's own extension where an installer needs one, the package's.
std::string new_package_stem() {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return "update-" + std::string(hex);
}

std::filesystem::path package_path(const std::filesystem::path& dir, const std::string& stem, const FeedOffer& offer,
                                   const std::string& target) {
  std::string name = stem;
  if (target == "windows") {
    const auto path = offer.url.substr(0, offer.url.find_first_of("?#"));
    const auto extension = std::filesystem::path(path).extension().string();
    name += (extension == ".msi" || extension == ".MSI") ? ".msi" : ".exe";
  }
  return dir / name;
}

// A locked, unused name in dir; a name another launcher just took as abandoned is given up for a new one.
std::expected<std::pair<std::string, std::shared_ptr<sys::FileLock>>, std::string> new_locked_stem(
    const std::filesystem::path& dir) {
  std::string last_failure;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto stem = new_package_stem();
    auto lock = sys::FileLock::create(dir / (stem + ".lock"));
    if (lock) return std::pair{stem, std::make_shared<sys::FileLock>(std::move(*lock))};
    last_failure = lock.error();
  }
  return Failure(last_failure);
}

}  // namespace

std::string release_comment(std::string_view version, std::string_view target) {
  return "brenvik-launcher " + std::string(version) + " " + std::string(target);
}

std::chrono::milliseconds package_deadline(const Environment& environment, std::optional<std::uint64_t> size) {
  const auto bytes = size.value_or(environment.max_package_bytes);
  // The rate is at least 1, so a zero setting cannot divide by zero. Whole seconds and the
  // remainder are computed separately, which keeps each product small. With the defaults, 512 MiB
  // at 32 KiB/s is 16384 s, so the deadline is 60 s + 16384 s.
  const auto rate = std::max<std::uint64_t>(environment.package_min_bytes_per_second, 1);
  return environment.package_deadline_base +
         std::chrono::milliseconds(bytes / rate * 1000 + bytes % rate * 1000 / rate);
}

std::expected<std::optional<FeedOffer>, std::string> check(Transport& transport, const Settings& settings,
                                                           const Environment& environment) {
  auto current = parse_version(settings.current_version);
  if (!current) return Failure("The launcher's own version is unreadable: " + current.error());
  if (settings.endpoints.empty()) return Failure("No update feed is configured");
  const FeedValues values{environment.target, environment.arch, settings.current_version};
  std::string last_failure;
  for (const auto& endpoint : settings.endpoints) {
    auto url = feed_address(endpoint, values);
    // A malformed endpoint ends the whole check at once; an endpoint that merely fails to answer
    // moves on to the next.
    if (!url) return Failure(url.error());
    auto body = fetch_feed(transport, *url, environment.feed_deadline);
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
  // Reached only when no endpoint delivered a body; the last endpoint's failure is the one
  // reported.
  return Failure(last_failure);
}

std::expected<Package, std::string> download(Transport& transport, const FeedOffer& offer,
                                             const Environment& environment, const DownloadEvents& events) {
  if (sodium_init() < 0) return Failure("libsodium could not be initialised");
  if (!offer.url.starts_with("https://") && !offer.url.starts_with("HTTPS://")) {
    return Failure("The update feed names a package address that is not https: " + offer.url);
  }
  std::error_code ec;
  std::filesystem::create_directories(environment.download_dir, ec);
  if (ec) return Failure("Failed to create " + environment.download_dir.string() + ": " + ec.message());
  std::filesystem::permissions(environment.download_dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  auto stem = new_locked_stem(environment.download_dir);
  if (!stem) return Failure(stem.error());
  const auto path = package_path(environment.download_dir, stem->first, offer, environment.target);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Failure("Failed to create " + path.string());

  const auto limit = environment.max_package_bytes;
  const auto too_large = [&] {
    return Failure("The update package is larger than the limit of " + mib(limit) + "; it was not downloaded");
  };
  // The request ends at the deadline of the largest package; an announced length shortens it.
  const auto begun = Clock::now();
  auto deadline = package_deadline(environment, std::nullopt);
  const auto late = [&] {
    return Failure("the update package did not arrive within " + seconds(deadline) + " (" + offer.url + ")");
  };
  std::optional<std::uint64_t> content_length;
  bool started = false;
  std::uint64_t received = 0;
  auto got = transport.get(
      offer.url, deadline,
      [&](const ResponseHead& head) -> Step {
        if (auto ok = refuse_status(offer.url, head.status); !ok) return ok;
        if (head.content_length && *head.content_length > limit) return too_large();
        content_length = head.content_length;
        // An announced length swaps in the deadline for that size. The transport keeps the longer
        // deadline it was given at the start, so the chunk callback is what enforces the shorter
        // one.
        if (content_length) deadline = package_deadline(environment, content_length);
        return {};
      },
      [&](std::span<const char> chunk) -> Step {
        if (Clock::now() - begun > deadline) return late();
        received += chunk.size();
        // The count is checked before writing, so no chunk that passes the limit reaches the file.
        if (received > limit) return too_large();
        if (!started) {
          started = true;
          // started fires once, with the first chunk, carrying the announced length or none.
          events.started(content_length);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!out) return Failure("Failed to write " + path.string());
        events.progress(chunk.size());
        return {};
      });
  out.close();
  // Closing flushes the stream, and a failed flush turns a transfer that succeeded into a write
  // failure.
  if (got && !out) got = Failure("Failed to write " + path.string());
  if (!got && Clock::now() - begun >= deadline) got = late();
  if (!got) {
    std::filesystem::remove(path, ec);
    return Failure("Failed to download the launcher update: " + got.error());
  }
  // An empty body still reports started before finished, so listeners see both events on every
  // success.
  if (!started) events.started(content_length);
  events.finished();
  // The lock moves into the Package, so other launchers' remove_leftover_packages leaves the file
  // alone while the caller holds it.
  return Package{path, std::move(stem->second)};
}

void remove_leftover_packages(const std::filesystem::path& download_dir) {
  std::error_code ec;
  // By "update-<random>": a package, its lock or both.
  std::map<std::string, std::vector<std::filesystem::path>> files;
  for (const auto& entry : std::filesystem::directory_iterator(download_dir, ec)) {
    const auto name = entry.path().filename().string();
    // Files are grouped by the name before the first dot, so "update-ab12.exe" and
    // "update-ab12.lock" share the key "update-ab12".
    if (name.starts_with("update-")) files[name.substr(0, name.find('.'))].push_back(entry.path());
  }
  for (const auto& [stem, paths] : files) {
    const auto lock_path = download_dir / (stem + ".lock");
    const bool locked = std::filesystem::exists(lock_path, ec);
    // A lock that exists but cannot be taken as abandoned belongs to a running launcher. When no
    // lock file exists, nothing guards the files and they are removed.
    const auto abandoned = locked ? sys::FileLock::take_abandoned(lock_path) : std::nullopt;
    if (locked && !abandoned) continue;  // a running launcher's download or package
    for (const auto& path : paths) {
      if (path != lock_path) std::filesystem::remove(path, ec);
    }
    // The lock goes last, with `abandoned`.
  }
}

std::expected<void, std::string> verify(const std::filesystem::path& package, const FeedOffer& offer,
                                        const Settings& settings, const Environment& environment) {
  auto checked = [&]() -> std::expected<void, std::string> {
    auto key = parse_public_key_setting(settings.pubkey);
    if (!key) return Failure(key.error());
    auto comment = verify_file(package, offer.signature, *key);
    if (!comment) return Failure(comment.error());
    // A release's own valid signature must not pass for another version or target.
    const auto expected = release_comment(offer.version, environment.target);
    // For example, version "1.4.0" on target "linux" needs a trusted comment exactly equal to
    // release_comment("1.4.0", "linux").
    if (*comment != expected) {
      return Failure("The update package is signed as \"" + *comment +
                     "\", which is not the release the update feed offers (\"" + expected +
                     "\"); it was not installed");
    }
    return {};
  }();
  if (!checked) {
    std::error_code ec;
    std::filesystem::remove(package, ec);
  }
  return checked;
}

std::expected<void, std::string> install(const std::filesystem::path& package, const Environment& environment) {
  if (environment.target == "windows") {
    // On Windows, a started installer keeps its package file; only a failed start removes it here.
    if (auto started = sys::start_installer(package); !started) {
      std::error_code ec;
      std::filesystem::remove(package, ec);
      return Failure("Failed to start the launcher installer: " + started.error());
    }
    return {};
  }
  auto replaced = sys::replace_executable(environment.executable, package);
  std::error_code ec;
  // The package is removed whether the replacement succeeded or not.
  std::filesystem::remove(package, ec);
  if (!replaced) return Failure("Failed to install the launcher update: " + replaced.error());
  return {};
}

}  // namespace launcher::fw::updater
