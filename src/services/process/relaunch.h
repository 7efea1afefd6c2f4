#pragma once

#include <expected>
#include <string>

#include "launch_record.h"

namespace process {

// Starts the recorded program anew with the recorded arguments and does not wait for it.
std::expected<void, std::string> start_again(const LaunchRecord& launch);

}  // namespace process
