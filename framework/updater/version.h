#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build parts)
// as the update feed offers them, ordered by semantic-version precedence.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::fw::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // ignored by the ordering
};

// Reads "1.2.3", "1.2.3-beta.1" or "1.2.3+build"; a leading "v" is accepted.
std::expected<Version, std::string> parse_version(std::string_view text);

// Precedence: the numbers, then a release above any of its pre-releases, then
// the pre-release identifiers one by one (numbers below words, numbers by value).
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace launcher::fw::updater
