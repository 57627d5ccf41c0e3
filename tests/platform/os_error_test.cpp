// The system's error texts: the one form every platform file gives.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/os_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace launcher::sys {
namespace {

// The texts the core's callers and tests know: those of the standard library's category for the system's numbers.
TEST(OsErrorText, IsTheSystemsTextWithoutLineBreakOrFullStop) {
#ifdef _WIN32
  const std::vector<int> codes{ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DIRECTORY,
                               ERROR_SHARING_VIOLATION};
  for (const int code : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(os_error_text(code), std::system_category().message(code));
  }
  EXPECT_EQ(os_error_text(999999), "Unknown error code");
#else
  const std::vector<int> codes{ENOENT, ENOTDIR, EISDIR, EACCES, ELOOP, ENOSPC};
  for (const int code : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(os_error_text(code), std::generic_category().message(code));
  }
#endif
  for (const int code : codes) {
    const auto text = os_error_text(code);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '.');
  }
}

TEST(OsErrorText, NumberedFormNamesTheNumber) {
#ifdef _WIN32
  const int code = ERROR_ACCESS_DENIED;
#else
  const int code = EACCES;
#endif
  EXPECT_EQ(os_error_text_numbered(code), os_error_text(code) + " (os error " + std::to_string(code) + ")");
}

TEST(OsErrorText, LastErrorIsTheThreadsErrorNumber) {
#ifdef _WIN32
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(last_os_error(), ERROR_ACCESS_DENIED);
#else
  errno = ENOENT;
  EXPECT_EQ(last_os_error(), ENOENT);
#endif
}

}  // namespace
}  // namespace launcher::sys
