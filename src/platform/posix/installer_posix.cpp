#include "platform/installer.h"

namespace launcher::sys {

// Linux and macOS updates replace the executable itself; nothing is installed by a program.
Status start_installer(const std::filesystem::path& installer) {
  return fail("launcher installers run only on Windows, not " + installer.filename().string());
}

}  // namespace launcher::sys
