#include "downloader/extract/extract_zip.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "base/runtime.h"
#include "downloader/extract/entry_commit_queue.h"
#include "downloader/extract/zip/zip_reader.h"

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

std::string os_error_text(int error) { return std::generic_category().message(error); }

// The components of a contained name with "." dropped and each ".." undoing
// the component before it. The same folders the system would reach, since no
// folder below the target is ever a link.
std::vector<std::string_view> resolved_components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t stop = start;
    while (stop < name.size() && !paths::is_separator(name[stop], HOST_SYNTAX)) ++stop;
    const std::string_view part = name.substr(start, stop - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = stop + 1;
  }
  return parts;
}

// The folders of the target, opened on first use and never through a link;
// the chain of the last entry is kept, as entries of one folder come together.
class TargetFolders {
 public:
  explicit TargetFolders(fs::path target) : target_(std::move(target)) {}

  // The folder that the components name, created with its missing parents;
  // each folder it makes is added to made, as made for entry.
  Result<const sys::OutputFolder*> open(std::span<const std::string_view> parts, std::size_t entry,
                                        std::vector<MadeFolder>& made) {
    if (!root_) {
      auto root = sys::OutputFolder::open_root(target_);
      if (!root) return fail(root.error());
      root_.emplace(std::move(*root));
    }
    std::size_t kept = 0;
    while (kept < chain_.size() && kept < parts.size() && chain_[kept].first == parts[kept]) ++kept;
    chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(kept), chain_.end());
    for (std::size_t i = kept; i < parts.size(); ++i) {
      const sys::OutputFolder& parent = chain_.empty() ? *root_ : chain_.back().second;
      bool created = false;
      auto child = parent.open_child(paths::utf8_path(parts[i]), &created);
      if (created) made.push_back(MadeFolder{entry, parent, paths::utf8_path(parts[i])});
      if (!child) {
        if (child.error().code != sys::OsErrorCode::link_not_followed) return fail(child.error().text);
        std::string where;
        for (std::size_t j = 0; j <= i; ++j) {
          if (j > 0) where += '/';
          where += parts[j];
        }
        return fail(where + ": " + child.error().text);
      }
      chain_.emplace_back(std::string(parts[i]), std::move(*child));
    }
    return chain_.empty() ? &*root_ : &chain_.back().second;
  }

 private:
  fs::path target_;
  std::optional<sys::OutputFolder> root_;
  std::vector<std::pair<std::string, sys::OutputFolder>> chain_;
};

Status copy_entry(zip::ZipEntry& entry, sys::PendingFile& file) {
  std::array<std::uint8_t, COPY_BUFFER_SIZE> buffer;
  for (;;) {
    auto got = entry.read(buffer);
    if (!got) return fail("Failed to extract file: " + got.error());
    if (*got == 0) break;
    if (auto put = file.write(std::as_bytes(std::span(buffer.data(), *got))); !put) {
      return fail("Failed to extract file: " + put.error());
    }
  }
  // Late write failures (a full disk) surface when the file is closed.
  if (auto closed = file.close(); !closed) return fail("Failed to extract file: " + closed.error());
  return {};
}

}  // namespace

DecodedEntry decode_entry_file(zip::ZipEntry& entry, const sys::OutputFolder& folder, const fs::path& name) {
  auto existing = folder.inspect(name);
  if (!existing) return {std::nullopt, fail("Failed to create file: " + existing.error())};
  if (existing->kind == sys::NameInfo::folder)
    return {std::nullopt, fail("Failed to create file: " + os_error_text(EISDIR))};
  const std::optional<std::uint32_t> unix_mode = zip::unix_permissions(entry.record());
  // The owner can always read and replace what the launcher installs.
  auto file = folder.create_pending(unix_mode ? (*unix_mode | 0600) : 0666);
  if (!file) return {std::nullopt, fail("Failed to create file: " + file.error())};
  if (!unix_mode && existing->kind == sys::NameInfo::file) {
    // An entry without a mode of its own keeps the mode of the file it replaces.
    if (auto kept = file->set_permissions(existing->permissions); !kept) {
      return {std::nullopt, fail("Failed to create file: " + kept.error())};
    }
  }
  Status copied = copy_entry(entry, *file);
  return {std::move(*file), std::move(copied)};
}

Status commit_entry_file(DecodedEntry decoded, const fs::path& name) {
  if (!decoded.file) return decoded.status;
  // A failed entry lands under its name too: what was written of it stays.
  Status committed = decoded.file->commit(name);
  if (!decoded.status) return decoded.status;
  if (!committed) return fail("Failed to create file: " + committed.error());
  return {};
}

bool is_contained_name(std::string_view name, paths::Syntax syntax) {
  if (name.find('\0') != std::string_view::npos) return false;
  // Network and device prefixes ("\\server\share", "\\?\", "\\.\") begin with a separator.
  if (!name.empty() && paths::is_separator(name.front(), syntax)) return false;
  std::size_t depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t stop = start;
    while (stop < name.size() && !paths::is_separator(name[stop], syntax)) ++stop;
    const std::string_view component = name.substr(start, stop - start);
    // A drive ("C:", "C:name": that drive's current folder) or a stream, in any component.
    if (paths::holds_drive_or_stream(component, syntax)) return false;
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

  TargetFolders folders(target);
  EntryCommitQueue commits;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) return commits.fail_at("Zip entry error: " + entry.error());
    if (!is_contained_name(entry->name(), HOST_SYNTAX)) continue;
    std::vector<std::string_view> parts = resolved_components(entry->name());
    // An entry under the name of one still in flight waits for it, so that the
    // two meet on disk in archive order (a file, then a folder of that name).
    if (commits.conflicts(parts)) {
      if (auto earlier = commits.drain(); !earlier) return earlier;
    }
    if (entry->is_dir()) {
      if (auto folder = folders.open(parts, i, commits.made_folders()); !folder) {
        return commits.fail_at("Failed to create dir: " + folder.error());
      }
      continue;
    }
    // A file entry whose name ends in "." or ".." names a folder.
    const std::string_view name = entry->name();
    const std::string_view last =
        name.substr(name.find_last_of(HOST_SYNTAX == paths::Syntax::windows ? "/\\" : "/") + 1);
    if (parts.empty() || last == "." || last == "..")
      return commits.fail_at("Failed to create file: " + os_error_text(EISDIR));
    // parts look into the entry's name: everything taken from them is taken before the entry moves on.
    fs::path file_name = paths::utf8_path(parts.back());
    auto folder = folders.open(std::span(parts).first(parts.size() - 1), i, commits.made_folders());
    if (!folder) return commits.fail_at("Failed to create parent dir: " + folder.error());
    if (auto earlier = commits.start(i, parts, std::move(*entry), **folder, std::move(file_name)); !earlier) {
      return earlier;
    }
  }
  return commits.drain();
}

Status run_extraction(const fs::path& archive, const fs::path& target) {
  return rt::blocking([&] { return extract_zip(archive, target); }, EXTRACTION_TASK_FAILED);
}

}  // namespace launcher
