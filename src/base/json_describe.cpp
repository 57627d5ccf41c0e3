/*
 * Names JSON values for type-error texts. describe_json_value picks a wording for each JSON type.
 * Floats pass through float_text, which keeps them looking like floating point, and strings pass
 * through debug_quoted, which escapes them.
 */
#include "base/json_describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace launcher {

namespace {

std::string float_text(double value, ExponentForm exponent) {
  // NaN is the only value unequal to itself; for the other non-finite values the sign picks inf or
  // -inf.
  if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
  char buffer[64];
  // to_chars without a format gives the shortest text that reads back as the same double, which
  // always fits in 64 bytes.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // Integral values keep a decimal point so they read as floating point.
  if (text.find('.') != std::string::npos) return text;
  const std::size_t at = text.find('e');
  // 2.0 comes out as "2" and becomes "2.0".
  if (at == std::string::npos) return text + ".0";
  // 1e20 comes out as "1e+20"; with_fraction makes it "1.0e+20", while shortest leaves it as it
  // is.
  if (exponent == ExponentForm::with_fraction) text.insert(at, ".0");
  return text;
}

// The text between quotes, with the escapes a debug listing of a string shows.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The unsigned cast keeps bytes of UTF-8 sequences (0x80 and above) from reading as
        // negative, so they are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[16];
          std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value, ExponentForm exponent) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Signed and unsigned storage both read as integer, each converted at its own width so large
    // values do not wrap.
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>(), exponent) + "`";
    case nlohmann::json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
    // Binary values are named like arrays.
    case nlohmann::json::value_t::binary: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace launcher
