#pragma once
// Test probes of the file scan. They cost two atomic updates and one atomic
// load per file, so they stay in the product.
#include <cstddef>
#include <filesystem>

namespace launcher::inventory_probe {

// Files of all running scans that now hold a slot (hashing or reading metadata).
std::size_t files_in_flight();

// The highest files_in_flight() since the last reset.
std::size_t peak_files_in_flight();
void reset_peak_files_in_flight();

// Called by every scanned file after its digest and before its metadata read,
// while it holds its slot; nullptr (the default) calls nothing.
using AfterDigestHook = void (*)(const std::filesystem::path& file);
void set_after_digest_hook(AfterDigestHook hook);

}  // namespace launcher::inventory_probe
