/*
 * Provides scratch folders and whole-file helpers for tests. TempDir creates a unique folder under
 * the system temporary directory and removes it with all its contents when destroyed. write_file
 * and read_file move a whole file's bytes in binary mode and throw std::runtime_error on failure.
 */
#include "test_files.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
#if defined(_WIN32)
  // create_directory fails on a name that another test already took: try the next one.
  static std::atomic<unsigned> counter{0};
  // The clock stamp separates processes and the counter separates folders within one; the loop
  // ends only once create_directory reports that it made a new folder.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    fs::path candidate =
        fs::temp_directory_path() / ("launcher-test-" + std::to_string(stamp) + "-" + std::to_string(++counter));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
#else
  std::string pattern = (fs::temp_directory_path() / "launcher-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder from " + pattern);
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Failures are ignored so that destruction never throws.
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, std::string_view contents) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_support
