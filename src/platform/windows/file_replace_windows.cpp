/*
 * Writes a file through a hidden temporary beside it, which is flushed and then moved over the
 * target with write-through. Any failure deletes the temporary and reports the first error met.
 * Replacing a running executable always fails here.
 */
#include <windows.h>

#include <span>
#include <string>

#include "platform/file_replace.h"
#include "platform/os_error.h"
#include "platform/windows/write_all.h"

namespace launcher::sys {

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail("Failed to create " + path.parent_path().string() + ": " + ec.message());
  // For a target settings.json the temporary is .settings.json.tmp in the same folder, so the move
  // stays on one volume.
  const auto temp = path.parent_path() / (L"." + path.filename().wstring() + L".tmp");
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return fail("Failed to write " + path.string() + ": " + os_error_text(last_os_error()));
  auto written = windows::write_all(file, std::as_bytes(std::span(contents)));
  std::string error = written ? std::string() : written.error();
  const bool ok = written.has_value() && FlushFileBuffers(file);
  if (written.has_value() && !ok) error = os_error_text(last_os_error());
  CloseHandle(file);
  if (ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  // The write's or flush's text is kept when set; else the failed move's error is read here,
  // before DeleteFileW can change it.
  if (error.empty()) error = os_error_text(last_os_error());
  DeleteFileW(temp.c_str());
  return fail("Failed to write " + path.string() + ": " + error);
}

// A running executable cannot be replaced on Windows: updates there are installers.
Status replace_executable(const std::filesystem::path& executable, const std::filesystem::path&) {
  return fail("a running launcher cannot replace " + executable.string() + " on Windows");
}

}  // namespace launcher::sys
