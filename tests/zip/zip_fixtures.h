#pragma once
// The archives made by make_fixtures.py (once per build tree) and helpers to look at extracted files.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace launcher::zip_test {

// The folder of fixture archives, built on first use.
const std::filesystem::path& fixtures();
// fixtures()/expected.json.
const nlohmann::json& expected();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// A fresh empty folder, removed with the object.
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

}  // namespace launcher::zip_test
