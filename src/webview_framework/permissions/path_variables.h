#pragma once

#include <optional>
#include <string_view>

#include "base_directories/base_directory.h"

namespace permissions {

// The base directory that a path pattern's first component names ("$DOCUMENT", "$APPLOG", ...),
// compared case-sensitively; other "$" words are ordinary text.
std::optional<base_directories::BaseDirectory> path_variable(std::string_view component);

}  // namespace permissions
