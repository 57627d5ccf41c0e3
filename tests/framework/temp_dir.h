/*
 * File helpers for the framework tests, next to the shared TempDir.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_files.h"

namespace launcher::fw::testing {

using test_support::TempDir;

// Reads in binary mode, so bytes match exactly. A file that can't be opened reads as an empty
// string.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and writes in binary; write errors are not reported.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace launcher::fw::testing
