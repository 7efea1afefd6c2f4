#pragma once

#include <cstdint>
#include <span>

namespace updater {

// Whether the bytes start as a Debian package does: the ar signature, then the member "debian-binary".
bool looks_like_debian_package(std::span<const std::uint8_t> data);

}  // namespace updater
