#pragma once
// The core's one HTTP client: a shared connection pool over libcurl.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"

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

  // Streams a GET. on_head runs once with the final response head (after
  // redirects); on_chunk receives the body bytes in order. A callback that
  // fails stops the transfer, and its text comes back as a callback failure.
  // A transport failure before the head is a request failure, after it a
  // stream failure; both carry libcurl's description.
  struct Failure {
    enum Kind { request, stream, callback } kind;
    std::string text;
  };
  std::expected<void, Failure> get(const std::string& url, const std::vector<HttpHeader>& headers,
                                   const std::function<Status(const HttpResponseHead&)>& on_head,
                                   const std::function<Status(std::span<const char>)>& on_chunk) const;

 private:
  std::shared_ptr<Impl> impl_;
};

// The shared client, built on first use; concurrent first calls build it once.
// A failed build is retried at the next call and yields "Failed to create HTTP client".
Result<HttpClient> http_client();

// The status as "404 Not Found", or "599 <unknown status code>".
std::string status_text(long status);

}  // namespace launcher
