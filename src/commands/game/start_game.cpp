/*
 * Launches a configured client executable from the client directory. It refuses while a staged
 * update is known to be pending, then resolves the client name through CLIENTS, checks that the
 * executable path exists, and hands it to the system process starter.
 */
#include <filesystem>
#include <string>
#include <system_error>

#include "base/utf8.h"
#include "commands/download/staged_update.h"
#include "commands/game/game_commands.h"
#include "config/launcher_config.h"
#include "config/locations.h"
#include "platform/system.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

constexpr const char* PENDING_UPDATE_TEXT =
    "PENDING_UPDATE:A new update has been downloaded. Please close any running game sessions to finish the update "
    "before playing.";

}  // namespace

Status start_game(const std::shared_ptr<AppHandle>&, const std::string& client_name) {
  // The check never waits on the slot's lock, so a launch during a busy slot goes ahead.
  if (staged_update_pending_now()) return fail(PENDING_UPDATE_TEXT);

  auto clients = get_config_value("CLIENTS");
  if (!clients) return fail("CLIENTS not configured for this platform");
  if (!clients->is_object()) return fail("CLIENTS config is not an object");
  auto found = clients->find(client_name);
  // Both a missing name and a non-string value give the same not-found message.
  if (found == clients->end() || !found->is_string()) return fail("Client '" + client_name + "' not found in config");

  auto client_dir = game_dir();
  if (!client_dir) return fail(client_dir.error());
  // The configured value is joined as a path relative to the client directory.
  const fs::path executable = *client_dir / found->get<std::string>();

  std::error_code ec;
  const auto status = fs::status(executable, ec);  // follows links; anything that exists passes
  if (ec || status.type() == fs::file_type::not_found) {
    // path_utf8 keeps the message UTF-8 on Windows too.
    return fail("Client executable not found: " + path_utf8(executable));
  }

  if (auto started = sys::start_process(executable, *client_dir); !started) {
    return fail("Failed to launch game: " + started.error());
  }
  return {};
}

}  // namespace launcher
