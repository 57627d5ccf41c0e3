#pragma once
// Semantic versions 2.0.0 (MAJOR.MINOR.PATCH, optional "-pre.release" and
// "+build.metadata"), read from text and ordered by semantic-version precedence.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::fw {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build_metadata;            // ignored by the ordering
};

// What a reader accepts beside the standard form, and what its refusal says.
struct VersionSyntax {
  bool leading_v = true;        // "v1.2.3" reads as 1.2.3, as update feeds write it
  bool names_overflow = false;  // a number past 64 bits adds ": number out of range" to the refusal
};

// Refuses with "Invalid version \"<text>\"".
std::expected<Version, std::string> parse_version(std::string_view text, VersionSyntax syntax = {});

// Precedence: the numbers, then a release above any of its pre-releases, then
// the pre-release identifiers one by one (numbers below words, numbers by value).
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace launcher::fw
