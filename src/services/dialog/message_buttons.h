#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dialog {

enum class MessageKind { Info, Warning, Error };

// The role decides the answer of a standard button and which button is the box's default.
enum class ButtonRole { Ok, Cancel, Yes, No };

struct MessageButton {
  ButtonRole role;
  std::string label;   // what the button shows
  std::string answer;  // what the page gets back when it is pressed
};

// The buttons of one message box, in display order (the accepting button last).
struct MessageButtons {
  std::vector<MessageButton> buttons;
  // The answer of a box closed without a button (window closed, Escape): the declining one.
  std::string closed_answer;
};

// "info", "warning" or "error"; absent means info. The error is the reason for the argument error.
std::expected<MessageKind, std::string> message_kind_from(const nlohmann::json* kind);

// Absent (one OK button), "Ok", "OkCancel", "YesNo", "YesNoCancel", or an object of custom labels:
// {ok}, {ok, cancel}, {yes, no} or {yes, no, cancel}. The error is the reason for the argument error.
std::expected<MessageButtons, std::string> message_buttons_from(const nlohmann::json* buttons);

// The answer for the button with `role`; the closed answer when the box has no such button.
std::string answer_for(const MessageButtons& buttons, ButtonRole role);

}  // namespace dialog
