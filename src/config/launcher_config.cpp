/*
 * Holds the process-wide launcher configuration. init_config parses a JSON text once and publishes
 * it through an atomic pointer. get_config_value then reads top-level keys from it, and passes
 * each through resolve_for_platform so that a per-platform object collapses to this build's entry.
 * init_config must run before any get_config_value or get_cdn_url call, because a read before it
 * is fatal.
 */
#include "config/launcher_config.h"
#include "base/unicode_lower.h"

#include <atomic>

#include "base/fatal.h"

namespace launcher {

namespace embedded {
extern const unsigned char launcher_config_json[];
extern const std::size_t launcher_config_json_size;
}  // namespace embedded

// The value comes from LAUNCHER_BUILD_PLATFORM at build time and is the platform that every config
// lookup resolves against.
const std::string_view BUILD_PLATFORM = LAUNCHER_BUILD_PLATFORM;

namespace {

// Set once at start-up, then only read; never released.
std::atomic<const nlohmann::json*> loaded_config{nullptr};

}  // namespace

std::string_view embedded_launcher_config() {
  return {reinterpret_cast<const char*>(embedded::launcher_config_json), embedded::launcher_config_json_size};
}

void init_config(std::string_view text) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    fatal(std::string("Invalid launcher-config.json: ") + e.what());
  }
  // The published copy is never freed, so reads through the pointer stay valid for the life of the
  // process.
  auto* value = new nlohmann::json(std::move(parsed));
  const nlohmann::json* expected = nullptr;
  // Only the first caller can swap nullptr for its value. Any later or concurrent call finds the
  // slot taken, frees its own copy and stops the process.
  if (!loaded_config.compare_exchange_strong(expected, value, std::memory_order_acq_rel)) {
    delete value;
    fatal("Config already initialized");
  }
}

std::optional<nlohmann::json> resolve_for_platform(const nlohmann::json& member, std::string_view platform) {
  if (member.is_object()) {
    // Any one platform key marks the object as per-platform. For example,
    // {"windows":"a","linux":"b"} on "macos" has no "macos" member, so the result is nullopt.
    // Objects without platform keys, and non-objects, come back unchanged.
    for (std::string_view key : PLATFORM_KEYS) {
      if (member.contains(key)) {
        auto found = member.find(platform);
        if (found == member.end()) return std::nullopt;
        return *found;
      }
    }
  }
  return member;
}

std::optional<nlohmann::json> get_config_value(std::string_view key) {
  const nlohmann::json* config = loaded_config.load(std::memory_order_acquire);
  if (config == nullptr) fatal("Config not initialized");
  // A top-level array or scalar yields no value for any key rather than failing.
  if (!config->is_object()) return std::nullopt;
  auto member = config->find(key);
  if (member == config->end()) return std::nullopt;
  return resolve_for_platform(*member, BUILD_PLATFORM);
}

Result<std::string> get_cdn_url() {
  auto value = get_config_value("S3_CDN_URL");
  if (!value || !value->is_string()) return fail("S3_CDN_URL not configured for this platform");
  return value->get<std::string>();
}

std::vector<std::string> string_values(const nlohmann::json& object) {
  std::vector<std::string> values;
  if (!object.is_object()) return values;
  for (const auto& [key, value] : object.items()) {
    // Members that are not strings are skipped without error.
    if (value.is_string()) values.push_back(unicode_lower(value.get_ref<const std::string&>()));
  }
  return values;
}

}  // namespace launcher
