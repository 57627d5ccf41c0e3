#pragma once
// Reading a call's named arguments, with texts that name the argument, the
// command and the reason.
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace launcher::fw {

template <class T>
Result<T> required_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end()) {
    return fail(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, command,
                            command, key));
  }
  try {
    return it->template get<T>();
  } catch (const nlohmann::json::exception& error) {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command, error.what()));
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

}  // namespace launcher::fw
