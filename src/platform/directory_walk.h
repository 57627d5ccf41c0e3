#pragma once
// A recursive directory walk that reports each entry's type without following
// links. One implementation per system family lives beside this header.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace launcher::sys {

enum class EntryType {
  file,       // a regular file
  directory,  // a directory that is not a link
  link,       // a symbolic link; on Windows every reparse point (symbolic link, junction, any other tag)
  other,      // FIFO, socket, device
};

struct WalkEntry {
  std::filesystem::path path;  // the root joined with the names below it
  EntryType type = EntryType::file;
};

// A directory that could not be read, or an entry that vanished before its
// type was known. The walk goes on after it.
struct WalkError {
  std::filesystem::path path;
  std::string message;
};

using WalkItem = std::expected<WalkEntry, WalkError>;

// Walks everything below root, depth first: each directory's entries in the
// order the file system delivers them, a subdirectory's contents right after
// the subdirectory itself. The root is not reported; it is opened following
// links (a client folder may be a link to another disk), nothing below it is.
// A root that is not a directory gives one error item. Each directory is read
// completely when it is entered, so at most one directory handle is open and
// deleting reported files while walking is safe.
class DirectoryWalk {
 public:
  explicit DirectoryWalk(std::filesystem::path root);
  DirectoryWalk(DirectoryWalk&&) noexcept;
  DirectoryWalk& operator=(DirectoryWalk&&) noexcept;
  ~DirectoryWalk();

  // The next item; none once the walk has ended.
  std::optional<WalkItem> next();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace launcher::sys
