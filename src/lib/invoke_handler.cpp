/*
 * Dispatches a command call from the page. Names missing from COMMAND_NAMES are refused by
 * returning false. get_config is answered at once on the calling thread, and each other listed
 * command runs as a task on rt::spawn. There run_task_command reads its arguments and answers
 * through a shared OnceReply: success resolves with JSON text, failure rejects with the error
 * text.
 */
#include "lib/invoke_handler.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "commands/config/launcher_config.h"
#include "commands/download/update_commands.h"
#include "commands/files/file_commands.h"
#include "commands/game/game_commands.h"
#include "lib/json_describe.h"
#include "lib/runtime.h"

namespace launcher {

namespace {

using nlohmann::json;

// For example, this gives "invalid args `key` for command `get_config`: " followed by the reason.
std::string argument_error(std::string_view command, std::string_view arg, std::string_view reason) {
  return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// The named argument, present in the arguments object.
Result<json> required_arg(const CommandCall& call, std::string_view arg) {
  // Arguments that are not an object, such as null or an array, count as missing every key.
  if (call.args.is_object()) {
    auto found = call.args.find(arg);
    if (found != call.args.end()) return *found;
  }
  return fail(argument_error(call.name, arg, "command " + call.name + " missing required key " + std::string(arg)));
}

Result<std::string> string_arg(const CommandCall& call, std::string_view arg) {
  auto value = required_arg(call, arg);
  if (!value) return fail(value.error());
  // The message names the JSON type that was received, as describe_json_value gives it.
  if (!value->is_string()) {
    return fail(argument_error(call.name, arg, "invalid type: " + describe_json_value(*value) + ", expected a string"));
  }
  return value->get<std::string>();
}

void answer(OnceReply& reply, const Status& status) {
  if (status) {
    // A successful Status resolves with the JSON text null.
    reply.resolve("null");
  } else {
    reply.reject(status.error());
  }
}

template <class T>
void answer(OnceReply& reply, const Result<T>& result) {
  if (result) {
    // The value converts through nlohmann::json and is sent as dumped text, so T needs a JSON
    // conversion.
    reply.resolve(json(*result).dump());
  } else {
    reply.reject(result.error());
  }
}

void answer_config(const CommandCall& call, OnceReply& reply) {
  auto key = string_arg(call, "key");
  if (!key) return reply.reject(key.error());
  auto value = get_config_value(*key);
  // An unset key is rejected with the build platform named in the message.
  if (!value) {
    return reply.reject("Config key '" + *key + "' not set for platform '" + std::string(BUILD_PLATFORM) + "'");
  }
  reply.resolve(value->dump());
}

// The body of one task command: reads its arguments from the call and answers.
void run_task_command(const CommandCall& call, OnceReply& reply) {
  const std::string& name = call.name;
  if (name == "start_download") return answer(reply, start_download(call.app));
  if (name == "repair_client") return answer(reply, repair_client(call.app));
  // This answer is a JSON boolean written directly, with no conversion step.
  if (name == "has_staged_update") return reply.resolve(has_staged_update() ? "true" : "false");
  if (name == "apply_update") return answer(reply, apply_update(call.app));
  if (name == "get_graphics_engine") return answer(reply, get_graphics_engine());
  if (name == "read_client_files") return answer(reply, read_client_files(call.app));
  if (name == "start_game") {
    auto client = string_arg(call, "clientName");
    if (!client) return reply.reject(client.error());
    return answer(reply, start_game(call.app, *client));
  }
  if (name == "clean_client") {
    auto manifest = required_arg(call, "manifest");
    if (!manifest) return reply.reject(manifest.error());
    return answer(reply, clean_client(call.app, *manifest));
  }
}

}  // namespace

bool invoke_handler(CommandCall call) {
  // The name must be listed before any reply object is made, so refused calls touch no reply.
  if (std::find(COMMAND_NAMES.begin(), COMMAND_NAMES.end(), call.name) == COMMAND_NAMES.end()) return false;
  // The reply is shared so that the spawned task keeps it alive after this function returns.
  auto reply = std::make_shared<OnceReply>(call.reply);
  // get_config runs without spawning and is answered before this function returns.
  if (call.name == "get_config") {
    answer_config(call, *reply);
    return true;
  }
  // The call is moved into the task, which outlives this frame.
  rt::spawn([call = std::move(call), reply] {
    try {
      run_task_command(call, *reply);
    } catch (const std::exception& e) {
      // A command that breaks still answers, so the page never waits forever.
      reply->reject("Command " + call.name + " failed: " + e.what());
    } catch (...) {
      reply->reject("Command " + call.name + " failed");
    }
  });
  // True means the command was accepted and will be answered; it says nothing about success.
  return true;
}

}  // namespace launcher
