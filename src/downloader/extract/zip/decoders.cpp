// The library-backed decoders: zlib (Deflate), libbz2, liblzma (LZMA and XZ), libzstd.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#ifdef LAUNCHER_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "downloader/extract/zip/decoder.h"

namespace launcher::zip {
namespace {

// XZ streams may ask for large dictionaries; this bounds what a hostile header can allocate.
constexpr std::uint64_t XZ_MEMORY_LIMIT = 512ull * 1024 * 1024;

// Deflate entries up to this size are decoded whole (input and output in
// memory at once, per decoder); larger ones stream through zlib.
constexpr std::uint64_t WHOLE_DEFLATE_LIMIT = WHOLE_DEFLATE_LIMIT_BYTES;

// Lc, lp and pb in one byte, then the dictionary size.
constexpr std::size_t LZMA1_PROPERTIES_SIZE = 5;

// Builds the message for damaged data of one format; for example, corrupt("BZIP2") yields "invalid
// Zip archive: Corrupt BZIP2 data".
std::unexpected<std::string> corrupt(const char* format) {
  return fail(std::string("invalid Zip archive: Corrupt ") + format + " data");
}

// Passes the entry's bytes through unchanged. It returns 0 once the input hands out an empty chunk
// at the end of its range. A short entry is caught by ZipEntry's size check, not here.
class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(CompressedInput& input) : input_(input) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    auto chunk = input_.available();
    if (!chunk) return fail(chunk.error());
    // Copies only what the input already has ready, so one read may return fewer bytes than out
    // can hold.
    const std::size_t n = std::min(chunk->size(), out.size());
    std::memcpy(out.data(), chunk->data(), n);
    input_.consume(n);
    return n;
  }

 private:
  CompressedInput& input_;
};

// Decodes raw Deflate with zlib. init must succeed before read is called; make_decoder does this
// through started.
class DeflateDecoder final : public Decoder {
 public:
  explicit DeflateDecoder(CompressedInput& input) : input_(input) {}
  ~DeflateDecoder() override {
    if (initialised_) inflateEnd(&stream_);
  }
  Status init() {
    // A negative window-bits value makes zlib expect raw Deflate with no zlib header or trailer,
    // which is how ZIP stores it. The magnitude 15 selects the 32 KiB window.
    if (inflateInit2(&stream_, -15) != Z_OK) return fail("i/o error: Out of memory for Deflate");
    initialised_ = true;
    return {};
  }
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (ended_) return 0;
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    // avail_out still equal to out.size() means nothing has been written yet. The loop keeps
    // feeding input until at least one byte comes out or the stream ends, because a return of 0 is
    // reserved for the end.
    while (stream_.avail_out == out.size()) {
      auto chunk = input_.available();
      if (!chunk) return fail(chunk.error());
      stream_.next_in = const_cast<Bytef*>(chunk->data());
      stream_.avail_in = static_cast<uInt>(chunk->size());
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      // Only the bytes zlib actually took are consumed. The rest stay in the input for the next
      // pass or the next read.
      const std::size_t used = chunk->size() - stream_.avail_in;
      input_.consume(used);
      // Once the end is seen, every later read returns 0. Input bytes after the end of the stream
      // are left unconsumed.
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      // Z_BUF_ERROR only means no progress was possible in this call. Whether that is a fault is
      // settled by the check below.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return corrupt("Deflate");
      // If nothing came out and nothing was taken, an empty chunk means the range ended before the
      // Deflate stream did. A non-empty chunk that zlib refuses means the data is damaged.
      if (stream_.avail_out == out.size() && used == 0) {
        if (chunk->empty()) return fail(TRUNCATED_DATA);
        return corrupt("Deflate");
      }
    }
    return out.size() - stream_.avail_out;
  }

 private:
  CompressedInput& input_;
  z_stream stream_{};
  bool initialised_ = false;
  bool ended_ = false;
};

#ifdef LAUNCHER_HAVE_LIBDEFLATE
// Bytes already read from an entry's range, and past them the failure that
// ended the reading, so that zlib can go over the same range again.
class GatheredSource final : public ArchiveSource {
 public:
  // The range is reported as one byte longer when a failure is held. A CompressedInput over the
  // full size then asks for offset bytes_.size(), and zlib meets the same error text at the same
  // point as the first pass did.
  GatheredSource(std::vector<std::uint8_t> bytes, std::optional<std::string> failure)
      : bytes_(std::move(bytes)), failure_(std::move(failure)) {}
  std::uint64_t size() const override { return bytes_.size() + (failure_ ? 1 : 0); }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Reading at or past the gathered bytes yields the stored failure if there is one, and
    // otherwise 0, which marks the end.
    if (offset >= bytes_.size()) {
      if (failure_) return fail(*failure_);
      return 0;
    }
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
    if (n > 0) std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::optional<std::string> failure_;
};

// A Deflate entry of known, bounded size decoded in one call of libdeflate,
// which is two to three times faster than zlib's streaming. Whatever it does
// not decode cleanly (damaged data, more data than declared, a failing read)
// goes through zlib from the start instead, so that every failure keeps its
// text and the bytes handed out before it.
class WholeDeflateDecoder final : public Decoder {
 public:
  WholeDeflateDecoder(CompressedInput& input, std::uint64_t size) : input_(input), size_(size) {}

  // The whole entry is decoded on the first call. decode itself fails only if starting zlib fails;
  // damaged data is reported later through the fallback's reads.
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (!decoded_) {
      if (auto done = decode(); !done) return fail(done.error());
    }
    if (fallback_) return fallback_->read(out);
    // Serves the decoded bytes in pieces. Once served_ reaches output_.size(), n is 0 and the
    // entry ends.
    const std::size_t n = std::min(out.size(), output_.size() - served_);
    if (n > 0) std::memcpy(out.data(), output_.data() + served_, n);
    served_ += n;
    return n;
  }

 private:
  // Pulls every compressed byte of the range into memory first, stopping at the empty chunk that
  // marks the end or at the first read failure. Either way, the input is left consumed up to that
  // point.
  Status decode() {
    decoded_ = true;
    std::vector<std::uint8_t> packed;
    std::optional<std::string> read_failure;
    for (;;) {
      auto chunk = input_.available();
      if (!chunk) {
        read_failure = chunk.error();
        break;
      }
      if (chunk->empty()) break;
      packed.insert(packed.end(), chunk->begin(), chunk->end());
      input_.consume(chunk->size());
    }
    // libdeflate is only tried when all the data was read. After a read failure, zlib must decode
    // the bytes before the failure and then report it.
    if (!read_failure) {
      struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
      };
      std::unique_ptr<libdeflate_decompressor, Free> decompressor(libdeflate_alloc_decompressor());
      if (decompressor) {
        // The output buffer is sized to the declared size. Data that decodes to more does not fit,
        // so libdeflate returns a failure and the entry goes through zlib, where ZipEntry notices
        // the excess.
        output_.resize(static_cast<std::size_t>(size_));
        std::size_t used = 0;
        std::size_t produced = 0;
        if (libdeflate_deflate_decompress_ex(decompressor.get(), packed.data(), packed.size(), output_.data(),
                                             output_.size(), &used, &produced) == LIBDEFLATE_SUCCESS) {
          // Trimmed to what was actually decoded. Output shorter than declared is reported by
          // ZipEntry's size check when the reads end.
          output_.resize(produced);
          return {};
        }
      }
    }
    output_ = {};
    // The three members form a chain: the source owns the gathered bytes, the input reads that
    // source, and zlib reads the input. They are declared in that order, so destruction runs from
    // zlib back to the source and no reference outlives what it points to.
    replayed_ = std::make_unique<GatheredSource>(std::move(packed), std::move(read_failure));
    replay_ = std::make_unique<CompressedInput>(*replayed_, 0, replayed_->size());
    auto zlib = std::make_unique<DeflateDecoder>(*replay_);
    if (auto started = zlib->init(); !started) return started;
    fallback_ = std::move(zlib);
    return {};
  }

  CompressedInput& input_;
  std::uint64_t size_;
  bool decoded_ = false;
  std::vector<std::uint8_t> output_;
  std::size_t served_ = 0;
  std::unique_ptr<GatheredSource> replayed_;
  std::unique_ptr<CompressedInput> replay_;
  std::unique_ptr<DeflateDecoder> fallback_;
};
#endif

// Same loop as DeflateDecoder, over libbz2. Here every code other than BZ_OK and BZ_STREAM_END is
// treated as corruption.
class Bzip2Decoder final : public Decoder {
 public:
  explicit Bzip2Decoder(CompressedInput& input) : input_(input) {}
  ~Bzip2Decoder() override {
    if (initialised_) BZ2_bzDecompressEnd(&stream_);
  }
  Status init() {
    // The two zeros set no diagnostic output and the normal, not the reduced-memory, decompression
    // mode.
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return fail("i/o error: Out of memory for BZIP2");
    initialised_ = true;
    return {};
  }
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (ended_) return 0;
    stream_.next_out = reinterpret_cast<char*>(out.data());
    stream_.avail_out = static_cast<unsigned>(out.size());
    while (stream_.avail_out == out.size()) {
      auto chunk = input_.available();
      if (!chunk) return fail(chunk.error());
      stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(chunk->data()));
      stream_.avail_in = static_cast<unsigned>(chunk->size());
      const int rc = BZ2_bzDecompress(&stream_);
      const std::size_t used = chunk->size() - stream_.avail_in;
      input_.consume(used);
      if (rc == BZ_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc != BZ_OK) return corrupt("BZIP2");
      // Nothing written and nothing taken: either the range ran out before the BZIP2 end marker,
      // or the library refuses the data.
      if (stream_.avail_out == out.size() && used == 0) {
        if (chunk->empty()) return fail(TRUNCATED_DATA);
        return corrupt("BZIP2");
      }
    }
    return out.size() - stream_.avail_out;
  }

 private:
  CompressedInput& input_;
  bz_stream stream_{};
  bool initialised_ = false;
  bool ended_ = false;
};

// Shared by LZMA (raw LZMA1 with the ZIP header) and XZ (the .xz stream format).
class LzmaDecoder final : public Decoder {
 public:
  LzmaDecoder(CompressedInput& input, const char* format) : input_(input), format_(format) {}
  ~LzmaDecoder() override { lzma_end(&stream_); }

  // The ZIP LZMA header: version (2 bytes), properties size (2 bytes), then the 5-byte LZMA1 properties.
  Status init_zip_lzma(std::uint64_t uncompressed_size) {
    // Reads the version and properties size. The version bytes are not checked; only the
    // properties size, taken little-endian from bytes 2 and 3, must be 5.
    std::array<std::uint8_t, 4> header{};
    if (auto read = input_.read_exact(header); !read) return read;
    const unsigned props_size = header[2] | (header[3] << 8);
    if (props_size != LZMA1_PROPERTIES_SIZE) return fail("invalid Zip archive: Invalid LZMA header");
    std::array<std::uint8_t, LZMA1_PROPERTIES_SIZE> props{};
    if (auto read = input_.read_exact(props); !read) return read;

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    // lzma_properties_decode allocates the options block that filters[0].options points to. It is
    // released with std::free once the raw decoder has been set up, whether or not that setup
    // succeeded.
    if (lzma_properties_decode(&filters[0], nullptr, props.data(), props.size()) != LZMA_OK) {
      return fail("invalid Zip archive: Invalid LZMA header");
    }
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // A dictionary larger than the entry is never used; capping it keeps a hostile header from
    // claiming gigabytes.
    const std::uint64_t needed = std::max<std::uint64_t>(uncompressed_size, 4096);
    if (options->dict_size > needed) options->dict_size = static_cast<std::uint32_t>(needed);
    // The size is known from the directory; the end marker may or may not follow it.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // The declared uncompressed size is passed as two 32-bit halves.
    options->ext_size_low = static_cast<std::uint32_t>(uncompressed_size);
    options->ext_size_high = static_cast<std::uint32_t>(uncompressed_size >> 32);
    const lzma_ret rc = lzma_raw_decoder(&stream_, filters);
    std::free(options);
    if (rc != LZMA_OK) return fail("invalid Zip archive: Invalid LZMA header");
    return {};
  }

  Status init_xz() {
    // LZMA_CONCATENATED accepts several .xz streams back to back. With this flag the end is only
    // reported after LZMA_FINISH, which read sends when the input is exhausted. XZ_MEMORY_LIMIT
    // turns an oversized dictionary into LZMA_MEMLIMIT_ERROR.
    if (lzma_stream_decoder(&stream_, XZ_MEMORY_LIMIT, LZMA_CONCATENATED) != LZMA_OK) {
      return fail("i/o error: Out of memory for XZ");
    }
    return {};
  }

  // The ZIP LZMA header belongs to the entry's data: it is read with the first
  // read, so a damaged one is a data failure, not a failure to open the entry.
  void defer_zip_lzma_header(std::uint64_t uncompressed_size) { zip_header_size_ = uncompressed_size; }

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (ended_) return 0;
    // The deferred header is parsed exactly once, on the first read. If it is bad, the error is
    // returned once and ended_ makes every later read return 0.
    if (zip_header_size_) {
      const std::uint64_t size = *zip_header_size_;
      zip_header_size_.reset();
      if (auto started = init_zip_lzma(size); !started) {
        ended_ = true;
        return fail(started.error());
      }
    }
    stream_.next_out = out.data();
    stream_.avail_out = out.size();
    while (stream_.avail_out == out.size()) {
      auto chunk = input_.available();
      if (!chunk) return fail(chunk.error());
      stream_.next_in = chunk->data();
      stream_.avail_in = chunk->size();
      // An empty chunk means the range is exhausted. LZMA_FINISH tells liblzma that no more input
      // will come, so it either finishes or reports LZMA_BUF_ERROR.
      const lzma_ret rc = lzma_code(&stream_, chunk->empty() ? LZMA_FINISH : LZMA_RUN);
      const std::size_t used = chunk->size() - stream_.avail_in;
      input_.consume(used);
      if (rc == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc == LZMA_MEMLIMIT_ERROR || rc == LZMA_MEM_ERROR) {
        return fail(std::string("unsupported Zip archive: ") + format_ + " data needs too much memory");
      }
      // liblzma reports LZMA_BUF_ERROR with no input left when the stream was cut off before its
      // end.
      if (rc == LZMA_BUF_ERROR && chunk->empty()) return fail(TRUNCATED_DATA);
      if (rc != LZMA_OK) return corrupt(format_);
      // With the input exhausted and nothing produced or taken, the data ended early.
      if (stream_.avail_out == out.size() && used == 0 && chunk->empty()) return fail(TRUNCATED_DATA);
    }
    return out.size() - stream_.avail_out;
  }

 private:
  CompressedInput& input_;
  const char* format_;
  std::optional<std::uint64_t> zip_header_size_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};

// Decodes one or more Zstandard frames in sequence. The end is accepted only right after a frame
// has been fully decoded.
class ZstdDecoder final : public Decoder {
 public:
  explicit ZstdDecoder(CompressedInput& input) : input_(input) {}
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  Status init() {
    context_ = ZSTD_createDCtx();
    if (context_ == nullptr) return fail("i/o error: Out of memory for Zstandard");
    return {};
  }
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    // Loops until some output exists, since a return of 0 means the end. A pass may consume only
    // frame headers and produce nothing.
    while (output.pos == 0) {
      auto chunk = input_.available();
      if (!chunk) return fail(chunk.error());
      ZSTD_inBuffer input{chunk->data(), chunk->size(), 0};
      const std::size_t rc = ZSTD_decompressStream(context_, &output, &input);
      input_.consume(input.pos);
      if (ZSTD_isError(rc)) return corrupt("Zstandard");
      // Neither side moved in this pass. An empty chunk right after a complete frame is the normal
      // end; an empty chunk in mid-frame means the data was cut short; a non-empty chunk that is
      // not consumed means the data is damaged.
      if (output.pos == 0 && input.pos == 0) {
        // Nothing moved: either every frame is complete and the data has ended, or the data was cut short.
        if (chunk->empty() && frame_complete_) return 0;
        if (chunk->empty()) return fail(TRUNCATED_DATA);
        return corrupt("Zstandard");
      }
      // ZSTD_decompressStream returns 0 only when a frame is fully decoded and flushed. The flag
      // starts false, so an entry with no frames at all is reported as truncated.
      frame_complete_ = rc == 0;
      // Ends without another pass when the last frame has just completed and the range has no
      // bytes left.
      if (output.pos == 0 && frame_complete_ && input_.at_end()) return 0;
    }
    return output.pos;
  }

 private:
  CompressedInput& input_;
  ZSTD_DCtx* context_ = nullptr;
  bool frame_complete_ = false;
};

// Runs the given init member on the new decoder and returns it as a Decoder, or returns init's
// error. Args is deduced from both the member pointer and the arguments passed, so they must match
// exactly.
template <class D, class... Args>
Result<std::unique_ptr<Decoder>> started(std::unique_ptr<D> decoder, Status (D::*init)(Args...), Args... args) {
  if (auto status = ((*decoder).*init)(args...); !status) return fail(status.error());
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace

bool is_supported_method(std::uint16_t m) {
  // AES (99) is deliberately absent; ZipArchive::entry rejects it as needing a password before
  // this check runs.
  return m == method::STORED || m == method::DEFLATE || m == method::DEFLATE64 || m == method::BZIP2 ||
         m == method::LZMA || m == method::ZSTANDARD || m == method::XZ;
}

// uncompressed_size is the size the entry declares. It selects the whole-buffer Deflate path and
// caps the LZMA dictionary. LZMA is returned without setup because its header is read on the first
// read; Deflate64 needs no setup at all.
Result<std::unique_ptr<Decoder>> make_decoder(std::uint16_t m, CompressedInput& input,
                                              std::uint64_t uncompressed_size) {
  switch (m) {
    case method::STORED: return std::unique_ptr<Decoder>(std::make_unique<StoredDecoder>(input));
    case method::DEFLATE:
#ifdef LAUNCHER_HAVE_LIBDEFLATE
      // With libdeflate built in, a Deflate entry of at most WHOLE_DEFLATE_LIMIT declared bytes is
      // decoded in one piece; larger entries stream through zlib.
      if (uncompressed_size <= WHOLE_DEFLATE_LIMIT) {
        return std::unique_ptr<Decoder>(std::make_unique<WholeDeflateDecoder>(input, uncompressed_size));
      }
#endif
      return started(std::make_unique<DeflateDecoder>(input), &DeflateDecoder::init);
    case method::DEFLATE64: return make_deflate64_decoder(input);
    case method::BZIP2: return started(std::make_unique<Bzip2Decoder>(input), &Bzip2Decoder::init);
    case method::LZMA: {
      auto decoder = std::make_unique<LzmaDecoder>(input, "LZMA");
      decoder->defer_zip_lzma_header(uncompressed_size);
      return std::unique_ptr<Decoder>(std::move(decoder));
    }
    case method::ZSTANDARD: return started(std::make_unique<ZstdDecoder>(input), &ZstdDecoder::init);
    case method::XZ: return started(std::make_unique<LzmaDecoder>(input, "XZ"), &LzmaDecoder::init_xz);
    default: return fail("unsupported Zip archive: Compression method not supported");
  }
}

}  // namespace launcher::zip
