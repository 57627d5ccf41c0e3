#pragma once
// The form of a path that the Windows file calls take at any length. Windows only.
#include <filesystem>
#include <string>

namespace launcher::sys {

// path as the system's own parsing makes it (absolute, "/" turned into "\",
// "." and ".." resolved, trailing dots and blanks of a name dropped) behind the
// "\\?\" prefix ("\\?\UNC\" for a share), which lifts the limit of MAX_PATH
// (260) characters. Calls given this form act on the same file as calls given
// path itself. A path already in "\\?\", "\??\" or device ("\\.\") form, and a
// device name such as NUL, come back unchanged; so does a path the system
// cannot parse, for the call to report. Every file call of the Windows build
// passes its path through here.
std::wstring long_path(const std::filesystem::path& path);

}  // namespace launcher::sys
