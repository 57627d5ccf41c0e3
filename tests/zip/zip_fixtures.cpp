/*
 * Finds the folder of fixture archives, running the Python script once when expected.json is
 * absent. The folder path and the parsed expected.json are cached in function-local statics, so
 * later calls reuse them. read_file and write_file move whole files as raw bytes. TempDir makes a
 * randomly named folder under the system temp directory and removes it with everything inside when
 * destroyed.
 */
#include "zip_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace launcher::zip_test {

const std::filesystem::path& fixtures() {
  // A static local is initialised only once, even across threads; if the lambda throws, the next
  // call tries again.
  static const std::filesystem::path dir = [] {
    if (std::filesystem::exists(std::filesystem::path(ZIP_FIXTURE_DIR) / "expected.json"))
      return std::filesystem::path(ZIP_FIXTURE_DIR);
    // Each path is quoted so that spaces in it survive the shell.
    const std::string command =
        std::string("\"") + PYTHON_EXECUTABLE + "\" \"" + ZIP_FIXTURE_SCRIPT + "\" \"" + ZIP_FIXTURE_DIR + "\"";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed: " + command);
    return std::filesystem::path(ZIP_FIXTURE_DIR);
  }();
  return dir;
}

const nlohmann::json& expected() {
  // Calls fixtures() first, so the archives are generated before the JSON is read.
  static const nlohmann::json value = nlohmann::json::parse(read_file(fixtures() / "expected.json"));
  return value;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TempDir::TempDir() {
  std::random_device random;
  // Joins two random draws to make a name clash with an existing folder unlikely.
  path_ = std::filesystem::temp_directory_path() / ("zip-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace launcher::zip_test
