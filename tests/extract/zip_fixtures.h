#pragma once
// The archives made by make_fixtures.py (once per build tree) and helpers to look at extracted files.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "test_files.h"

namespace launcher::zip_test {

// The folder of fixture archives, built on first use.
const std::filesystem::path& fixtures();
// fixtures()/expected.json.
const nlohmann::json& expected();

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

}  // namespace launcher::zip_test
