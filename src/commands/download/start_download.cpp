#include "commands/download/update_commands.h"

namespace launcher {
Status start_download(const std::shared_ptr<AppHandle>&) { return fail("start_download is not available in this build yet"); }
}  // namespace launcher
