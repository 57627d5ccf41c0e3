#include "commands/download/update_commands.h"

namespace launcher {
Status apply_update(const std::shared_ptr<AppHandle>&) { return fail("apply_update is not available in this build yet"); }
bool has_staged_update() { return false; }
}  // namespace launcher
