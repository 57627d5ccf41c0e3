/*
 * Finds the fixture archives and, when they are missing or older than the Python script that makes
 * them, runs that script to make them again; expected() parses the expected.json written beside
 * them. Both keep their result in a function-local static, so the check and any script run happen
 * once per test process, and the first call to expected() runs fixtures() first.
 */
#include "zip_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace launcher::zip_test {

const std::filesystem::path& fixtures() {
  static const std::filesystem::path dir = [] {
    // Made again when the script changed since, so a build folder never tests old fixtures.
    std::error_code no_script, no_fixtures;
    const auto script_time = std::filesystem::last_write_time(ZIP_FIXTURE_SCRIPT, no_script);
    const auto fixtures_time =
        std::filesystem::last_write_time(std::filesystem::path(ZIP_FIXTURE_DIR) / "expected.json", no_fixtures);
    // The fixtures are reused when expected.json exists and either the script's time cannot be
    // read or expected.json is not older than it; a missing expected.json always makes them again.
    if (!no_fixtures && (no_script || fixtures_time >= script_time)) return std::filesystem::path(ZIP_FIXTURE_DIR);
    const std::string command =
        std::string("\"") + PYTHON_EXECUTABLE + "\" \"" + ZIP_FIXTURE_SCRIPT + "\" \"" + ZIP_FIXTURE_DIR + "\"";
    // A throw here leaves the static uninitialized, so the next call to fixtures() tries the
    // script again.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed: " + command);
    return std::filesystem::path(ZIP_FIXTURE_DIR);
  }();
  return dir;
}

const nlohmann::json& expected() {
  static const nlohmann::json value = nlohmann::json::parse(read_file(fixtures() / "expected.json"));
  return value;
}

}  // namespace launcher::zip_test
