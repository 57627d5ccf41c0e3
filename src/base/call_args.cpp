/*
 * Builds the argument-error texts and looks up required arguments, so a refusal always reads
 * "invalid args `key` for command `command`: reason".
 */
#include "base/call_args.h"

#include <fmt/format.h>

#include "base/json_describe.h"

namespace launcher {

std::string invalid_arg_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<const nlohmann::json*> find_required_arg(const nlohmann::json& args, std::string_view key,
                                                std::string_view command) {
  if (args.is_object()) {
    // find returns end for an absent key, but a present null value still yields a pointer.
    if (auto found = args.find(key); found != args.end()) return &*found;
  }
  // For key "path" on command "open" the text reads: invalid args `path` for command `open`:
  // command open missing required key path.
  return fail(invalid_arg_text(key, command, fmt::format("command {} missing required key {}", command, key)));
}

Result<std::string> required_string_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
  auto found = find_required_arg(args, key, command);
  if (!found) return fail(found.error());
  // The pointer refers into args, so this reference is valid only while args lives.
  const nlohmann::json& value = **found;
  if (!value.is_string()) {
    return fail(invalid_arg_text(key, command, "invalid type: " + describe_json_value(value) + ", expected a string"));
  }
  return value.get<std::string>();
}

}  // namespace launcher
