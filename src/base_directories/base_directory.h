/*
 * Numbers the base directories and turns a number received from the page into the matching
 * enumerator.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace base_directories {

// The numbers are the page's wire values for resolve-directory.
enum class BaseDirectory : std::uint8_t {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
};

inline std::optional<BaseDirectory> base_directory_from_number(std::int64_t number) {
  // The enumerators fill 1 to 23 without gaps, so this range check is enough; adding one means
  // raising the upper bound.
  if (number < 1 || number > 23) return std::nullopt;
  return static_cast<BaseDirectory>(number);
}

}  // namespace base_directories
