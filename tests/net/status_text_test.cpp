/*
 * Checks that status_text turns a numeric HTTP status into the code followed by its standard
 * phrase, or by "<unknown status code>" when it knows no phrase for that code.
 */
#include <gtest/gtest.h>

#include "net/status_text.h"

namespace launcher {
namespace {

TEST(StatusText, StandardPhraseOrUnknown) {
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},
      {204, "204 No Content"},
      {301, "301 Moved Permanently"},
      {304, "304 Not Modified"},
      {308, "308 Permanent Redirect"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {413, "413 Content Too Large"},
      {429, "429 Too Many Requests"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"},
      {418, "418 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  // 299, 418 and 599 lie inside defined classes yet still get the unknown text, so the lookup is
  // by exact code, not by class.
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text);
}

}  // namespace
}  // namespace launcher
