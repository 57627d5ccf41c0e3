/*
 * Dispatches the page's commands by name. A constexpr table pairs each name with where it runs,
 * either on the caller's thread or as a spawned task, and with a body that reads its arguments and
 * answers. invoke_handler finds the entry, wraps the reply in a shared OnceReply, and then runs
 * the body at once or spawns it. A task that throws, or cannot be spawned, still rejects. A
 * static_assert keeps the table's names equal to COMMAND_NAMES in the header.
 */
#include "dispatch/invoke_handler.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/call_args.h"
#include "base/runtime.h"
#include "commands/download/staged_update.h"
#include "commands/download/update_commands.h"
#include "commands/files/file_commands.h"
#include "commands/game/game_commands.h"
#include "config/launcher_config.h"

namespace launcher {

namespace {

using nlohmann::json;

// A successful Status answers with the JSON text null.
void answer(OnceReply& reply, const Status& status) {
  if (status) {
    reply.resolve("null");
  } else {
    reply.reject(status.error());
  }
}

template <class T>
void answer(OnceReply& reply, const Result<T>& result) {
  if (result) {
    // The value is converted with nlohmann::json and serialized, so T needs a JSON conversion.
    reply.resolve(json(*result).dump());
  } else {
    reply.reject(result.error());
  }
}

void answer_config(const CommandCall& call, OnceReply& reply) {
  auto key = required_string_arg(call.args, "key", call.name);
  if (!key) return reply.reject(key.error());
  auto value = get_config_value(*key);
  // Both a missing key and a per-platform object without this build's entry arrive here as
  // nullopt.
  if (!value) {
    return reply.reject("Config key '" + *key + "' not set for platform '" + std::string(BUILD_PLATFORM) + "'");
  }
  reply.resolve(value->dump());
}

void answer_start_game(const CommandCall& call, OnceReply& reply) {
  auto client = required_string_arg(call.args, "clientName", call.name);
  if (!client) return reply.reject(client.error());
  answer(reply, start_game(call.app, *client));
}

void answer_clean_client(const CommandCall& call, OnceReply& reply) {
  auto manifest = find_required_arg(call.args, "manifest", call.name);
  if (!manifest) return reply.reject(manifest.error());
  answer(reply, clean_client(call.app, **manifest));
}

// before_returning bodies run inside invoke_handler on the caller's thread. as_task bodies run in
// a task started by rt::spawn.
enum class Runs { before_returning, as_task };

// One command: its name, where it runs, and the body that reads its arguments from the call and answers.
struct Command {
  std::string_view name;
  Runs runs;
  void (*body)(const CommandCall& call, OnceReply& reply);
};

constexpr std::array COMMANDS = {
    Command{"get_config", Runs::before_returning, answer_config},
    Command{"start_download", Runs::as_task,
            [](const CommandCall& call, OnceReply& reply) { answer(reply, start_download(call.app)); }},
    Command{"repair_client", Runs::as_task,
            [](const CommandCall& call, OnceReply& reply) { answer(reply, repair_client(call.app)); }},
    Command{"has_staged_update", Runs::as_task,
            [](const CommandCall&, OnceReply& reply) { reply.resolve(has_staged_update() ? "true" : "false"); }},
    Command{"apply_update", Runs::as_task,
            [](const CommandCall& call, OnceReply& reply) { answer(reply, apply_update(call.app)); }},
    Command{"start_game", Runs::as_task, answer_start_game},
    Command{"get_graphics_engine", Runs::as_task,
            [](const CommandCall&, OnceReply& reply) { answer(reply, get_graphics_engine()); }},
    Command{"read_client_files", Runs::as_task,
            [](const CommandCall& call, OnceReply& reply) { answer(reply, read_client_files(call.app)); }},
    Command{"clean_client", Runs::as_task, answer_clean_client},
};

// Being constexpr lets the static_assert below compare the names at compile time.
constexpr auto names_of(const decltype(COMMANDS)& table) {
  std::array<std::string_view, std::tuple_size_v<decltype(COMMANDS)>> names{};
  std::transform(table.begin(), table.end(), names.begin(), [](const Command& command) { return command.name; });
  return names;
}

// A name listed without a body, or a body that the list does not name, stops the build.
static_assert(names_of(COMMANDS) == COMMAND_NAMES, "COMMAND_NAMES must list the command table's names in order");

}  // namespace

bool invoke_handler(CommandCall call) {
  const auto command = std::find_if(COMMANDS.begin(), COMMANDS.end(),
                                    [&](const Command& candidate) { return candidate.name == call.name; });
  if (command == COMMANDS.end()) return false;
  // Shared ownership lets both the spawned task and the spawn-failure catch below reach the same
  // reply after call has been moved.
  auto reply = std::make_shared<OnceReply>(call.reply);
  if (command->runs == Runs::before_returning) {
    // A before_returning body runs outside any try, so an exception from it leaves invoke_handler.
    command->body(call, *reply);
    return true;
  }
  // The name is copied before call is moved into the task, so the outer catch can still name the
  // command.
  const std::string name = call.name;
  try {
    // The body is captured as a plain function pointer from the static table, so the task holds no
    // reference into invoke_handler's frame.
    rt::spawn([call = std::move(call), reply, body = command->body] {
      try {
        body(call, *reply);
      } catch (const std::exception& e) {
        // A command that breaks still answers, so the page never waits forever.
        reply->reject("Command " + call.name + " failed: " + e.what());
      } catch (...) {
        reply->reject("Command " + call.name + " failed");
      }
    });
  } catch (const std::exception& e) {
    // No thread for the task (a process limit, no memory): the call still answers.
    reply->reject("Command " + name + " failed: " + e.what());
  }
  return true;
}

}  // namespace launcher
