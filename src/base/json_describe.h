#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace launcher {

// How a JSON value is named in type errors: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace launcher
