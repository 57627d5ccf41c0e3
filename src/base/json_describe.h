#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace launcher {

// How a floating point value in exponent form is written: "1e+20", the shortest
// text, or "1.0e+20", with a fraction in its mantissa.
enum class ExponentForm { shortest, with_fraction };

// How a JSON value is named in type errors: null, boolean `true`, integer `-1`,
// floating point `1.5` (an integral value as `2.0`), string "abc" (a quote, a
// backslash, a line feed, a carriage return and a tab escaped with a backslash,
// other control characters as \u{1f}, every other byte as it is), sequence
// (binary too), map.
std::string describe_json_value(const nlohmann::json& value, ExponentForm exponent = ExponentForm::shortest);

}  // namespace launcher
