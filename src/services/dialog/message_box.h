#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "message_buttons.h"

namespace dialog {

// Which button Return presses. A question raised in front of someone typing elsewhere must not be
// accepted by a reflexive Return, so it can make the declining button the default.
enum class DefaultButton { Accepting, Declining };

struct MessageBoxRequest {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons;
  DefaultButton default_button = DefaultButton::Accepting;
};

// Shows a message box modal to `parent` (may be null) without blocking the event loop;
// `on_answer` runs once, on the GUI thread, with the answer when the box closes. GUI thread only.
void show_message_box(GtkWindow* parent, MessageBoxRequest request, std::function<void(std::string answer)> on_answer);

}  // namespace dialog
