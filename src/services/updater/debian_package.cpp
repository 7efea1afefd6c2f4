/*
 * Recognises a package by its first 21 bytes.
 */
#include "debian_package.h"

#include <algorithm>
#include <string_view>

namespace updater {

bool looks_like_debian_package(std::span<const std::uint8_t> data) {
  constexpr std::string_view kMagic = "!<arch>\ndebian-binary";
  // The magic has 8 + 13 = 21 bytes, so std::equal stays within the data.
  return data.size() > 20 && std::equal(kMagic.begin(), kMagic.end(), data.begin());
}

}  // namespace updater
