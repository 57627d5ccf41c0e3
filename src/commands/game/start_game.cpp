#include "commands/game/game_commands.h"

namespace launcher {
Status start_game(const std::shared_ptr<AppHandle>&, const std::string&) { return fail("start_game is not available in this build yet"); }
}  // namespace launcher
