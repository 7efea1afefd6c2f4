#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

enum class CspHashKind { Script, Style };

// A policy source of the form 'sha256-<base64>' computed at build time from the exact bytes it allows.
struct CspHash {
  CspHashKind kind;
  std::string_view value;
};

struct EmbeddedAsset {
  std::string_view key;  // path in the build output, beginning with "/"
  std::span<const unsigned char> brotli_stream;
};

struct PageHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

// The page files built into the program, stored compressed and decompressed per request.
class AssetTable {
 public:
  AssetTable(std::span<const EmbeddedAsset> entries, std::span<const CspHash> global_hashes,
             std::span<const PageHashes> page_hashes)
      : entries_(entries), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

  // Decompressed bytes of `key` ("/x" or "x"); nothing when absent or the stream does not decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  // The global hashes followed by the page's own.
  std::vector<CspHash> hashes_for(std::string_view key) const;
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  const EmbeddedAsset* find(std::string_view key) const;

  std::span<const EmbeddedAsset> entries_;
  std::span<const CspHash> global_hashes_;
  std::span<const PageHashes> page_hashes_;
};

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> stream);

}  // namespace framework
