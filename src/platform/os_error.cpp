/*
 * Puts the raw number after the text, e.g. " (os error 2)" for code 2.
 */
#include "platform/os_error.h"

namespace launcher::sys {

std::string os_error_text_numbered(int code) {
  return os_error_text(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace launcher::sys
