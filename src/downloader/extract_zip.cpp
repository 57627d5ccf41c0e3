/*
 * Extracts a ZIP archive into a target directory by opening it, walking its entries in order and
 * streaming each file's decoded bytes into a newly created file. Entry names are checked with
 * is_contained_name under the host path syntax, and any name that would land outside the target is
 * skipped. extract_zip stops at the first failure and returns it with a prefix naming the failing
 * step. run_extraction runs the same work on the blocking pool and turns any exception into a
 * failure status.
 */
#include "downloader/extract_zip.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "downloader/zip/zip_reader.h"
#include "lib/runtime.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr paths::Syntax HOST_SYNTAX = paths::Syntax::windows;
#else
constexpr paths::Syntax HOST_SYNTAX = paths::Syntax::posix;
#endif

// Entry data flows through this one buffer from the reader to the output file.
constexpr std::size_t COPY_BUFFER_SIZE = 8 * 1024;

// Forward slash separates under both syntaxes, and backslash only under Windows syntax, so on
// POSIX a name like "a\b" is one component.
bool separates(char c, paths::Syntax syntax) { return c == '/' || (syntax == paths::Syntax::windows && c == '\\'); }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string os_error_text(int error) { return std::generic_category().message(error); }

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens for writing, creating the file or truncating it.
OutputFile create_output_file(const fs::path& path) {
#ifdef _WIN32
  return OutputFile(_wfopen(path.c_str(), L"wb"));
#else
  return OutputFile(std::fopen(path.c_str(), "wb"));
#endif
}

fs::path entry_path(const fs::path& target, const std::string& utf8_name) {
  // The name's bytes are handed over as a UTF-8 string, so the path is built from UTF-8 rather
  // than from the local narrow encoding.
  return target / fs::path(std::u8string(utf8_name.begin(), utf8_name.end()));
}

// The file is taken by value, so an early return closes it through FileCloser. On success it is
// released to an explicit fclose so that the close result can be checked.
Status copy_entry(zip::ZipEntry& entry, OutputFile file) {
  // Unbuffered stream: the bytes go from this one buffer straight to the file.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  std::array<std::uint8_t, COPY_BUFFER_SIZE> buffer;
  for (;;) {
    auto got = entry.read(buffer);
    if (!got) return fail("Failed to extract file: " + got.error());
    if (*got == 0) break;
    if (std::fwrite(buffer.data(), 1, *got, file.get()) != *got) {
      return fail("Failed to extract file: " + os_error_text(errno));
    }
  }
  // Late write failures (a full disk) surface when the file is closed.
  if (std::fclose(file.release()) != 0) return fail("Failed to extract file: " + os_error_text(errno));
  return {};
}

}  // namespace

bool is_contained_name(std::string_view name, paths::Syntax syntax) {
  if (name.find('\0') != std::string_view::npos) return false;
  // A leading separator makes the name absolute, so it could point anywhere.
  if (!name.empty() && separates(name.front(), syntax)) return false;
  // A drive ("C:", also "C:name", relative to that drive's current folder). Network and device
  // prefixes ("\\server\share", "\\?\", "\\.\") begin with a separator.
  if (syntax == paths::Syntax::windows && name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
    return false;
  }
  // depth counts components below the target. For "a/../../b", "a" gives 1, the first ".." gives
  // 0, and the second ".." is refused at depth 0. "a/./b/.." ends at depth 1 and is accepted.
  std::size_t depth = 0;
  std::size_t start = 0;
  // The loop runs while start <= size, so the component after the last separator is also examined.
  // An empty name yields one empty component and is accepted.
  while (start <= name.size()) {
    std::size_t stop = start;
    while (stop < name.size() && !separates(name[stop], syntax)) ++stop;
    const std::string_view component = name.substr(start, stop - start);
    if (component == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = stop + 1;
  }
  return true;
}

Status extract_zip(const fs::path& archive_path, const fs::path& target) {
  auto source = zip::open_archive_file(archive_path);
  if (!source) return fail("Failed to open zip: " + source.error());
  auto archive = zip::ZipArchive::open(std::move(*source));
  if (!archive) return fail("Invalid zip archive: " + archive.error());

  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) return fail("Zip entry error: " + entry.error());
    // Escaping names are skipped silently rather than failing the whole extraction.
    if (!is_contained_name(entry->name(), HOST_SYNTAX)) continue;
    const fs::path path = entry_path(target, entry->name());
    std::error_code error;
    if (entry->is_dir()) {
      fs::create_directories(path, error);
      if (error) return fail("Failed to create dir: " + error.message());
      continue;
    }
    // Archives may list a file without a separate entry for its folder.
    if (const fs::path parent = path.parent_path(); !parent.empty()) {
      fs::create_directories(parent, error);
      if (error) return fail("Failed to create parent dir: " + error.message());
    }
    OutputFile file = create_output_file(path);
    if (!file) return fail("Failed to create file: " + os_error_text(errno));
    if (auto copied = copy_entry(*entry, std::move(file)); !copied) return copied;
  }
  return {};
}

Status run_extraction_job(std::function<Status()> job) {
  try {
    // An exception from spawning the job or waiting for it becomes a failure status instead of
    // leaving this function.
    return rt::spawn_blocking(std::move(job)).get();
  } catch (...) {
    return fail(std::string("Extraction task failed: ") + rt::BACKGROUND_TASK_FAILED);
  }
}

Status run_extraction(const fs::path& archive, const fs::path& target) {
  return run_extraction_job([archive, target] { return extract_zip(archive, target); });
}

}  // namespace launcher
