#pragma once
// The form of a path that the Windows file calls take at any length. Windows only.
#include <filesystem>
#include <string>

namespace launcher::sys {

// path as the system's own parsing makes it (absolute, "/" turned into "\",
// "." and ".." resolved, trailing dots and blanks of a name dropped) behind the
// "\\?\" prefix ("\\?\UNC\" for a share), which lifts the limit of MAX_PATH
// (260) characters. Calls given this form act on the same file as calls given
// path itself. A path already in "\\?\", "\??\" or device ("\\.\") form comes
// back unchanged, and so does a path the system cannot parse, for the call to
// report; a device name such as NUL comes back in device form ("\\.\NUL").
// Every file call of the Windows platform layer passes its path through here.
std::wstring long_path(const std::filesystem::path& path);

}  // namespace launcher::sys
