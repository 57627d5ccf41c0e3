#pragma once
// The self-updater: checks the feed, downloads the offered package into a
// file of its own, verifies its minisign signature and installs it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/os.h"
#include "framework/updater/feed.h"
#include "framework/updater/transport.h"

namespace launcher::fw::updater {

// A launcher is a few MiB; a feed naming anything bigger cannot fill the disk.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 512ull * 1024 * 1024;
inline constexpr std::uint64_t MAX_FEED_BYTES = 1024 * 1024;
// A feed is a few hundred bytes: the whole request, connection included, has this long.
inline constexpr std::chrono::milliseconds FEED_DEADLINE = std::chrono::seconds(30);
// A package has this long plus its size (the limit when no length is announced) at the slowest rate accepted.
inline constexpr std::chrono::milliseconds PACKAGE_DEADLINE_BASE = std::chrono::seconds(60);
inline constexpr std::uint64_t PACKAGE_MIN_BYTES_PER_SECOND = 32 * 1024;

// The trusted comment of a release's signature: "brenvik-launcher <version> <target>".
std::string release_comment(std::string_view version, std::string_view target);

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
  std::string current_version;
};

// Where this launcher runs; taken as input so that every target's logic runs anywhere.
struct Environment {
  std::string target;  // "linux", "windows", "macos"
  std::string arch;
  std::filesystem::path executable;    // the file an install replaces (not on Windows)
  std::filesystem::path download_dir;  // private folder for downloaded packages
  std::uint64_t max_package_bytes = MAX_PACKAGE_BYTES;
  std::chrono::milliseconds feed_deadline = FEED_DEADLINE;
  std::chrono::milliseconds package_deadline_base = PACKAGE_DEADLINE_BASE;
  std::uint64_t package_min_bytes_per_second = PACKAGE_MIN_BYTES_PER_SECOND;
};

// How long a package of that size may take; without a size, one of the largest allowed.
std::chrono::milliseconds package_deadline(const Environment& environment, std::optional<std::uint64_t> size);

// The newer version the feed offers, or none when it offers nothing newer.
std::expected<std::optional<FeedOffer>, std::string> check(Transport& transport, const Settings& settings,
                                                           const Environment& environment);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// A downloaded package and the lock that keeps other launchers from removing
// it; the package's file goes first, then the lock.
struct Package {
  std::filesystem::path path;
  std::shared_ptr<os::FileLock> lock;
};

// Streams the package into a new file in download_dir: "started" with the
// first chunk, "progress" for every chunk, "finished" when all arrived. On
// failure the file is removed.
std::expected<Package, std::string> download(Transport& transport, const FeedOffer& offer,
                                             const Environment& environment, const DownloadEvents& events);

// Removes the packages in download_dir that no running launcher holds (a
// download cut short by the end of its process, an installer that has run).
void remove_leftover_packages(const std::filesystem::path& download_dir);

// Checks the package against the offer's signature with the configured key,
// and that the signed comment names the offered version and this target; a
// package that fails is removed.
std::expected<void, std::string> verify(const std::filesystem::path& package, const FeedOffer& offer,
                                        const Settings& settings, const Environment& environment);

// Linux and macOS: the package is the new launcher executable and replaces
// the running one atomically. Windows: the package is an installer, started
// here; the caller then ends the launcher.
std::expected<void, std::string> install(const std::filesystem::path& package, const Environment& environment);

}  // namespace launcher::fw::updater
