#pragma once
// The one address the launcher's own page lives at: the asset scheme on the
// host "localhost". Everything that tests or builds a local address reads it here.
#include <string_view>

namespace launcher::fw {

inline constexpr std::string_view ASSET_SCHEME = "brenvik";
inline constexpr std::string_view LOCAL_ORIGIN = "brenvik://localhost";
inline constexpr std::string_view LOCAL_PAGE_PREFIX = "brenvik://localhost/";

// The page a window opens when its configuration names none.
inline constexpr std::string_view DEFAULT_PAGE = "index.html";

}  // namespace launcher::fw
