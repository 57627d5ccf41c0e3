// A headless stand-in for the window: drives the very same invoke_handler from
// JSON lines on standard input and prints answers and events as JSON lines.
//
//   launcher_harness [--config FILE]
//   in:  {"id":1,"cmd":"get_config","args":{"key":"CLIENTS"}}
//   out: {"id":1,"ok":<value>} | {"id":1,"err":"<text>"} | {"event":"<name>","payload":<json>}
//
// It exits once its input has ended and every started call has been answered.
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "config/launcher_config.h"
#include "dispatch/invoke_handler.h"

namespace {

using nlohmann::json;

// JSON text of a string that may hold bytes that are not UTF-8 (they become U+FFFD).
std::string json_text(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class Pending {
 public:
  void started() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void finished() {
    std::lock_guard lock(mutex_);
    --count_;
    done_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int count_ = 0;
};

class HarnessApp : public launcher::AppHandle {
 public:
  explicit HarnessApp(Output& out) : out_(out) {}
  void emit(std::string_view event, std::string payload_json) override {
    out_.line("{\"event\":" + json_text(std::string(event)) + ",\"payload\":" + payload_json + "}");
  }

 private:
  Output& out_;
};

class HarnessReply : public launcher::CallReply {
 public:
  HarnessReply(Output& out, Pending& pending, json id) : out_(out), pending_(pending), id_(std::move(id)) {
    pending_.started();
  }
  void resolve(std::string value_json) override { finish("{\"id\":" + id_.dump() + ",\"ok\":" + value_json + "}"); }
  void reject(std::string text) override { finish("{\"id\":" + id_.dump() + ",\"err\":" + json_text(text) + "}"); }

 private:
  void finish(const std::string& text) {
    out_.line(text);
    pending_.finished();
  }
  Output& out_;
  Pending& pending_;
  json id_;
};

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_text(launcher::embedded_launcher_config());
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      config_text = read_file(argv[++i]);
    } else {
      std::cerr << "usage: launcher_harness [--config FILE]\n";
      return 2;
    }
  }
  launcher::init_config(config_text);

  Output out;
  Pending pending;
  auto app = std::make_shared<HarnessApp>(out);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    json request = json::parse(line, nullptr, false);
    // The parser takes ill-formed UTF-8 inside strings; such a line is no request.
    if (!request.is_discarded()) {
      try {
        (void)request.dump();
      } catch (const json::exception&) {
        request = json::value_t::discarded;
      }
    }
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      out.line("{\"id\":null,\"err\":" + json_text("invalid request line: " + line) + "}");
      continue;
    }
    json id = request.value("id", json());
    auto reply = std::make_shared<HarnessReply>(out, pending, id);
    launcher::CommandCall call{request["cmd"].get<std::string>(), request.value("args", json::object()), reply, app};
    const std::string name = call.name;
    if (!launcher::invoke_handler(std::move(call))) reply->reject("Command " + name + " not found");
  }
  pending.wait_all();
  // Worker threads may still be winding down; leave without running static destructors under them.
  std::fflush(stdout);
  std::_Exit(0);
}
