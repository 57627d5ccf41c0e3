/*
 * Parses semantic-version text into a Version under a VersionSyntax and orders two Versions by
 * precedence. parse_version strips an optional "v" when the syntax allows it, takes the build
 * metadata after the first "+", then the pre-release identifiers after the first "-", and finally
 * reads the three numbers. read_number's three-way answer lets an overflow be reported apart from
 * a malformed number. compare uses is_number to split numeric identifiers from words.
 */
#include "framework/version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace launcher::fw {
namespace {

bool is_number(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty pieces ("a..b" gives three, "" gives one), so an empty identifier reaches
// is_identifier and is refused.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Tells a part that is not a number (empty, non-digit, leading zero) from a number too big for 64
// bits, which parse_version may name in its refusal.
enum class NumberRead { ok, malformed, out_of_range };

// A numeric part without leading zeros that fits 64 bits.
NumberRead read_number(std::string_view s, std::uint64_t& out) {
  if (!is_number(s) || (s.size() > 1 && s[0] == '0')) return NumberRead::malformed;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size() ? NumberRead::ok : NumberRead::out_of_range;
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text, VersionSyntax syntax) {
  const auto invalid = std::unexpected("Invalid version \"" + std::string(text) + "\"");
  std::string_view rest = text;
  if (syntax.leading_v && rest.starts_with('v')) rest.remove_prefix(1);
  Version version;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    // Cut before the pre-release, so a "-" inside the build metadata stays there.
    version.build_metadata = std::string(rest.substr(plus + 1));
    for (auto part : split_dots(version.build_metadata)) {
      if (!is_identifier(part)) return invalid;
    }
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split_dots(rest.substr(dash + 1))) {
      // A numeric identifier with a leading zero, such as "01", is refused; "0" and "0a" pass.
      if (!is_identifier(part) || (is_number(part) && part.size() > 1 && part[0] == '0')) return invalid;
      version.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  // Major and minor end at the first two dots; the patch is the rest, so a fourth part makes it no number.
  const auto first = rest.find('.');
  const auto second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos) return invalid;
  const std::string_view numbers[] = {rest.substr(0, first), rest.substr(first + 1, second - first - 1),
                                      rest.substr(second + 1)};
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    switch (read_number(numbers[i], *fields[i])) {
      case NumberRead::ok: break;
      case NumberRead::malformed: return invalid;
      case NumberRead::out_of_range:
        // E.g. a major of "18446744073709551616" makes from_chars fail with result_out_of_range,
        // so the refusal reads "Invalid version \"...\": number out of range" when names_overflow
        // is set.
        if (syntax.names_overflow) return std::unexpected(invalid.error() + ": number out of range");
        return invalid;
    }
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
      // A numeric identifier ranks below a word, so "1.2.3-1" < "1.2.3-alpha".
      return x_number ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // Equal so far: the longer list ranks higher, e.g. "alpha" < "alpha.1"; build metadata never
  // enters.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace launcher::fw
