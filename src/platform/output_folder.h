#pragma once
// Writing files into a folder tree without ever writing through a link: each
// file is written whole under a temporary name of its own and then renamed
// over its final name, so a link, a hard link or a FIFO standing at that name
// is replaced and never opened. One implementation per system family lives
// beside this header.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "platform/file_access.h"
#include "platform/os_error.h"

namespace launcher::sys {

// The text of a link where a folder must be entered (OsErrorCode::link_not_followed).
inline constexpr const char* LINK_NOT_FOLLOWED = "is a link; nothing is written through a link";

// What stands at a name inside a folder; links are not followed.
struct NameInfo {
  enum Kind { none, file, folder, link, other } kind = none;
  unsigned permissions = 0;  // the permission bits of a file (0 on Windows)
};

class PendingFile;

// A folder opened for writing files into. Below the root, every folder is
// entered without following a link.
class OutputFolder {
 public:
  // root, created with its missing parents; root itself may be a link (the
  // client folder may live on another disk).
  static Result<OutputFolder> open_root(const std::filesystem::path& root);

  // The folder `name` (one component) in this one, created when missing.
  // A link there, also one to a folder, fails with link_not_followed; anything
  // else that is not a folder fails with the system's text. `created` tells
  // whether this call made it.
  OsResult<OutputFolder> open_child(const std::filesystem::path& name, bool* created = nullptr) const;

  Result<NameInfo> inspect(const std::filesystem::path& name) const;

  // A new, empty file under a unique temporary name in this folder, created
  // with `mode` (the process's umask applies; ignored on Windows).
  Result<PendingFile> create_pending(unsigned mode = 0666) const;

  // Removes the empty folder `name` in this folder.
  Status remove_empty_folder(const std::filesystem::path& name) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  OutputFolder(std::shared_ptr<const FileHandle> handle, std::filesystem::path path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  std::shared_ptr<const FileHandle> handle_;  // the open folder (none on Windows)
  std::filesystem::path path_;
};

// A file being written under its temporary name. Renamed over its final name
// by commit; removed when it goes without one. It keeps its folder open, so it
// may outlive the OutputFolder that made it.
class PendingFile {
 public:
  PendingFile(PendingFile&&) noexcept;
  PendingFile& operator=(PendingFile&&) noexcept;
  ~PendingFile();

  Status write(std::span<const std::byte> bytes);
  // Sets the permission bits exactly (no umask); nothing on Windows.
  Status set_permissions(unsigned permissions);
  // Closes the file; late write failures (a full disk) show here.
  Status close();
  // Bytes written so far.
  std::uint64_t size() const { return size_; }
  // The temporary file's full path, for reading it back before commit.
  std::filesystem::path path() const { return folder_path_ / temporary_name_; }

  // Closes the file if still open and renames it over `name` in its folder.
  Status commit(const std::filesystem::path& name);

 private:
  friend class OutputFolder;
  PendingFile(std::shared_ptr<const FileHandle> folder, std::filesystem::path folder_path,
              std::filesystem::path temporary_name, FileHandle file);
  void discard() noexcept;

  std::shared_ptr<const FileHandle> folder_;
  std::filesystem::path folder_path_;
  std::filesystem::path temporary_name_;
  FileHandle file_;
  std::uint64_t size_ = 0;
  bool done_ = false;
};

// A temporary name no other pending file of this process uses: short, so that
// it fits beside any name a folder can hold.
std::string unique_pending_name();

}  // namespace launcher::sys
