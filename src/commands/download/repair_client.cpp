#include "commands/download/update_commands.h"

namespace launcher {
Status repair_client(const std::shared_ptr<AppHandle>&) { return fail("repair_client is not available in this build yet"); }
}  // namespace launcher
