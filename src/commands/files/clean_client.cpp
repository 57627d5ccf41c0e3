#include "commands/files/file_commands.h"

namespace launcher {
Result<std::vector<std::string>> clean_client(const std::shared_ptr<AppHandle>&, const nlohmann::json&) { return fail("clean_client is not available in this build yet"); }
}  // namespace launcher
