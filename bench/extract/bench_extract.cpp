// Runs extract_zip once: bench_extract ARCHIVE TARGET. Prints the wall time in seconds; exits 1 with the
// error text on failure. Peak memory is measured from outside (/usr/bin/time).
#include <chrono>
#include <cstdio>

#include "downloader/extract/extract_zip.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE TARGET\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto status = launcher::extract_zip(argv[1], argv[2]);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}
