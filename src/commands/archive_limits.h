#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "http_client/easy_request.h"

namespace helper::commands {

inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Bounds that keep a hostile or broken server from filling the disk or stalling a worker forever.
struct ArchiveLimits {
  http_client::Limits http{};
  std::uint64_t max_archive_bytes = 4 * kGiB;    // The downloaded ZIP file itself.
  std::uint64_t max_expanded_bytes = 16 * kGiB;  // All entries together once unpacked.
  std::size_t max_entries = 100'000;
};

// A limit as people read it: "4 GiB", "10 MiB" or a plain byte count.
inline std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace helper::commands
