#pragma once
// The self-updater: checks the feed, downloads the offered package into a
// file of its own, verifies its minisign signature and installs it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/updater/feed.h"
#include "framework/updater/transport.h"

namespace launcher::fw::updater {

// A launcher is a few MiB; a feed naming anything bigger cannot fill the disk.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 512ull * 1024 * 1024;
inline constexpr std::uint64_t MAX_FEED_BYTES = 1024 * 1024;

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
};

// The newer version the feed offers, or none when it offers nothing newer.
std::expected<std::optional<FeedOffer>, std::string> check(Transport& transport, const Settings& settings,
                                                           const Environment& environment);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// Streams the package into a new file in download_dir: "started" with the
// first chunk, "progress" for every chunk, "finished" when all arrived. On
// failure the file is removed.
std::expected<std::filesystem::path, std::string> download(Transport& transport, const FeedOffer& offer,
                                                           const Environment& environment,
                                                           const DownloadEvents& events);

// Removes the packages that earlier runs left in download_dir (a download cut
// short by the end of the process, an installer that has run).
void remove_leftover_packages(const std::filesystem::path& download_dir);

// Checks the package against the offer's signature with the configured key;
// a package that fails is removed.
std::expected<void, std::string> verify(const std::filesystem::path& package, const FeedOffer& offer,
                                        const Settings& settings);

// Linux and macOS: the package is the new launcher executable and replaces
// the running one atomically. Windows: the package is an installer, started
// here; the caller then ends the launcher.
std::expected<void, std::string> install(const std::filesystem::path& package, const Environment& environment);

}  // namespace launcher::fw::updater
