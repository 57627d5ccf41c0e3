#pragma once
// The system's own text for an error number, one form for every platform
// file, and the failure of the few calls whose callers branch on its kind.
#include <expected>
#include <string>

namespace launcher::sys {

// The error number of the last failed call of this thread: errno on POSIX,
// GetLastError() on Windows.
int last_os_error() noexcept;

// The system's text for an error number (errno on POSIX, a GetLastError()
// code on Windows), in UTF-8, without a line break or a closing full stop.
std::string os_error_text(int code);

// The same text followed by " (os error N)".
std::string os_error_text_numbered(int code);

// What a caller may tell apart in a failure; the rest is the text.
enum class OsErrorCode {
  other,
  link_not_followed,  // a link stands where a folder must be entered
};

struct OsError {
  OsErrorCode code = OsErrorCode::other;
  std::string text;
};

template <class T>
using OsResult = std::expected<T, OsError>;

inline std::unexpected<OsError> os_fail(std::string text, OsErrorCode code = OsErrorCode::other) {
  return std::unexpected<OsError>(OsError{code, std::move(text)});
}

}  // namespace launcher::sys
