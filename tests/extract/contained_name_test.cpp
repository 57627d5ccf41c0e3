#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "downloader/extract/extract_zip.h"

namespace launcher {
namespace {

using paths::Syntax;

struct NameCase {
  std::string name;
  bool posix;
  bool windows;
};

class ContainedName : public testing::TestWithParam<NameCase> {};

TEST_P(ContainedName, FollowsEachPathSyntax) {
  const NameCase& c = GetParam();
  EXPECT_EQ(is_contained_name(c.name, Syntax::posix), c.posix) << "posix: " << c.name;
  EXPECT_EQ(is_contained_name(c.name, Syntax::windows), c.windows) << "windows: " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ContainedName,
    testing::Values(
        // Ordinary names, with "." and a ".." that undoes an earlier component.
        NameCase{"file.txt", true, true}, NameCase{"dir/sub/file.txt", true, true}, NameCase{"dir/", true, true},
        NameCase{"./a/./b", true, true}, NameCase{"a/../b", true, true}, NameCase{"a/b/../../c", true, true},
        NameCase{"a//b", true, true}, NameCase{"..a/b..", true, true}, NameCase{"...", true, true},
        // Climbing past the start, also when later components would descend again.
        NameCase{"..", false, false}, NameCase{"../x", false, false}, NameCase{"a/../../x", false, false},
        NameCase{"./../x", false, false}, NameCase{"a/../../a/b", false, false},
        // Roots.
        NameCase{"/etc/passwd", false, false}, NameCase{"/", false, false},
        // Backslash separates only on Windows.
        NameCase{"..\\x", true, false}, NameCase{"a\\..\\..\\x", true, false}, NameCase{"\\x", true, false},
        NameCase{"a\\..\\b", true, true},
        // Drive, network and device prefixes.
        NameCase{"C:/Windows/x", true, false}, NameCase{"c:x", true, false}, NameCase{"Z:", true, false},
        NameCase{"\\\\server\\share\\x", true, false}, NameCase{"//server/share/x", false, false},
        NameCase{"\\\\?\\C:\\x", true, false}, NameCase{"\\\\.\\PhysicalDrive0", true, false},
        // A drive or a stream in any component: on Windows a component with ":" names another drive's
        // folder ("C:x" is relative to that drive's current folder) or a stream of a file.
        NameCase{"1:/x", true, false}, NameCase{"a/C:/users/Public/evil.txt", true, false},
        NameCase{"x/C:victim.txt", true, false}, NameCase{"a\\c:\\x", true, false},
        NameCase{"file.txt:stream", true, false}, NameCase{"dir/file.txt::$DATA", true, false},
        NameCase{"dir:/x", true, false}, NameCase{"a/b/:", true, false},
        // NUL anywhere.
        NameCase{std::string("a\0b", 3), false, false}, NameCase{std::string("\0", 1), false, false}));

}  // namespace
}  // namespace launcher
