/*
 * Supplies the temporary names of pending files and the moves that hand a pending file from one
 * object to another. A move takes the folder handle, both paths and the open file, and leaves the
 * source with done set.
 */
#include "platform/output_folder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

namespace launcher::sys {

std::string unique_pending_name() {
  // A random tag per process, so that two launchers (or a crashed one's
  // leftovers) never pick the same name; a counter within the process.
  static const std::uint64_t tag = [] {
    // A shifted draw, a second draw and the steady clock's ticks are combined by XOR, so the tag
    // also varies with start time.
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  // Atomic, so threads creating pending files at once still get distinct numbers.
  static std::atomic<std::uint64_t> counter{0};
  char name[64];
  // Only the tag's low 48 bits are printed, as exactly 12 hex digits, then the decimal counter;
  // e.g. counter 0 ends the name in "-0.part". With a 20-digit counter the name is 47 characters,
  // within the 64 bytes.
  std::snprintf(name, sizeof name, ".brenvik-%012llx-%llu.part",
                static_cast<unsigned long long>(tag & 0xFFFFFFFFFFFFull),
                static_cast<unsigned long long>(counter.fetch_add(1)));
  return name;
}

PendingFile::PendingFile(std::shared_ptr<const FileHandle> folder, std::filesystem::path folder_path,
                         std::filesystem::path temporary_name, FileHandle file)
    : folder_(std::move(folder)),
      folder_path_(std::move(folder_path)),
      temporary_name_(std::move(temporary_name)),
      file_(std::move(file)) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      folder_path_(std::move(other.folder_path_)),
      temporary_name_(std::move(other.temporary_name_)),
      file_(std::move(other.file_)),
      size_(other.size_),
      done_(std::exchange(other.done_, true)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  // Without this check, discard would act on the file this object still holds and is meant to
  // keep.
  if (this != &other) {
    // The file this object held is discarded before it takes over the other's, so it is not left
    // behind.
    discard();
    folder_ = std::move(other.folder_);
    folder_path_ = std::move(other.folder_path_);
    temporary_name_ = std::move(other.temporary_name_);
    file_ = std::move(other.file_);
    size_ = other.size_;
    // The source keeps no file from here on: its handle has moved and its done flag is set.
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

PendingFile::~PendingFile() { discard(); }

}  // namespace launcher::sys
