#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "message_buttons.h"

namespace dialog {

struct MessageBoxRequest {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons;
};

// Shows a message box modal to `parent` (may be null) without blocking the event loop;
// `on_answer` runs once, on the GUI thread, with the answer when the box closes. GUI thread only.
void show_message_box(GtkWindow* parent, MessageBoxRequest request, std::function<void(std::string answer)> on_answer);

}  // namespace dialog
