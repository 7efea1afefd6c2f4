/*
 * Looks up embedded page files by path and decompresses them with Brotli on each request. The
 * table holds only spans, so the arrays behind them must outlive it. Lookups first bring the key
 * to the stored form with a leading slash, so "index.html" and "/index.html" mean the same entry.
 */
#include "asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace framework {

namespace {

std::string with_leading_slash(std::string_view key) {
  return key.starts_with('/') ? std::string(key) : "/" + std::string(key);
}

}  // namespace

// A linear scan in which the first match wins; the result points into the table's own entries.
const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  const std::string wanted = with_leading_slash(key);
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.key == wanted; });
  return found == entries_.end() ? nullptr : &*found;
}

bool AssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const EmbeddedAsset* asset = find(key);
  if (!asset) return std::nullopt;
  return brotli_decompress(asset->brotli_stream);
}

// A page without hashes of its own gets just the global ones. Duplicates are kept.
std::vector<CspHash> AssetTable::hashes_for(std::string_view key) const {
  std::vector<CspHash> hashes(global_hashes_.begin(), global_hashes_.end());
  const std::string wanted = with_leading_slash(key);
  for (const auto& page : page_hashes_)
    if (page.key == wanted) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  return hashes;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> stream) {
  // 4 KiB in, 4 KiB out, into a growing buffer: the stored streams are small and decoded per request.
  constexpr std::size_t kChunk = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> output;
  std::uint8_t buffer[kChunk];
  std::size_t offset = 0;
  for (;;) {
    // A 10000-byte stream is fed as 4096, 4096 and 1808 bytes.
    const std::size_t chunk = std::min(kChunk, stream.size() - offset);
    std::size_t available_in = chunk;
    const std::uint8_t* next_in = stream.data() + offset;
    BrotliDecoderResult result;
    // One input chunk can expand to far more than 4 KiB, so the output buffer is emptied until the
    // decoder stops asking for room.
    do {
      std::size_t available_out = kChunk;
      std::uint8_t* next_out = buffer;
      result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
      output.insert(output.end(), buffer, buffer + (kChunk - available_out));
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    offset += chunk - available_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return output;
    // Input used up without success means a truncated stream, and the partial output is dropped.
    // An empty stream ends here on the first pass.
    if (result == BROTLI_DECODER_RESULT_ERROR || offset >= stream.size()) return std::nullopt;
  }
}

}  // namespace framework
