/*
 * Gives the last errno value and its strerror text.
 */
#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace launcher::sys {

int last_os_error() noexcept { return errno; }

std::string os_error_text(int code) { return std::strerror(code); }

}  // namespace launcher::sys
