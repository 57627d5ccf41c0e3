#include "app_context/identity.h"

#include <charconv>
#include <stdexcept>

#include "app_context/build_settings.h"

namespace launcher::ctx {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones without leading zeros when `numeric_strict`.
bool valid_identifiers(std::string_view s, bool numeric_strict) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
    }
    if (numeric_strict && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view text) {
  if (!all_digits(part) || (part.size() > 1 && part[0] == '0')) {
    return fail("Invalid version \"" + std::string(text) + "\"");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc{} || end != part.data() + part.size()) {
    return fail("Invalid version \"" + std::string(text) + "\": number out of range");
  }
  return value;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build_metadata = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build_metadata, false)) return fail("Invalid version \"" + std::string(text) + "\"");
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return fail("Invalid version \"" + std::string(text) + "\"");
    core = core.substr(0, dash);
  }
  auto first = core.find('.');
  auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) {
    return fail("Invalid version \"" + std::string(text) + "\"");
  }
  auto major = parse_number(core.substr(0, first), text);
  if (!major) return fail(major.error());
  auto minor = parse_number(core.substr(first + 1, second - first - 1), text);
  if (!minor) return fail(minor.error());
  auto patch = parse_number(core.substr(second + 1), text);
  if (!patch) return fail(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

AppIdentity app_identity() {
  constexpr std::string_view product_name = "Brenvik Launcher";
  auto parsed = parse_semver(build::version);
  if (!parsed) throw std::logic_error(parsed.error());
  return AppIdentity{
      .product_name = std::string(product_name),
      .version = std::string(build::version),
      .version_parsed = std::move(*parsed),
      .identifier = "com.brenvik.launcher",
      .package_name = std::string(product_name),
      .authors = "Brenvik",
      .description = std::string(product_name),
      .internal_name = "launcher",
  };
}

}  // namespace launcher::ctx
