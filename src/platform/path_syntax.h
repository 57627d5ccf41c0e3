#pragma once
// Path rules of a platform, on path texts, so that the Windows rules run and are
// tested on every build.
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

// Length of the root prefix ("/" on POSIX; drive, UNC, device prefixes or a
// leading separator on Windows); 0 when the path is relative.
std::size_t root_length(std::string_view path, Syntax syntax);

// The parent folder; none when the path is a bare root or empty. A relative
// single component has the empty parent.
std::optional<std::string> parent(std::string_view path, Syntax syntax);

// Joins a relative component with the platform's preferred separator.
std::string join(std::string_view base, std::string_view name, Syntax syntax);

}  // namespace launcher::paths
