#pragma once
#include <string>

namespace launcher {

// The status as "404 Not Found", or "599 <unknown status code>".
std::string status_text(long status);

}  // namespace launcher
