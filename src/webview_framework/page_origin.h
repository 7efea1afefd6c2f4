#pragma once

namespace framework {

// The origin the page is served from.
inline constexpr const char* kPageScheme = "helper";
inline constexpr const char* kPageOrigin = "helper://localhost";

}  // namespace framework
