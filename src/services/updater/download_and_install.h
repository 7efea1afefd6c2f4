#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "update_check.h"

namespace updater {

// Receives the download's progress messages ("Started", "Progress", "Finished").
using ProgressSink = std::function<void(nlohmann::json message)>;

// Downloads the offered package into memory, up to `package_max_mib` MiB, seals it in a memory file,
// and only then checks over the sealed bytes its signature against `public_key` and that it is a
// Debian package, and installs exactly those bytes.
std::expected<void, std::string> download_and_install(const OfferedUpdate& update, const std::string& public_key,
                                                      const ProgressSink& progress, std::uint64_t package_max_mib);

}  // namespace updater
