#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace opener {

// Shows the items selected in the file manager (org.freedesktop.FileManager1.ShowItems); when no
// file manager answers, asks the desktop portal to open each item's folder. Blocks on D-Bus:
// call it from a worker thread.
std::expected<void, std::string> reveal_items(const std::vector<std::filesystem::path>& items);

}  // namespace opener
