#pragma once
// The address test of the URL opener: which addresses the page may hand to
// the system's handler.
#include <optional>
#include <string>
#include <string_view>

#include "framework/capability_grant.h"

namespace launcher::fw {

// Each scope value is an object {"url": <glob>} with an optional "app": a
// program name the entry admits, or true for any program. Deny entries are
// tried first (the command's own scope, then the plugin's), then allow
// entries in the same order. Returns the refusal text, or none when admitted.
std::optional<std::string> open_url_refusal(const Scope* command_scope, const Scope* plugin_scope, std::string_view url,
                                            std::optional<std::string_view> with);

}  // namespace launcher::fw
