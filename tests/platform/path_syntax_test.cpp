/*
 * Checks the path rules that the platform code applies to text. It covers the length of a path's
 * root under POSIX or Windows syntax, finding a parent and joining a name, joining a component
 * onto a std::filesystem path without losing the base, the separators of this build, and turning
 * UTF-8 text into a native path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/path_syntax.h"

namespace launcher::paths {
namespace {

// One row of the root table: the text, the syntax it is read with, and the expected length of its
// root prefix.
struct RootCase {
  const char* path;
  Syntax syntax;
  std::size_t root;
};

TEST(PathSyntax, RootPrefixes) {
  const RootCase cases[] = {
      {"/usr/bin", Syntax::posix, 1},       {"usr/bin", Syntax::posix, 0},
      {"\\usr", Syntax::posix, 0},          {"C:\\Games", Syntax::posix, 0},
      {"C:\\Games", Syntax::windows, 3},    {"C:Games", Syntax::windows, 2},
      {"c:/Games", Syntax::windows, 3},     {"\\Games", Syntax::windows, 1},
      {"/Games", Syntax::windows, 1},       {"\\\\server\\share\\x", Syntax::windows, 15},
      {"\\\\?\\C:\\x", Syntax::windows, 7}, {"\\\\.\\COM1", Syntax::windows, 8},
      {"Games\\x", Syntax::windows, 0},     {"1:\\x", Syntax::windows, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(root_length(c.path, c.syntax), c.root) << c.path;
}

TEST(PathSyntax, ParentAndJoin) {
  EXPECT_EQ(parent("C:\\Games\\Launcher\\launcher.exe", Syntax::windows), "C:\\Games\\Launcher");
  // The parent of a file directly under a root keeps the root's separator ("C:\\"), while a bare
  // root has no parent at all.
  EXPECT_EQ(parent("C:\\launcher.exe", Syntax::windows), "C:\\");
  EXPECT_EQ(parent("C:\\", Syntax::windows), std::nullopt);
  EXPECT_EQ(parent("/opt/launcher/bin", Syntax::posix), "/opt/launcher");
  EXPECT_EQ(parent("/bin", Syntax::posix), "/");
  EXPECT_EQ(parent("/", Syntax::posix), std::nullopt);
  // A single relative name has an empty parent, not a missing one.
  EXPECT_EQ(parent("launcher", Syntax::posix), "");
  EXPECT_EQ(join("C:\\Games", "brenv", Syntax::windows), "C:\\Games\\brenv");
  // Joining onto a root that already ends in a separator adds no second one.
  EXPECT_EQ(join("C:\\", "brenv", Syntax::windows), "C:\\brenv");
  EXPECT_EQ(join("/opt", "brenv", Syntax::posix), "/opt/brenv");
  EXPECT_EQ(join("", "brenv", Syntax::posix), "brenv");
}

// std::filesystem's "/" gives "D:x" alone for "C:\\a" / "D:x" on Windows; the join keeps the base.
TEST(PathSyntax, JoinComponentNeverReplacesTheBase) {
  namespace fs = std::filesystem;
  // Each name must come after the base with exactly one separator, and nothing of the name may be
  // dropped: that is base size + 1 + name size.
  const fs::path base = fs::path("base") / "folder";
  for (const char* name : {"D:x", "C:x", "Z:", "plain.txt", "name:stream"}) {
    const fs::path joined = join_component(base, name);
    EXPECT_EQ(joined.native().substr(0, base.native().size()), base.native()) << name;
    EXPECT_EQ(joined.native().size(), base.native().size() + 1 + fs::path(name).native().size()) << name;
  }
  // A base that already ends in a separator still gives a single separator before the name.
  EXPECT_EQ(join_component(fs::path("base") / "", "x"), fs::path("base") / "x");
}

TEST(PathSyntax, NativeSeparatorsAreThoseOfThisBuild) {
  using Char = std::filesystem::path::value_type;
  // '/' is a separator on every build, while '\\' is one only when the build's own syntax is
  // Windows.
  EXPECT_TRUE(is_native_separator(Char('/')));
  EXPECT_EQ(is_native_separator(Char('\\')), native_syntax() == Syntax::windows);
  for (Char c : {Char('a'), Char(':'), Char('.'), Char(0)}) EXPECT_FALSE(is_native_separator(c)) << int(c);
}

// A name from a manifest or an archive is UTF-8 whatever the system's code page.
TEST(PathSyntax, Utf8TextBecomesTheSameNameInNativeText) {
  // The escapes are the UTF-8 bytes of the three characters named in the comment.
  const std::string name = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.zip";  // é, the euro sign, an emoji
  const std::filesystem::path path = utf8_path(name);
#if defined(_WIN32)
  EXPECT_EQ(path.native(), L"caf\u00E9 \u20AC \U0001F600.zip");
#else
  EXPECT_EQ(path.native(), name);
#endif
  const std::u8string back = path.u8string();
  EXPECT_EQ(std::string(back.begin(), back.end()), name);
  // Only the three bytes the view covers, "a/b", are used, although the text after them is not
  // terminated at that point.
  EXPECT_EQ(utf8_path(std::string_view("a/bc").substr(0, 3)), std::filesystem::path("a/b"));  // the view's bytes only
  EXPECT_TRUE(utf8_path("").empty());
}

}  // namespace
}  // namespace launcher::paths
