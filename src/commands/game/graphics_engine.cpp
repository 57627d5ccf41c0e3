#include "commands/game/game_commands.h"

namespace launcher {
Result<std::int32_t> get_graphics_engine() { return fail("get_graphics_engine is not available in this build yet"); }
}  // namespace launcher
