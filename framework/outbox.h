#pragma once
// Everything the native side sends to the page passes through here: call
// answers, event and channel messages. Messages from any thread are queued in
// the order they were sent and handed to the page in batches on the main loop.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace launcher::fw {

class Outbox {
 public:
  using Poster = std::function<void(std::function<void()>)>;  // runs a job on the main loop
  using Evaluator = std::function<void(std::string script)>;  // main thread only

  Outbox(Poster post, Evaluator evaluate) : post_(std::move(post)), evaluate_(std::move(evaluate)) {}

  // value_json must be one JSON text; an invalid one is turned into a rejection.
  void resolve(std::uint64_t call_id, std::string_view value_json);
  void reject(std::uint64_t call_id, std::string_view text);
  // Calls the page function registered under callback_id with message_json.
  void callback(std::uint64_t callback_id, std::string_view message_json);

  // Sends what is queued (main thread).
  void flush();

 private:
  void append(std::string item);

  Poster post_;
  Evaluator evaluate_;
  std::mutex mutex_;
  std::string queued_;
  bool flush_scheduled_ = false;
};

// The script that hands a batch of messages (a JSON-like list of items) to the page's bridge.
std::string delivery_script(std::string_view items);

}  // namespace launcher::fw
