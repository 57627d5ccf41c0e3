/*
 * Checks utf8_lossy and is_valid_utf8 on the same inputs, where each bad sequence gives one or
 * more fffd sequences and makes the input invalid. It then checks utf16_to_wtf8, which turns a
 * valid pair into its four bytes and keeps an unpaired unit as three bytes of its own, so the
 * result is reported invalid rather than silently repaired.
 */
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace launcher {
namespace {

TEST(Utf8, LossyConversionAndValidity) {
  struct Case {
    std::string in, out;
    bool valid;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain", true},
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
      {"a\xFF"
       "b",
       "a" + fffd + "b", false},
      {"\xE2\x82"
       "A",
       fffd + "A", false},                          // truncated three-byte form: one replacement
      {"\xC0\xAF", fffd + fffd, false},             // overlong: each byte
      {"\xED\xA0\x80", fffd + fffd + fffd, false},  // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, false},
      {"end\xF0\x9F\x98", "end" + fffd, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
  }
}

TEST(Utf8, Utf16KeepsUnpairedSurrogatesRecognisable) {
  EXPECT_EQ(utf16_to_wtf8(u"caf\u00e9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // The unpaired unit is built with char16_t because a u"" literal cannot hold a lone surrogate.
  const std::string lone = utf16_to_wtf8(std::u16string{u'C', u':', char16_t(0xD800), u'x'});
  EXPECT_EQ(lone, "C:\xED\xA0\x80x");
  EXPECT_FALSE(is_valid_utf8(lone));
  EXPECT_TRUE(is_valid_utf8(utf16_to_wtf8(u"ok")));
}

}  // namespace
}  // namespace launcher
