#pragma once
// The page's files, compiled in as Brotli streams and decompressed on request.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/asset_source.h"

namespace launcher::ctx {

enum class DigestKind { script, style };

struct CspDigest {
  DigestKind kind;
  std::string source;  // "'sha256-...'"
};

class AssetTable final : public fw::AssetSource {
 public:
  struct Row {
    std::span<const std::uint8_t> brotli;
    std::string_view content_type;
  };

  AssetTable() = default;
  AssetTable(std::map<std::string, Row, std::less<>> rows, std::vector<CspDigest> global_digests,
             std::map<std::string, std::vector<CspDigest>, std::less<>> per_page_digests);

  // The row's bytes decompressed; none when no row has exactly this key.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::optional<std::string_view> content_type(std::string_view key) const override;

  const std::map<std::string, Row, std::less<>>& rows() const { return rows_; }
  const std::vector<CspDigest>& global_digests() const { return global_digests_; }
  const std::vector<CspDigest>& page_digests(std::string_view key) const;

 private:
  std::map<std::string, Row, std::less<>> rows_;
  std::vector<CspDigest> global_digests_;
  std::map<std::string, std::vector<CspDigest>, std::less<>> per_page_digests_;
};

// The table generated from the built page.
AssetTable embedded_asset_table();

}  // namespace launcher::ctx
