#pragma once
// Scratch folders and whole-file reads and writes for tests.
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// A fresh, uniquely named folder under the system's temporary folder, removed
// with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes the whole file, creating missing parent folders; throws when it cannot.
void write_file(const std::filesystem::path& path, std::string_view contents);

// The whole file; throws when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace test_support
