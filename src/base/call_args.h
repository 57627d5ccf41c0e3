#pragma once
// Reading a call's named arguments, with texts that name the argument, the command and the reason. The core's
// commands and the framework's plugins read theirs with it, so both refuse a bad call in the same words.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace launcher {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_arg_text(std::string_view key, std::string_view command, std::string_view reason);

// The named argument; refused with "command {command} missing required key {key}" as the reason when it is
// absent or the arguments are no JSON object. A null argument is present.
Result<const nlohmann::json*> find_required_arg(const nlohmann::json& args, std::string_view key,
                                                std::string_view command);

// The named argument converted by the JSON library; its type error is the reason.
template <class T>
Result<T> required_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
  auto found = find_required_arg(args, key, command);
  if (!found) return fail(found.error());
  try {
    return (*found)->template get<T>();
  } catch (const nlohmann::json::exception& error) {
    return fail(invalid_arg_text(key, command, error.what()));
  }
}

// An absent or null argument gives none.
template <class T>
Result<std::optional<T>> optional_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
  if (!args.is_object()) return std::optional<T>{};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<T>{};
  auto value = required_arg<T>(args, key, command);
  if (!value) return fail(value.error());
  return std::optional<T>(std::move(*value));
}

// A string argument whose type error names the value found: "invalid type: integer `5`, expected a string".
// The core's commands read their strings so.
Result<std::string> required_string_arg(const nlohmann::json& args, std::string_view key, std::string_view command);

}  // namespace launcher
