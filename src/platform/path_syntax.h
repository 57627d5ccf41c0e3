#pragma once
// Path rules of a platform, on path texts, so that the Windows rules run and are
// tested on every build.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::paths {

enum class Syntax { posix, windows };

// "windows" gives the Windows syntax; every other platform name the POSIX one.
Syntax syntax_of(std::string_view platform);

// The syntax of the platform this program was built for.
Syntax native_syntax();

bool is_separator(char c, Syntax syntax);

// A separator in the native text of this build's paths: "/", and "\" on Windows.
bool is_native_separator(std::filesystem::path::value_type c);

// A UTF-8 text as a path: on Windows through UTF-16, never the ANSI code page
// that a narrow string means there.
std::filesystem::path utf8_path(std::string_view text);

// Length of the root prefix ("/" on POSIX; drive, UNC, device prefixes or a
// leading separator on Windows); 0 when the path is relative.
std::size_t root_length(std::string_view path, Syntax syntax);

// The parent folder; none when the path is a bare root or empty. A relative
// single component has the empty parent.
std::optional<std::string> parent(std::string_view path, Syntax syntax);

// Joins a relative component with the platform's preferred separator.
std::string join(std::string_view base, std::string_view name, Syntax syntax);

// Whether one component of a relative name (no separators in it) holds a
// drive or a stream: on Windows any ":" ("C:x" is relative to the current
// folder of drive C:, "name:stream" is a stream of the file name).
bool holds_drive_or_stream(std::string_view component, Syntax syntax);

// base with one more component: the texts put together with a separator,
// so that whatever name holds (a drive, a root) it can never replace base,
// as std::filesystem's "/" does on Windows for a name with another drive.
std::filesystem::path join_component(const std::filesystem::path& base, const std::filesystem::path& name);

}  // namespace launcher::paths
