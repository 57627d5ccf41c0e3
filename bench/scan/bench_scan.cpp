// Driver of the scan benchmark: builds the test tree, and times one full scan
// with the process's peak memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/inventory/file_inventory.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t KIB = 1024;
constexpr std::uint64_t MIB = 1024 * KIB;
// The tree is topped up to at least this many bytes, 1 GiB.
constexpr std::uint64_t MIN_TOTAL = 1024 * MIB;

// Deterministic shift-and-xor generator; a zero state would stay zero forever, so the seed must be
// non-zero.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Inclusive range: between(0, 65536) yields 0 to 65536; low must not exceed high.
  std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + next() % (high - low + 1); }
};

// Many small files, a good number of middle-sized ones and a few large ones,
// spread over nested folders, at least MIN_TOTAL bytes in all.
int make_tree(const fs::path& root) {
  Random random{0x9E3779B97F4A7C15ull};
  std::vector<std::uint64_t> sizes;
  for (int i = 0; i < 2000; ++i) sizes.push_back(random.between(0, 64 * KIB));
  for (int i = 0; i < 360; ++i) sizes.push_back(random.between(512 * KIB, 4 * MIB));
  for (int i = 0; i < 40; ++i) sizes.push_back(random.between(4 * MIB, 12 * MIB));
  std::uint64_t total = 0;
  for (auto s : sizes) total += s;
  // Tops up by growing the last file, one of the 4 to 12 MiB group: if the sizes summed to 1000
  // MiB, it gains 24 MiB.
  if (total < MIN_TOTAL) sizes.back() += MIN_TOTAL - total, total = MIN_TOTAL;

  // One MiB of 64-bit words, refilled with newly drawn words before each piece is written.
  std::vector<std::uint64_t> block(MIB / sizeof(std::uint64_t));
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Spreads files by index: file 15 lands in area5/part1/deep0, file 7 in area7/part0 with no
    // deep folder.
    fs::path dir = root / ("area" + std::to_string(i % 10)) / ("part" + std::to_string(i % 7));
    if (i % 3 == 0) dir /= "deep" + std::to_string(i % 5);
    fs::create_directories(dir);
    std::ofstream out(dir / ("file" + std::to_string(i) + ".bin"), std::ios::binary);
    for (std::uint64_t left = sizes[i]; left > 0;) {
      for (auto& word : block) word = random.next();
      // The last piece of a file writes only the first left bytes of the block.
      auto piece = std::min<std::uint64_t>(left, MIB);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece));
      left -= piece;
    }
    // Checked once after all writes, which also catches a file that could not be opened.
    if (!out) {
      std::cerr << "cannot write into " << dir << '\n';
      return 1;
    }
  }
  std::cout << "tree: " << sizes.size() << " files, " << total << " bytes (" << total / MIB << " MiB)\n";
  return 0;
}

// Prints "seconds files bytes max_rss_kib"; writes "digest  path" lines to
// digests_out when given, after the timed part.
int scan(const fs::path& root, const char* digests_out) {
  auto start = std::chrono::steady_clock::now();
  launcher::FileMap inventory = launcher::scan_files(root);
  // Only scan_files is timed; summing sizes and writing digests come after.
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Peak resident size of this process so far; ru_maxrss is in KiB on Linux.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::uint64_t bytes = 0;
  for (const auto& [path, entry] : inventory) bytes += entry.size;
  std::printf("%.3f %zu %llu %ld\n", seconds, inventory.size(), static_cast<unsigned long long>(bytes),
              usage.ru_maxrss);
  if (digests_out != nullptr) {
    std::ofstream out(digests_out);
    // One line per inventory entry: its hash, two spaces, then its path.
    for (const auto& [path, entry] : inventory) out << entry.hash << "  " << path << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // An absent mode becomes empty and falls through to the usage message.
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "make-tree" && argc == 3) return make_tree(argv[2]);
  if (mode == "scan" && (argc == 3 || argc == 4)) return scan(argv[2], argc == 4 ? argv[3] : nullptr);
  std::cerr << "usage: bench_scan make-tree DIR | bench_scan scan DIR [DIGESTS_OUT]\n";
  return 2;
}
