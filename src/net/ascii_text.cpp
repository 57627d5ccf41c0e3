/*
 * Byte-wise helpers for HTTP text. Case folding passes each byte to std::tolower as unsigned char,
 * so bytes above 0x7F never become negative arguments.
 */
#include "net/ascii_text.h"

#include <algorithm>
#include <cctype>

namespace launcher::net {

bool iequals_prefix(std::string_view text, std::string_view prefix) {
  // The size check comes first, so std::equal never reads past text. An empty prefix always
  // matches.
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Only the trailing side also drops CR and LF, so a header line that still carries its line end
  // trims clean.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace launcher::net
