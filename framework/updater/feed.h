#pragma once
// The update feed: its address from the configured endpoint, and its document.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace launcher::fw::updater {

inline constexpr std::string_view INSECURE_ENDPOINT =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct FeedValues {
  std::string target;           // the operating system's name: "linux", "windows", "macos"
  std::string arch;             // "x86_64", "aarch64", ...
  std::string current_version;  // the running launcher's
};

// The endpoint with "{{target}}", "{{arch}}" and "{{current_version}}" (also
// percent-encoded) filled in; an endpoint that is not https is refused.
std::expected<std::string, std::string> feed_address(std::string_view endpoint, const FeedValues& values);

// What the feed offers for one target.
struct FeedOffer {
  std::string version;  // without a leading "v"
  std::string date;     // "pub_date", empty when absent
  std::string notes;    // "notes", empty when absent
  std::string url;
  std::string signature;  // the text of the package's .minisig file
  nlohmann::json raw;     // the whole document
};

// Reads the document (see framework/updater/README.md) and picks target's package.
std::expected<FeedOffer, std::string> read_feed(std::string_view body, std::string_view target);

}  // namespace launcher::fw::updater
