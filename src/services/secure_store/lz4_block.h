#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "services/secure_store/bytes.h"

namespace secure_store {

// The snapshot's compression layer: one LZ4 block, with no frame and no size field.
Bytes compress_lz4_block(std::span<const std::uint8_t> input);

// Decodes sequence by sequence until the input is used up, growing the output as it goes.
// Unlike standard decoders it accepts a match that ends at the very last byte and an empty
// final literal run. Fails with "Unexpected End" or "Invalid Duplicate".
std::expected<Bytes, std::string> decompress_lz4_block(std::span<const std::uint8_t> input);

}  // namespace secure_store
