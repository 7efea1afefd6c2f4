#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dialog {

enum class ChooserTarget { Folder, File };
enum class Selection { Single, Multiple };

struct ChooserRequest {
  ChooserTarget target = ChooserTarget::Folder;
  Selection selection = Selection::Single;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
};

// The chosen paths, or nothing when the user cancelled.
using ChooserAnswer = std::optional<std::vector<std::filesystem::path>>;

// Shows the desktop's file chooser modal to `parent` (may be null) without blocking the event
// loop; `on_chosen` runs once, on the GUI thread, when it closes. GUI thread only.
void show_chooser(GtkWindow* parent, const ChooserRequest& request, std::function<void(ChooserAnswer)> on_chosen);

}  // namespace dialog
