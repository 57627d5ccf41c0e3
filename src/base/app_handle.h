#pragma once
// What the core needs of the running application: events to the page and
// one answer per page call. The window and the headless harness each provide one.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace launcher {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends a one-way event to every listener. payload_json is a complete JSON
  // text and is passed on unchanged, so the caller controls member order.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

class CallReply {
 public:
  virtual ~CallReply() = default;
  // Resolves the page's call with a JSON text.
  virtual void resolve(std::string value_json) = 0;
  // Rejects the page's call; the page reads the text as the error.
  virtual void reject(std::string text) = 0;
};

// Guards a reply so that a call is answered at most once, whatever the code paths do.
class OnceReply {
 public:
  explicit OnceReply(std::shared_ptr<CallReply> inner) : inner_(std::move(inner)) {}
  void resolve(std::string value_json) {
    if (!answered_.exchange(true)) inner_->resolve(std::move(value_json));
  }
  void reject(std::string text) {
    if (!answered_.exchange(true)) inner_->reject(std::move(text));
  }
  bool answered() const { return answered_.load(); }

 private:
  std::shared_ptr<CallReply> inner_;
  std::atomic<bool> answered_{false};
};

}  // namespace launcher
