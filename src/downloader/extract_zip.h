#pragma once
#include <filesystem>
#include <string_view>

#include "lib/result.h"
#include "platform/path_syntax.h"

namespace launcher {

// Whether an entry name stays inside the target directory under a path syntax.
bool is_contained_name(std::string_view name, paths::Syntax syntax);

// Extracts every contained entry of the archive into target (blocking).
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target);

// extract_zip on the blocking pool; "Extraction task failed: {}" when the job fails.
Status run_extraction(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace launcher
