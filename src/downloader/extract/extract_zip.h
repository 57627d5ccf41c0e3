#pragma once
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/path_syntax.h"

namespace launcher {

// Whether an entry name stays inside the target directory under a path syntax.
bool is_contained_name(std::string_view name, paths::Syntax syntax);

// Extracts every contained entry of the archive into target (blocking).
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target);

// The text of an extraction job that ended abnormally or found no thread.
inline constexpr std::string_view EXTRACTION_TASK_FAILED = "Extraction task failed: background task failed";

// extract_zip on the blocking pool; EXTRACTION_TASK_FAILED when the job fails.
Status run_extraction(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace launcher
