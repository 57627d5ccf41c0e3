#include <string>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "downloader/inventory/file_inventory.h"

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(LossyUtf8, EachMaximalSubpartBecomesOneReplacement) {
  const TextCase cases[] = {
      {"plain/ascii.txt", "plain/ascii.txt"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // 2, 3, 4 bytes
      {"caf\xE9.txt", "caf" + R + ".txt"},                                                         // Latin-1 byte
      {"\xC3(", R + "("},                   // lead without continuation keeps the next byte
      {"\xC0\xAF", R + R},                  // overlong lead never starts a sequence
      {"\xE0\x80\x80", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF0\x9F\x98", R},                  // truncated at the end: one subpart
      {"\xF0\x9F\x98x", R + "x"},           // truncated before ASCII
      {"\x80\xBF", R + R},                  // lone continuation bytes
      {"\xFF\xFE", R + R},
      // The example of the Unicode standard for maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::utf8_lossy(c.input), c.expected) << c.input;
}

TEST(LossyUtf8, Utf16UnpairedSurrogatesBecomeReplacements) {
  struct Utf16Case {
    std::u16string input;
    std::string expected;
  };
  const Utf16Case cases[] = {
      {u"caf\u00e9", "caf\xC3\xA9"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string{u'a', char16_t(0xD83D), u'b'}, "a" + R + "b"},  // high alone
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, R + R},    // reversed pair
      {std::u16string{u'x', char16_t(0xD83D)}, "x" + R},              // high at the end
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::utf16_to_utf8_lossy(c.input), c.expected);
}

TEST(ClientRelativePath, StripsTheDirectoryAndUsesSlashes) {
#if defined(_WIN32)
  struct PathCase {
    std::wstring file;
    std::wstring dir;
    std::string expected;
  };
  const PathCase cases[] = {
      {L"C:\\Games\\brenv\\data\\maps\\a.otbm", L"C:\\Games\\brenv", "data/maps/a.otbm"},
      {L"C:\\Games\\brenv\\data/mixed\\a.otbm", L"C:\\Games\\brenv\\", "data/mixed/a.otbm"},
      {L"C:\\Games\\brenv\\caf\u00e9.txt", L"C:\\Games\\brenv", "caf\xC3\xA9.txt"},
      // A name that is not valid UTF-16 (an unpaired surrogate) keeps the rest of it.
      {std::wstring(L"C:\\Games\\brenv\\caf") + wchar_t(0xD800) + L"\\x", L"C:\\Games\\brenv", "caf" + R + "/x"},
      {L"C:\\Games\\brenv2\\x", L"C:\\Games\\brenv", "../brenv2/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::client_relative_path(c.file, c.dir), c.expected) << c.expected;
#else
  struct PathCase {
    const char* file;
    const char* dir;
    std::string expected;
  };
  const PathCase cases[] = {
      {"/srv/brenv/data/maps/a.otbm", "/srv/brenv", "data/maps/a.otbm"},
      {"/srv/brenv/data/a.otbm", "/srv/brenv/", "data/a.otbm"},
      {"/srv/brenv/top.dat", "/srv/brenv", "top.dat"},
      {"relative/dir/file", "relative/dir", "file"},
      // A backslash inside a POSIX name is turned into a separator too, as on Windows.
      {"/srv/brenv/odd\\name.txt", "/srv/brenv", "odd/name.txt"},
      {"/srv/brenv/caf\xE9/x", "/srv/brenv", "caf" + R + "/x"},
      // A sibling whose name starts with the directory's is not below it.
      {"/srv/brenv2/x", "/srv/brenv", "../brenv2/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::client_relative_path(c.file, c.dir), c.expected) << c.file;
#endif
}

}  // namespace
