/*
 * Reads ZIP archives from a random-access ArchiveSource. ZipArchive::open finds the
 * end-of-central-directory record, and the ZIP64 record if a locator precedes it, then checks the
 * directory's bounds and walks every central header once, keeping only their offsets. entry(index)
 * rereads and parses one header, rejects encrypted or unsupported entries, checks that the local
 * header agrees, and converts the name. It then builds a ZipEntry that owns a CompressedInput
 * bounded to the entry's data and the decoder chosen for its method. ZipEntry::read passes decoded
 * bytes through while holding them to the declared size, and checks the CRC-32 once the decoder
 * reports the end.
 */
#include "downloader/extract/zip/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

#include "downloader/extract/zip/cp437.h"

namespace launcher::zip {
namespace {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
// Sizes in bytes of the fixed parts of each record; the name, extra field and comment lengths come
// on top of these.
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;

constexpr std::uint16_t FLAG_ENCRYPTED = 1u << 0;
constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 1u << 6;
constexpr std::uint16_t FLAG_UTF8 = 1u << 11;

std::unexpected<std::string> invalid(const char* text) { return fail(std::string("invalid Zip archive: ") + text); }

// ZIP fields are little-endian.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

Status read_fully(ArchiveSource& source, std::uint64_t offset, std::span<std::uint8_t> out) {
  // The bounds are checked as offset against size, then length against the remainder, so offset +
  // length can never overflow. An empty out is accepted once its offset lies inside the source.
  if (offset > source.size() || out.size() > source.size() - offset) return invalid("Unexpected end of archive");
  if (out.empty()) return {};
  auto got = source.read_at(offset, out);
  if (!got) return fail(got.error());
  if (*got != out.size()) return invalid("Unexpected end of archive");
  return {};
}

// Parses the fixed part and the name and extra field that follow it.
Result<EntryRecord> parse_central(const std::uint8_t* fixed, std::span<const std::uint8_t> name_and_extra) {
  EntryRecord r;
  r.version_made_by = u16(fixed + 4);
  r.flags = u16(fixed + 8);
  r.method = u16(fixed + 10);
  r.crc32 = u32(fixed + 16);
  r.compressed_size = u32(fixed + 20);
  r.uncompressed_size = u32(fixed + 24);
  const std::uint16_t name_length = u16(fixed + 28);
  const std::uint16_t disk = u16(fixed + 34);
  r.external_attributes = u32(fixed + 38);
  r.local_header_offset = u32(fixed + 42);
  r.name.assign(reinterpret_cast<const char*>(name_and_extra.data()), name_length);

  // An all-ones size or offset, or an all-ones disk number, means the real value is in the ZIP64
  // extra field.
  const bool wide_usize = r.uncompressed_size == 0xFFFFFFFFu;
  const bool wide_csize = r.compressed_size == 0xFFFFFFFFu;
  const bool wide_offset = r.local_header_offset == 0xFFFFFFFFu;
  const bool wide_disk = disk == 0xFFFFu;
  // With no all-ones field, the 32-bit values stand as read, and only disk 0 is accepted.
  if (!(wide_usize || wide_csize || wide_offset || wide_disk)) {
    if (disk != 0) return fail("unsupported Zip archive: Multi-disk archives are not supported");
    return r;
  }
  auto extra = name_and_extra.subspan(name_length);
  while (extra.size() >= 4) {
    const std::uint16_t id = u16(extra.data());
    const std::uint16_t size = u16(extra.data() + 2);
    // A field that claims more bytes than remain stops the scan, which ends in "Missing ZIP64
    // extra field".
    if (size > extra.size() - 4) break;
    if (id == ZIP64_EXTRA_ID) {
      auto field = extra.subspan(4, size);
      auto take = [&field](std::uint64_t& value) {
        if (field.size() < 8) return false;
        value = u64(field.data());
        field = field.subspan(8);
        return true;
      };
      // The ZIP64 field holds only the values that were all-ones, in this fixed order. For
      // example, if only the offset was all-ones, its 8 bytes come first.
      if ((wide_usize && !take(r.uncompressed_size)) || (wide_csize && !take(r.compressed_size)) ||
          (wide_offset && !take(r.local_header_offset))) {
        return invalid("Invalid ZIP64 extra field");
      }
      // The disk number follows the 8-byte values as 4 bytes, and it must be 0.
      if (wide_disk && (field.size() < 4 || u32(field.data()) != 0)) {
        return fail("unsupported Zip archive: Multi-disk archives are not supported");
      }
      return r;
    }
    extra = extra.subspan(4u + size);
  }
  return invalid("Missing ZIP64 extra field");
}

// Accepts only well-formed UTF-8: no stray continuation bytes, no overlong forms, nothing above
// U+10FFFF and no surrogates. For example, C0 80 decodes to 0, which is below the 0x80 minimum for
// two bytes, so it is rejected.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    // The sequence needs extra more bytes after its lead byte.
    if (extra > text.size() - i - 1) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    constexpr std::array<std::uint32_t, 4> MIN = {0, 0x80, 0x800, 0x10000};
    if (cp < MIN[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

// Permission bits are returned only for archives made on the two systems whose host code sits in
// the high byte of version_made_by. The Unix mode occupies the top 16 bits of the external
// attributes. Only a regular file, or a mode with no type bits, yields bits; for example, 0100755
// gives 0755, while a directory or symlink gives nullopt.
std::optional<std::uint32_t> unix_permissions(const EntryRecord& record) {
  constexpr unsigned UNIX = 3;
  constexpr unsigned DARWIN = 19;
  const unsigned system = record.version_made_by >> 8;
  if (system != UNIX && system != DARWIN) return std::nullopt;
  const std::uint32_t mode = record.external_attributes >> 16;
  const std::uint32_t type = mode & 0170000;
  if (mode == 0 || (type != 0 && type != 0100000)) return std::nullopt;
  return mode & 0777;
}

ZipEntry::ZipEntry(EntryRecord record, std::unique_ptr<CompressedInput> input, std::unique_ptr<Decoder> decoder)
    : record_(std::move(record)), input_(std::move(input)), decoder_(std::move(decoder)) {}

bool ZipEntry::is_dir() const {
  return !record_.name.empty() && (record_.name.back() == '/' || record_.name.back() == '\\');
}

// Once the entry has finished, or when out is empty, 0 is returned without calling the decoder.
Result<std::size_t> ZipEntry::read(std::span<std::uint8_t> out) {
  if (finished_ || out.empty()) return 0;
  // Ask for at most one byte more than the declared size can still hold, so that an entry that
  // decodes to more is caught before its excess reaches the caller.
  const std::uint64_t left = record_.uncompressed_size - produced_;
  // For example, with 100 bytes declared, 90 produced and a 4,096-byte out, left is 10 and out
  // shrinks to 11. An 11th byte then shows the data is too long. When left is 0, out becomes a
  // single byte.
  if (left < out.size()) out = out.first(static_cast<std::size_t>(left + 1));
  auto got = decoder_->read(out);
  if (!got) return fail(got.error());
  if (*got > left) return invalid("Entry data is larger than its declared size");
  if (*got > 0) {
    produced_ += *got;
    // The CRC-32 runs over exactly the bytes handed to the caller.
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out.data(), *got));
    return *got;
  }
  // The decoder returning 0 marks the end of the data, and only then are the total size and the
  // CRC checked. finished_ is set only when both pass.
  if (produced_ != record_.uncompressed_size) return invalid("Entry data is shorter than its declared size");
  if (crc_ != record_.crc32) return fail(INVALID_CHECKSUM);
  finished_ = true;
  return 0;
}

Result<ZipArchive> ZipArchive::open(std::unique_ptr<ArchiveSource> source) {
  ZipArchive archive(std::move(source));
  ArchiveSource& src = *archive.source_;
  const std::uint64_t size = src.size();
  if (size < END_SIZE) return invalid("Could not find end of central directory record");

  // The end record is 22 bytes plus a comment of at most 65,535 bytes, so it must lie within this
  // tail.
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, END_SIZE + 0xFFFF));
  std::vector<std::uint8_t> tail(tail_size);
  const std::uint64_t tail_start = size - tail_size;
  if (auto read = read_fully(src, tail_start, tail); !read) return fail(read.error());
  std::size_t found = std::numeric_limits<std::size_t>::max();
  // Scans backward from the last place a record fits and takes the first match nearest the end. A
  // signature counts only if its comment length also fits in the tail; for example, a 100-byte
  // archive starts at p = 78.
  for (std::size_t p = tail_size - END_SIZE + 1; p-- > 0;) {
    if (u32(tail.data() + p) == END_SIGNATURE && p + END_SIZE + u16(tail.data() + p + 20) <= tail_size) {
      found = p;
      break;
    }
  }
  if (found == std::numeric_limits<std::size_t>::max())
    return invalid("Could not find end of central directory record");

  const std::uint8_t* end = tail.data() + found;
  const std::uint64_t end_offset = tail_start + found;
  std::uint64_t disk = u16(end + 4);
  std::uint64_t directory_disk = u16(end + 6);
  std::uint64_t entries = u16(end + 10);
  std::uint64_t directory_size = u32(end + 12);
  std::uint64_t directory_offset = u32(end + 16);
  std::uint64_t directory_end = end_offset;

  // A ZIP64 locator, if present, sits immediately before the end record.
  if (end_offset >= ZIP64_LOCATOR_SIZE) {
    std::array<std::uint8_t, ZIP64_LOCATOR_SIZE> locator{};
    if (auto read = read_fully(src, end_offset - ZIP64_LOCATOR_SIZE, locator); !read) return fail(read.error());
    if (u32(locator.data()) == ZIP64_LOCATOR_SIGNATURE) {
      std::array<std::uint8_t, ZIP64_END_SIZE> record{};
      std::uint64_t record_offset = u64(locator.data() + 8);
      auto at_record = [&](std::uint64_t offset) {
        // The record must lie before the locator and carry its signature; a failed read counts as
        // not found.
        return offset <= end_offset - ZIP64_LOCATOR_SIZE && read_fully(src, offset, record).has_value() &&
               u32(record.data()) == ZIP64_END_SIGNATURE;
      };
      // With bytes before the archive the locator's offset is off; the record then sits right before it.
      if (!at_record(record_offset)) {
        record_offset = end_offset - ZIP64_LOCATOR_SIZE - ZIP64_END_SIZE;
        if (end_offset < ZIP64_LOCATOR_SIZE + ZIP64_END_SIZE || !at_record(record_offset)) {
          return invalid("Could not find ZIP64 end of central directory record");
        }
      }
      // With a ZIP64 record, the directory ends where that record begins.
      disk = u32(record.data() + 16);
      directory_disk = u32(record.data() + 20);
      entries = u64(record.data() + 32);
      directory_size = u64(record.data() + 40);
      directory_offset = u64(record.data() + 48);
      directory_end = record_offset;
    }
  }
  if (disk != 0 || directory_disk != 0) return fail("unsupported Zip archive: Multi-disk archives are not supported");
  // The directory must end no later than directory_end. The checks subtract instead of add, so
  // they cannot overflow.
  if (directory_size > directory_end || directory_offset > directory_end - directory_size) {
    return invalid("Central directory lies outside the archive");
  }
  // Every central header takes at least 46 bytes. This bounds the entry count before it sizes the
  // reserve below.
  if (entries > directory_size / CENTRAL_HEADER_SIZE) return invalid("Central directory is too small for its entries");
  // shift_ is how far the archive sits after the start of the source, for example behind a
  // prepended stub. For example, a directory ending at 1,200 with size 200 and a stated offset of
  // 900 gives 100, which is added to every stored offset. The checks above keep it from going
  // negative.
  archive.shift_ = directory_end - directory_size - directory_offset;
  archive.directory_offset_ = directory_offset + archive.shift_;
  archive.directory_size_ = directory_size;

  archive.header_offsets_.reserve(static_cast<std::size_t>(entries));
  CompressedInput directory(src, archive.directory_offset_, directory_size, 64 * 1024);
  std::uint64_t position = archive.directory_offset_;
  std::vector<std::uint8_t> variable;
  for (std::uint64_t i = 0; i < entries; ++i) {
    std::array<std::uint8_t, CENTRAL_HEADER_SIZE> fixed{};
    if (!directory.read_exact(fixed)) return invalid("Central directory is cut short");
    if (u32(fixed.data()) != CENTRAL_HEADER_SIGNATURE) return invalid("Invalid central directory header");
    // The name and extra lengths are at offsets 28 and 30, and the comment length is at offset 32.
    const std::size_t name_and_extra = std::size_t{u16(fixed.data() + 28)} + u16(fixed.data() + 30);
    const std::size_t comment = u16(fixed.data() + 32);
    variable.resize(name_and_extra);
    if (!directory.read_exact(variable) || !directory.skip(comment)) return invalid("Central directory is cut short");
    // Each header is parsed here only to validate it. The result is dropped, and entry parses it
    // again from header_offsets_.
    if (auto record = parse_central(fixed.data(), variable); !record) return fail(record.error());
    archive.header_offsets_.push_back(position);
    // Tracks each header's absolute position, since the buffered reader does not report one.
    position += CENTRAL_HEADER_SIZE + name_and_extra + comment;
  }
  return archive;
}

Result<ZipEntry> ZipArchive::entry(std::size_t index) {
  if (index >= header_offsets_.size()) return invalid("Entry index out of range");
  ArchiveSource& src = *source_;
  std::array<std::uint8_t, CENTRAL_HEADER_SIZE> fixed{};
  if (auto read = read_fully(src, header_offsets_[index], fixed); !read) return fail(read.error());
  std::vector<std::uint8_t> variable(std::size_t{u16(fixed.data() + 28)} + u16(fixed.data() + 30));
  if (auto read = read_fully(src, header_offsets_[index] + CENTRAL_HEADER_SIZE, variable); !read) {
    return fail(read.error());
  }
  auto parsed = parse_central(fixed.data(), variable);
  if (!parsed) return fail(parsed.error());
  EntryRecord record = std::move(*parsed);

  // Encryption is checked first, so an AES entry, whose method is not in the supported list,
  // reports that a password is required.
  if ((record.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0 || record.method == method::AES) {
    return fail(PASSWORD_REQUIRED);
  }
  if (!is_supported_method(record.method)) return fail(METHOD_NOT_SUPPORTED);

  // The local header must describe the same entry as the central one.
  if (record.local_header_offset > std::numeric_limits<std::uint64_t>::max() - shift_) {
    return invalid("Invalid local header offset");
  }
  const std::uint64_t local_offset = record.local_header_offset + shift_;
  std::array<std::uint8_t, LOCAL_HEADER_SIZE> local{};
  if (auto read = read_fully(src, local_offset, local); !read) return fail(read.error());
  if (u32(local.data()) != LOCAL_HEADER_SIGNATURE) return invalid("Invalid local file header");
  const std::uint16_t local_name_length = u16(local.data() + 26);
  const std::uint16_t local_extra_length = u16(local.data() + 28);
  std::vector<std::uint8_t> local_name(local_name_length);
  if (auto read = read_fully(src, local_offset + LOCAL_HEADER_SIZE, local_name); !read) return fail(read.error());
  // The local header must match on the method and on the raw name bytes, compared before any code
  // page conversion. Sizes and the CRC are taken from the central header alone.
  if (u16(local.data() + 8) != record.method ||
      !std::equal(local_name.begin(), local_name.end(), record.name.begin(), record.name.end(),
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return invalid("Local file header does not match the central directory");
  }
  // The data follows the local name and the local extra field, whose length may differ from the
  // central one.
  const std::uint64_t data_offset = local_offset + LOCAL_HEADER_SIZE + local_name_length + local_extra_length;
  if (data_offset > src.size() || record.compressed_size > src.size() - data_offset) {
    return invalid("Entry data runs past the end of the archive");
  }

  if ((record.flags & FLAG_UTF8) != 0) {
    if (!is_valid_utf8(record.name)) return invalid("Entry name is not valid UTF-8");
  } else {
    // Without the UTF-8 flag, the name bytes are read as code page 437.
    record.name = cp437_to_utf8(record.name);
  }

  auto input = std::make_unique<CompressedInput>(src, data_offset, record.compressed_size);
  // The decoder reads only compressed_size bytes starting at the data offset. It receives the
  // declared uncompressed size, which ZipEntry also enforces.
  auto decoder = make_decoder(record.method, *input, record.uncompressed_size);
  if (!decoder) return fail(decoder.error());
  return ZipEntry(std::move(record), std::move(input), std::move(*decoder));
}

}  // namespace launcher::zip
