// Reading the graphics engine out of the game client's config.otml bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/game/game_commands.h"

namespace launcher {
namespace {

// Each case expects what graphics_engine_from_text returns, and 0 covers both "no line reads" and
// "text refused". Any byte that is not valid UTF-8 gives 0, even after a good line. So does
// anything but white space after the value, as in "2 // opengl".
TEST(GraphicsEngineSetting, FirstLineThatReadsWins) {
  struct Case {
    const char* what;
    std::string text;
    std::int32_t expected;
  };
  // Only LF splits lines, as the lone-CR case shows, while a CR before LF is trimmed like a tab.
  // The value must fit std::int32_t: 2147483647 reads, but 2147483648 gives 0.
  const std::vector<Case> cases = {
      {"plain", "graphicsEngine:2", 2},
      {"a bad first match does not stop the scan", "a: 1\ngraphicsEngine:abc\n  graphicsEngine: 2\n", 2},
      {"the first good match ends it", "graphicsEngine:1\ngraphicsEngine:2\n", 1},
      {"plus sign", "graphicsEngine:+1", 1},
      {"minus sign", "graphicsEngine:-7", -7},
      {"lowest", "graphicsEngine:-2147483648", -2147483648},
      {"highest", "graphicsEngine:2147483647", 2147483647},
      {"one above the range", "graphicsEngine:2147483648", 0},
      {"a trailing comment", "graphicsEngine:2 // opengl", 0},
      {"a sign alone", "graphicsEngine:-", 0},
      {"two signs", "graphicsEngine:+-1", 0},
      {"nothing after the prefix", "graphicsEngine:", 0},
      {"capital G", "GraphicsEngine:2", 0},
      {"blank before the colon", "graphicsEngine :2", 0},
      {"CRLF lines and tabs", "x\r\n\tgraphicsEngine:\t3\t\r\n", 3},
      {"a lone CR is no line end", "x\rgraphicsEngine:4", 0},
      {"last line without LF", "x\ngraphicsEngine:5", 5},
      {"Unicode white space around", "\u3000\u00a0graphicsEngine:\u2003 6\u2029", 6},
      {"NEL and line separator", "\u0085graphicsEngine:7\u2028", 7},
      {"a byte-order mark is not white space", "\xEF\xBB\xBFgraphicsEngine:2", 0},
      {"BOM after the value", "graphicsEngine:2\xEF\xBB\xBF", 0},
      {"zero-width space is not white space", "\u200bgraphicsEngine:2", 0},
      {"not UTF-8 anywhere", "graphicsEngine:2\n\xff", 0},
      {"an overlong form", "graphicsEngine:2\n\xC0\xAF", 0},
      {"a surrogate", "graphicsEngine:2\n\xED\xA0\x80", 0},
      {"empty", "", 0},
      {"full-width digit", "graphicsEngine:\xEF\xBC\x92", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(graphics_engine_from_text(c.text), c.expected) << c.what;
}

// White space means the Unicode White_Space property, so NEL and the no-break and ideographic
// spaces count. The BOM and zero-width cases above rely on this.
TEST(GraphicsEngineSetting, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u2000', U'\u200a',
                     U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<std::uint32_t>(c);
  }
  // Zero-width space, U+180E, the byte-order mark, the word joiner and C0 controls outside tab to
  // CR are not white space.
  for (char32_t c : {U'\u0008', U'\u000e', U'\u001f', U'\u200b', U'\u180e', U'\ufeff', U'\u2060', U'a'}) {
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<std::uint32_t>(c);
  }
}

}  // namespace
}  // namespace launcher
