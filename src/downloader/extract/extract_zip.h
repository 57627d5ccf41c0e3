#pragma once
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "downloader/extract/zip/zip_reader.h"
#include "platform/output_folder.h"
#include "platform/path_syntax.h"

namespace launcher {

// Whether an entry name stays inside the target directory under a path syntax.
bool is_contained_name(std::string_view name, paths::Syntax syntax);

// One file entry written into folder under name: a new file, renamed over
// whatever stood there (a file, a link, a hard link, a FIFO), which is never
// opened; with the entry's Unix permission bits when it carries them, else
// with the mode of the file it replaces. Failures carry the extraction's texts.
Status write_entry_file(zip::ZipEntry& entry, const sys::OutputFolder& folder, const std::filesystem::path& name);

// Extracts every contained entry of the archive into target (blocking).
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target);

// The text of an extraction job that ended abnormally or found no thread.
inline constexpr std::string_view EXTRACTION_TASK_FAILED = "Extraction task failed: background task failed";

// extract_zip on the blocking pool; EXTRACTION_TASK_FAILED when the job fails.
Status run_extraction(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace launcher
