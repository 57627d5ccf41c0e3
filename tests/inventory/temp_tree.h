#pragma once
// A scratch folder for one test, removed with everything in it afterwards,
// also when the test locked some of its folders.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "test_files.h"

namespace inventory_test {

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() : root_(scratch_.path()) {}
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    unlock(root_);  // the scratch folder then goes with everything in it
  }

  const fs::path& root() const { return root_; }
  fs::path operator/(std::string_view relative) const { return root_ / relative; }

  fs::path write(std::string_view relative, std::string_view contents) const {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
  }

  fs::path make_dir(std::string_view relative) const {
    fs::path path = root_ / relative;
    fs::create_directories(path);
    return path;
  }

 private:
  // Gives the owner access to every folder again (on Windows: clears read-only marks) so that the tree can
  // be removed.
  static void unlock(const fs::path& dir) {
    std::error_code ec;
#if defined(_WIN32)
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ec);
    }
#else
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
    ::chmod(dir.c_str(), 0700);
    for (const auto& entry : fs::directory_iterator(dir, ec)) unlock(entry.path());
#endif
  }

  test_support::TempDir scratch_;
  fs::path root_;
};

inline bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace inventory_test
