#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "manifest.h"

namespace framework {

struct MenuItem {
  std::string id;
  std::string label;
};

using MenuEventHandler = std::function<void(const std::string& item_id)>;

// The names tried, in order, for the desktop's application-indicator library.
inline constexpr const char* kIndicatorLibraries[] = {
    "libayatana-appindicator3.so.1",
    "libappindicator3.so.1",
    "libayatana-appindicator3.so",
    "libappindicator3.so",
};

// Shows a tray icon with a menu through the indicator library loaded at run time. The icon stays
// until the process ends. Fails with the load errors when no indicator library is present.
std::expected<void, std::string> show_tray_icon(const std::string& id, const RgbaIcon& icon,
                                                const std::filesystem::path& icon_folder,
                                                const std::vector<MenuItem>& items, MenuEventHandler on_item);

}  // namespace framework
