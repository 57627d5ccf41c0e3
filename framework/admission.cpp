/*
 * Decides whether a named command may run for a caller: plugin-prefixed names, or all names when
 * the grant gates its own commands, are checked against deny then allow lists, and an allow entry
 * counts only when it matches both the page's origin and a window or webview label by glob.
 */
#include "framework/admission.h"

#include <fmt/format.h>

#include "framework/glob.h"

namespace launcher::fw {
namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// A local entry matches only a local page; a remote entry never does, and otherwise needs one of
// its URL patterns to match.
bool origin_matches(const GrantedCommand& entry, std::string_view page_url) {
  const bool local = is_local_page(page_url);
  if (std::holds_alternative<LocalOrigin>(entry.origin)) return local;
  if (local) return false;
  for (const auto& pattern : std::get<RemoteOrigin>(entry.origin).url_patterns) {
    if (glob_match(pattern, page_url)) return true;
  }
  return false;
}

// Either label list may match; an entry with both lists empty matches nothing.
bool place_matches(const GrantedCommand& entry, const CallOrigin& origin) {
  for (const auto& pattern : entry.webview_patterns) {
    if (glob_match(pattern, origin.webview_label)) return true;
  }
  for (const auto& pattern : entry.window_patterns) {
    if (glob_match(pattern, origin.window_label)) return true;
  }
  return false;
}

Admission refuse(std::string_view name) {
  return Admission{.admitted = false, .entries = {}, .refusal = fmt::format("Command {} not allowed by ACL", name)};
}

}  // namespace

std::optional<PluginCommandName> parse_plugin_name(std::string_view name) {
  if (!name.starts_with(PLUGIN_PREFIX)) return std::nullopt;
  name.remove_prefix(PLUGIN_PREFIX.size());
  const auto bar = name.find('|');
  // Splits at the first bar: "plugin:store|get" gives store and get; "plugin:store" gives an empty
  // command.
  if (bar == std::string_view::npos) return PluginCommandName{std::string(name), {}};
  return PluginCommandName{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

bool is_local_page(std::string_view page_url) {
  return page_url == LOCAL_ORIGIN || page_url.starts_with(LOCAL_PAGE_PREFIX);
}

Admission admit(const CapabilityGrant& grant, std::string_view name, const CallOrigin& origin) {
  const bool gated = name.starts_with(PLUGIN_PREFIX) || grant.own_commands_gated;
  if (!gated) return Admission{.admitted = true, .entries = {}, .refusal = {}};

  // A non-empty deny list refuses before any allow entry is looked at.
  if (auto denied = grant.denied.find(name); denied != grant.denied.end() && !denied->second.empty()) {
    return refuse(name);
  }
  Admission result{.admitted = true, .entries = {}, .refusal = {}};
  if (auto allowed = grant.allowed.find(name); allowed != grant.allowed.end()) {
    for (const auto& entry : allowed->second) {
      // Holds pointers into grant, so the grant must outlive the Admission.
      if (origin_matches(entry, origin.page_url) && place_matches(entry, origin)) result.entries.push_back(&entry);
    }
  }
  // CHANNEL_DATA_COMMAND is admitted even with no matching entry.
  if (result.entries.empty() && name != CHANNEL_DATA_COMMAND) return refuse(name);
  return result;
}

}  // namespace launcher::fw
