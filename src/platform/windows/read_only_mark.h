#pragma once
// The read-only mark of a file, which Windows lets neither a deletion nor a
// rename over the file pass. Windows only.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace launcher::sys::detail {

// Runs change() (a deletion of, or a rename over, the file at `wide`, a path
// in long form) with the file's read-only mark cleared for it; the mark comes
// back when change() fails. A file without the mark, a folder or no file at
// all: change() runs as it is. Returns change()'s error, 0 on success.
template <class Change>
DWORD without_read_only_mark(const std::wstring& wide, Change change) {
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  const bool marked = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                      ::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (change()) return ERROR_SUCCESS;
  const DWORD err = ::GetLastError();
  if (marked) ::SetFileAttributesW(wide.c_str(), attributes);
  return err;
}

}  // namespace launcher::sys::detail
