#include "platform/path_syntax.h"

namespace launcher::paths {

Syntax syntax_of(std::string_view platform) { return platform == "windows" ? Syntax::windows : Syntax::posix; }

Syntax native_syntax() { return syntax_of(LAUNCHER_BUILD_PLATFORM); }

bool is_separator(char c, Syntax syntax) { return c == '/' || (syntax == Syntax::windows && c == '\\'); }

bool is_native_separator(std::filesystem::path::value_type c) {
  return c == '/' || (std::filesystem::path::preferred_separator == '\\' && c == '\\');
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the component starting at pos (up to the next separator or the end).
std::size_t component_end(std::string_view path, std::size_t pos, Syntax syntax) {
  while (pos < path.size() && !is_separator(path[pos], syntax)) ++pos;
  return pos;
}

std::size_t windows_root_length(std::string_view path) {
  constexpr Syntax w = Syntax::windows;
  auto sep = [&](std::size_t i) { return i < path.size() && is_separator(path[i], w); };
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    // "C:" alone is a drive prefix (drive-relative); "C:\" adds the root.
    return sep(2) ? 3 : 2;
  }
  if (sep(0) && sep(1)) {
    // "\\?\..." verbatim and "\\.\..." device prefixes: the prefix runs to the
    // end of the next component.
    if (path.size() >= 3 && (path[2] == '?' || path[2] == '.') && (path.size() == 3 || sep(3))) {
      std::size_t end = component_end(path, 4, w);
      return sep(end) ? end + 1 : end;
    }
    // "\\server\share\": network prefix.
    std::size_t server_end = component_end(path, 2, w);
    if (server_end >= path.size()) return path.size();
    std::size_t share_end = component_end(path, server_end + 1, w);
    return sep(share_end) ? share_end + 1 : share_end;
  }
  return sep(0) ? 1 : 0;
}

}  // namespace

std::size_t root_length(std::string_view path, Syntax syntax) {
  if (syntax == Syntax::windows) return windows_root_length(path);
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

std::optional<std::string> parent(std::string_view path, Syntax syntax) {
  const std::size_t root = root_length(path, syntax);
  std::size_t end = path.size();
  while (end > root && is_separator(path[end - 1], syntax)) --end;   // trailing separators
  if (end <= root) return std::nullopt;                              // a bare root or empty
  while (end > root && !is_separator(path[end - 1], syntax)) --end;  // the last component
  while (end > root && is_separator(path[end - 1], syntax)) --end;   // separators before it
  return std::string(path.substr(0, end));
}

std::string join(std::string_view base, std::string_view name, Syntax syntax) {
  std::string out(base);
  if (!out.empty() && !is_separator(out.back(), syntax) &&
      !(syntax == Syntax::windows && out.size() == 2 && out[1] == ':')) {
    out += syntax == Syntax::windows ? '\\' : '/';
  }
  out += name;
  return out;
}

bool holds_drive_or_stream(std::string_view component, Syntax syntax) {
  return syntax == Syntax::windows && component.find(':') != std::string_view::npos;
}

std::filesystem::path join_component(const std::filesystem::path& base, const std::filesystem::path& name) {
  using Char = std::filesystem::path::value_type;
  std::filesystem::path::string_type text = base.native();
  const auto separates = [](Char c) { return c == Char('/') || c == std::filesystem::path::preferred_separator; };
  // A bare drive ("C:") takes the name as "/" does: relative to its current folder.
  const bool bare_drive =
      std::filesystem::path::preferred_separator == Char('\\') && text.size() == 2 && text[1] == Char(':');
  if (!text.empty() && !separates(text.back()) && !bare_drive) text += std::filesystem::path::preferred_separator;
  text += name.native();
  return std::filesystem::path(std::move(text));
}

}  // namespace launcher::paths
