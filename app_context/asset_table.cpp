#include "app_context/asset_table.h"

#include <brotli/decode.h>

namespace launcher::ctx {
namespace {

// A Brotli stream decoded whole; none when it is corrupt or cut short.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> input) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Pictures barely shrink, text about four times: start at twice the input and double.
  out.resize(std::max<std::size_t>(input.size() * 2, 4096));
  std::size_t available_in = input.size();
  const std::uint8_t* next_in = input.data();
  std::size_t written = 0;
  BrotliDecoderResult result;
  while (true) {
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    out.resize(out.size() * 2);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left after the end of the stream mean the row is not one clean stream either.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  out.resize(written);
  out.shrink_to_fit();  // a served picture should not keep a doubled buffer alive
  return out;
}

}  // namespace

AssetTable::AssetTable(std::map<std::string, Row, std::less<>> rows, std::vector<CspDigest> global_digests,
                       std::map<std::string, std::vector<CspDigest>, std::less<>> per_page_digests)
    : rows_(std::move(rows)),
      global_digests_(std::move(global_digests)),
      per_page_digests_(std::move(per_page_digests)) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  auto it = rows_.find(key);
  if (it == rows_.end()) return std::nullopt;
  return brotli_decompress(it->second.brotli);
}

std::optional<std::string_view> AssetTable::content_type(std::string_view key) const {
  auto it = rows_.find(key);
  if (it == rows_.end()) return std::nullopt;
  return it->second.content_type;
}

const std::vector<CspDigest>& AssetTable::page_digests(std::string_view key) const {
  static const std::vector<CspDigest> none;
  auto it = per_page_digests_.find(key);
  return it == per_page_digests_.end() ? none : it->second;
}

}  // namespace launcher::ctx
