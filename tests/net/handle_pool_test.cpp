#include <gtest/gtest.h>

#include <string>

#include "net/handle_pool.h"

namespace launcher::net {
namespace {

TEST(PoolKey, OneKeyPerSchemeHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://cdn.example.com/client/manifest.json", "http://cdn.example.com:80"},
      {"https://cdn.example.com/a?hash=1", "https://cdn.example.com:443"},
      {"HTTPS://CDN.Example.COM/A", "https://cdn.example.com:443"},
      {"http://cdn.example.com:8080/x", "http://cdn.example.com:8080"},
      {"http://cdn.example.com:80/x", "http://cdn.example.com:80"},
      {"http://user:secret@cdn.example.com/x", "http://cdn.example.com:80"},
      {"http://127.0.0.1:5000/manifest.json", "http://127.0.0.1:5000"},
      {"http://[::1]:5000/x", "http://[::1]:5000"},
      {"https://[2001:DB8::1]/x", "https://[2001:db8::1]:443"},
      // What libcurl cannot parse has no key: its handle never returns to the pool.
      {"", ""},
      {"not a url", ""},
      {"http://", ""},
  };
  for (const auto& [url, key] : cases) EXPECT_EQ(pool_key(url), key) << url;
}

// The tag a test set on a handle, so that a pooled handle is told from a new one (whose address may be a freed
// one's).
const char* tag_of(const EasyHandle& handle) {
  char* tag = nullptr;
  curl_easy_getinfo(handle.get(), CURLINFO_PRIVATE, &tag);
  return tag;
}

EasyHandle tagged(EasyHandle handle, const char* tag) {
  curl_easy_setopt(handle.get(), CURLOPT_PRIVATE, tag);
  return handle;
}

TEST(IdleHandlePool, GivesBackTheHandlesOfTheSameKeyUpToTheLimit) {
  IdleHandlePool pool(2);
  const std::string a = "http://a:80";

  pool.give_back(tagged(pool.take(a), "first"), a);
  EXPECT_EQ(tag_of(pool.take("http://b:80")), nullptr) << "another key's handle";
  EasyHandle again = pool.take(a);
  ASSERT_TRUE(again);
  EXPECT_STREQ(tag_of(again), "first");

  // Three go back, two stay: the third is dropped with its connection, and the last one back is taken first.
  pool.give_back(std::move(again), a);
  pool.give_back(tagged(pool.take("http://c:80"), "second"), a);
  pool.give_back(tagged(pool.take("http://c:80"), "third"), a);
  EasyHandle x = pool.take(a);
  EasyHandle y = pool.take(a);
  EasyHandle z = pool.take(a);
  EXPECT_STREQ(tag_of(x), "second");
  EXPECT_STREQ(tag_of(y), "first");
  EXPECT_EQ(tag_of(z), nullptr);

  // A handle without a key is never kept, and the empty key takes none.
  pool.give_back(tagged(std::move(z), "keyless"), "");
  EXPECT_EQ(tag_of(pool.take("")), nullptr);

  pool.give_back(std::move(x), a);
  pool.clear();
  EXPECT_EQ(tag_of(pool.take(a)), nullptr) << "cleared";
}

}  // namespace
}  // namespace launcher::net
