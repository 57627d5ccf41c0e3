#pragma once
// How the self-updater reaches the network: one streamed GET. The program
// hands the framework an implementation on its shared HTTP client.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace launcher::fw::updater {

struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // none without a Content-Length
};

using Step = std::expected<void, std::string>;

class Transport {
 public:
  virtual ~Transport() = default;
  // Runs the GET on the calling thread: on_head once with the final head
  // (after redirects, whatever the status), then on_chunk with the body in
  // order. Only https is used, also for every redirect, and the whole request
  // ends at the deadline. A callback failure stops the transfer and comes back
  // unchanged; any other failure is a text naming the address.
  virtual Step get(const std::string& url, std::chrono::milliseconds deadline,
                   const std::function<Step(const ResponseHead&)>& on_head,
                   const std::function<Step(std::span<const char>)>& on_chunk) = 0;
};

}  // namespace launcher::fw::updater
