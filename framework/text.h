/*
 * Formats by walking the pattern once per argument. Each overload copies text up to the first
 * "{}", appends that argument through to_text, and then recurses on the rest of the pattern with
 * the remaining arguments. The overload without arguments copies whatever is left, turning doubled
 * braces into single ones.
 */
#pragma once
// A small "{}" formatter: the toolchain's standard library has no std::format.
// "{}" takes the next argument; "{{" and "}}" stand for single braces.
#include <concepts>
#include <string>
#include <string_view>

namespace launcher::fw {
namespace detail {

inline std::string to_text(std::string_view s) { return std::string(s); }
inline std::string to_text(const char* s) { return std::string(s); }
inline std::string to_text(const std::string& s) { return s; }
template <std::integral T>
std::string to_text(T v) {
  return std::to_string(v);
}

inline void format_into(std::string& out, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // With no arguments left, "{}" is copied as it stands, and arguments beyond the last "{}" are
    // never written: format("{} and {}", 1) gives "1 and {}".
    if ((pattern[i] == '{' || pattern[i] == '}') && i + 1 < pattern.size() && pattern[i + 1] == pattern[i]) ++i;
    out += pattern[i];
  }
}

template <class First, class... Rest>
void format_into(std::string& out, std::string_view pattern, const First& first, const Rest&... rest) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == '{') {
        out += '{';
        ++i;
        continue;
      }
      if (pattern[i + 1] == '}') {
        out += to_text(first);
        format_into(out, pattern.substr(i + 2), rest...);
        return;
      }
    }
    // A lone "}" is copied unchanged, and "}}" yields a single brace.
    if (pattern[i] == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') ++i;
    out += pattern[i];
  }
}

}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(args));
  detail::format_into(out, pattern, args...);
  return out;
}

}  // namespace launcher::fw
