/*
 * Provides the same services on Windows: known folders from the shell, file replacement through a
 * fixed temporary name and a write-through move, locks held as exclusive delete-on-close handles,
 * and restart by starting a new process with this one's command line before exiting.
 * replace_executable always fails there.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "framework/platform/os.h"

namespace launcher::fw::os {
namespace {

std::string last_error_text() {
  // The code is read first, before any other call can overwrite the thread's last error.
  // FormatMessageA allocates the text, LocalFree releases it, and its trailing line break is
  // stripped.
  const DWORD code = GetLastError();
  char* buffer = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text = buffer ? buffer : "error " + std::to_string(code);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  if (FAILED(hr)) {
    // The path buffer is freed on failure too, as the shell call requires.
    CoTaskMemFree(raw);
    return fail("Unable to find the user's application-data folder");
  }
  std::filesystem::path path(raw);
  CoTaskMemFree(raw);
  return path;
}

}  // namespace

Result<std::filesystem::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }
Result<std::filesystem::path> local_app_data_dir() { return known_folder(FOLDERID_LocalAppData); }

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail("Failed to create " + path.parent_path().string() + ": " + ec.message());
  const auto temp = path.parent_path() / (L"." + path.filename().wstring() + L".tmp");
  // CREATE_ALWAYS overwrites a temporary left by an earlier failed write, and share mode 0 keeps
  // others out while it is written.
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail("Failed to write " + path.string() + ": " + last_error_text());
  DWORD written = 0;
  const bool ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
                  written == contents.size() && FlushFileBuffers(file);
  // Captured before CloseHandle, which may change the last error.
  std::string error = ok ? std::string() : last_error_text();
  CloseHandle(file);
  // The move returns only after it is flushed to disk. An error from the move is read below when
  // the write had none.
  if (ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  if (error.empty()) error = last_error_text();
  DeleteFileW(temp.c_str());
  return fail("Failed to write " + path.string() + ": " + error);
}

// A running executable cannot be replaced on Windows: updates there are installers.
Status replace_executable(const std::filesystem::path& executable, const std::filesystem::path&) {
  return fail("a running launcher cannot replace " + executable.string() + " on Windows");
}

// Holding the handle, opened without sharing, is the lock; the file goes with its last handle.
FileLock::~FileLock() {
  if (handle_ != NONE) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<FileLock> FileLock::create(const std::filesystem::path& path) {
  // CREATE_NEW fails when the file exists. With share mode 0 every other open fails while this
  // handle lives, and delete-on-close removes the file with its last handle, including when the
  // process ends.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail("Failed to create " + path.string() + ": " + last_error_text());
  return FileLock(reinterpret_cast<std::intptr_t>(file), path);
}

std::optional<FileLock> FileLock::take_abandoned(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  return FileLock(reinterpret_cast<std::intptr_t>(file), path);
}

Status restart_self() {
  wchar_t exe[MAX_PATH * 4];
  if (GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe))) == 0) {
    return fail("Failed to restart the launcher: " + last_error_text());
  }
  // Copied because CreateProcessW may write into its command-line buffer.
  std::wstring command_line = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return fail("Failed to restart the launcher: " + last_error_text());
  }
  // The new process is not waited on, so both handles are released at once before this process
  // exits.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ExitProcess(0);
}

}  // namespace launcher::fw::os
