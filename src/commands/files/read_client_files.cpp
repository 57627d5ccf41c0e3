#include "commands/files/file_commands.h"

namespace launcher {
Result<nlohmann::json> read_client_files(const std::shared_ptr<AppHandle>&) { return fail("read_client_files is not available in this build yet"); }
}  // namespace launcher
