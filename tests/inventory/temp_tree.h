#pragma once
// A scratch folder for one test, removed with everything in it afterwards,
// also when the test locked some of its folders.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace inventory_test {

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() {
#if defined(_WIN32)
    // A fresh folder: create_directory fails on a name that another test took.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
      fs::path candidate = fs::temp_directory_path() /
                           ("inventory-test-" + std::to_string(stamp) + "-" + std::to_string(++counter));
      if (fs::create_directory(candidate)) {
        root_ = candidate;
        return;
      }
    }
#else
    std::string pattern = (fs::temp_directory_path() / "inventory-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
#endif
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    unlock(root_);
    std::error_code ec;
    fs::remove_all(root_, ec);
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

  fs::path root_;
};

inline bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace inventory_test
