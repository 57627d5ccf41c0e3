/*
 * Parses semantic-version text into a Version and orders two Versions by precedence. parse_version
 * peels the text from the right: an optional leading "v", then everything after the first "+" as
 * build identifiers, then everything after the first "-" as pre-release identifiers, leaving
 * exactly three dot-separated numbers. The helpers check each dot-separated piece, and compare
 * reuses is_number to tell numeric pre-release identifiers from words.
 */
#include "framework/updater/version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace launcher::fw::updater {
namespace {

bool is_number(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty pieces, so "1..3" gives {"1", "", "3"} and "" gives {""}; the callers rely on that
// to refuse empty identifiers.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A numeric part without leading zeros that fits 64 bits.
bool read_number(std::string_view s, std::uint64_t& out) {
  // Refuses "01" but accepts "0"; from_chars fails with result_out_of_range for anything past
  // 18446744073709551615.
  if (!is_number(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
  const auto invalid = std::unexpected("Invalid version \"" + std::string(text) + "\"");
  std::string_view rest = text;
  if (rest.starts_with('v')) rest.remove_prefix(1);
  Version version;
  // The build part is cut first, so a "-" inside it, as in "1.2.3+a-b", is not taken for a
  // pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    for (auto part : split_dots(version.build)) {
      if (!is_identifier(part)) return invalid;
    }
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split_dots(rest.substr(dash + 1))) {
      // A dash is allowed inside identifiers, so "1.2.3-rc-1" gives the single identifier "rc-1";
      // a numeric identifier such as "01" is refused.
      if (!is_identifier(part) || (is_number(part) && part.size() > 1 && part[0] == '0')) return invalid;
      version.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto numbers = split_dots(rest);
  if (numbers.size() != 3 || !read_number(numbers[0], version.major) || !read_number(numbers[1], version.minor) ||
      !read_number(numbers[2], version.patch)) {
    return invalid;
  }
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release ranks above its own pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool x_number = is_number(x), y_number = is_number(y);
    if (x_number && y_number) {
      // Equal-length digit strings without leading zeros order as their values.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (x_number != y_number) {
      return x_number ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // Every shared identifier is equal, so the longer list ranks higher, e.g. "alpha" < "alpha.1";
  // the build part never enters.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace launcher::fw::updater
