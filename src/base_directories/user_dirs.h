#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace base_directories {

// The folder that `key` (for example "XDG_DOCUMENTS_DIR") names in the text of a
// user-dirs.dirs file: "$HOME/..." or an absolute path, the last valid line winning.
// Relative values are ignored, as the XDG user directories format allows only these two.
std::optional<std::filesystem::path> user_dir_entry(std::string_view file_text, std::string_view key,
                                                    const std::filesystem::path& home);

}  // namespace base_directories
