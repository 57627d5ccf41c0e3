/*
 * Tests an address, optionally paired with a named program, against the deny and allow lists of up
 * to two scopes to decide whether the page may hand it to the system's handler; an address that
 * matches nothing is refused.
 */
#include "framework/opener_scope.h"

#include "framework/glob.h"

namespace launcher::fw {
namespace {

// An entry matches only when it is an object whose "url" glob matches. An absent, null or false
// "app" then matches only calls that name no program, true matches any call, and a string matches
// only that exact program.
bool entry_matches(const nlohmann::json& entry, std::string_view url, std::optional<std::string_view> with) {
  if (!entry.is_object()) return false;
  const auto pattern = entry.find("url");
  if (pattern == entry.end() || !pattern->is_string()) return false;
  if (!glob_match(pattern->get_ref<const std::string&>(), url)) return false;
  const auto app = entry.find("app");
  if (app == entry.end() || app->is_null() || (app->is_boolean() && !app->get<bool>())) return !with.has_value();
  if (app->is_boolean()) return true;
  if (app->is_string()) return with.has_value() && *with == app->get_ref<const std::string&>();
  return false;
}

bool any_matches(const std::vector<nlohmann::json>& entries, std::string_view url,
                 std::optional<std::string_view> with) {
  for (const auto& entry : entries) {
    if (entry_matches(entry, url, with)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> open_url_refusal(const Scope* command_scope, const Scope* plugin_scope, std::string_view url,
                                            std::optional<std::string_view> with) {
  bool denied = false;
  bool allowed = false;
  for (const Scope* scope : {command_scope, plugin_scope}) {
    if (scope != nullptr && any_matches(scope->deny, url, with)) denied = true;
  }
  // A match in either deny list refuses the address even when an allow entry also matches it.
  if (!denied) {
    for (const Scope* scope : {command_scope, plugin_scope}) {
      if (!allowed && scope != nullptr && any_matches(scope->allow, url, with)) allowed = true;
    }
  }
  if (allowed) return std::nullopt;
  std::string text = "Not allowed to open url ";
  text += url;
  if (with) {
    text += " with ";
    text += *with;
  }
  return text;
}

}  // namespace launcher::fw
