#pragma once

#include <zip.h>

#include <string>

namespace helper::commands {

// libzip's error as the ZIP reader's description: "invalid Zip archive: ...",
// "unsupported Zip archive: ..." or "i/o error: ...".
std::string describe_zip_error(zip_error_t* error);
std::string describe_zip_error(int libzip_code);

inline constexpr const char* kPasswordRequired = "unsupported Zip archive: Password required to decrypt file";
inline constexpr const char* kMethodNotSupported = "unsupported Zip archive: Compression method not supported";

}  // namespace helper::commands
