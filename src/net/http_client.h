#pragma once
// The core's one HTTP client: a shared connection pool over libcurl.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/status_text.h"

namespace launcher {

inline constexpr long MAX_IDLE_PER_HOST = 10;

struct HttpHeader {
  std::string name;
  std::string value;
};

// What the response head told, delivered before the first body chunk.
struct HttpResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

class HttpClient {
 public:
  struct Impl;
  explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  // Streams a GET on the calling thread and returns when it ends. on_head runs
  // exactly once with the final response head (after redirects, whatever the
  // status, also for an empty body), never when the request fails before one;
  // `content_length` is the declared Content-Length, none for a chunked or
  // close-delimited body. on_chunk then receives the body bytes in order, in
  // non-empty pieces. A callback that fails stops the transfer (the connection
  // is dropped), and its text comes back unchanged as a callback failure. A
  // transport failure before the head is a request failure, after it a stream
  // failure (cut short, shorter than declared, stalled, past the deadline);
  // their text is the URL, ": " and libcurl's description. An exception thrown
  // by a callback never unwinds through libcurl: it ends the transfer as such a
  // failure, with the exception's text. A deadline above zero bounds the whole
  // request, head and body; without one only the stall rule applies.
  // With Schemes::https_only neither the address nor any redirect may leave https.
  struct Failure {
    enum Kind { request, stream, callback } kind;
    std::string text;
  };
  enum class Schemes { http_and_https, https_only };
  std::expected<void, Failure> get(const std::string& url, const std::vector<HttpHeader>& headers,
                                   const std::function<Status(const HttpResponseHead&)>& on_head,
                                   const std::function<Status(std::span<const char>)>& on_chunk,
                                   std::chrono::milliseconds deadline = std::chrono::milliseconds(0),
                                   Schemes schemes = Schemes::http_and_https) const;

  // Handles of one client share one pool.
  bool operator==(const HttpClient& other) const { return impl_ == other.impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

// The shared client, built on first use; concurrent first calls build it once.
// A failed build is retried at the next call and yields "Failed to create HTTP client".
Result<HttpClient> http_client();

// Hooks for tests; the product never calls them.
namespace http_testing {
// Time-outs of every request started afterwards (defaults: connect 30 s, no byte for 60 s).
void set_timeouts(std::chrono::seconds connect, std::chrono::seconds stall);
// Makes the next `count` builds of the shared client fail.
void fail_next_builds(int count);
// Builds attempted so far (failed ones included).
int build_attempts();
}  // namespace http_testing

}  // namespace launcher
