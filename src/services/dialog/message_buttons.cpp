/*
 * Turns the JSON `kind` and `buttons` arguments into typed values for a message box, or into a
 * reason why they are not valid. Standard names and custom labels both end up as a
 * `MessageButtons` whose first button declines and whose last accepts. The message box relies on
 * that order to pick its default button, and the answer for a box closed without a button is taken
 * from the first one, so a new set must keep it.
 */
#include "message_buttons.h"

#include <optional>

namespace dialog {

namespace {

constexpr std::string_view kButtonsReason =
    "expected \"Ok\", \"OkCancel\", \"YesNo\", \"YesNoCancel\" or an object of custom labels "
    "({ok}, {ok, cancel}, {yes, no} or {yes, no, cancel})";

MessageButton standard(ButtonRole role) {
  switch (role) {
    case ButtonRole::Ok: return {role, "OK", "Ok"};
    case ButtonRole::Cancel: return {role, "Cancel", "Cancel"};
    case ButtonRole::Yes: return {role, "Yes", "Yes"};
    case ButtonRole::No: return {role, "No", "No"};
  }
  return {role, "OK", "Ok"};
}

// `roles` must not be empty, because the first button is read below. `YesNoCancel` is laid out as
// Cancel, No, Yes and closes as "Cancel"; `YesNo` closes as "No".
MessageButtons standard_set(std::vector<ButtonRole> roles) {
  MessageButtons set;
  for (const auto role : roles) set.buttons.push_back(standard(role));
  // The first button in display order is the declining one; a lone OK button is its own answer.
  set.closed_answer = set.buttons.front().answer;
  return set;
}

// Names match exactly, including case: "okcancel" yields nothing, and the caller turns that into
// an error.
std::optional<MessageButtons> standard_from_name(std::string_view name) {
  if (name == "Ok") return standard_set({ButtonRole::Ok});
  if (name == "OkCancel") return standard_set({ButtonRole::Cancel, ButtonRole::Ok});
  if (name == "YesNo") return standard_set({ButtonRole::No, ButtonRole::Yes});
  if (name == "YesNoCancel") return standard_set({ButtonRole::Cancel, ButtonRole::No, ButtonRole::Yes});
  return std::nullopt;
}

// Custom labels: each button shows its label and answers with it.
std::optional<MessageButtons> custom_from_object(const nlohmann::json& object) {
  // A label that is not a string yields nothing, and that refuses the whole object.
  const auto label = [&](const char* key) -> std::optional<std::string> {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const auto has = [&](const char* key) { return object.contains(key); };

  // Checking the size along with the keys refuses extra or unknown ones: `{yes, no, maybe}` has
  // three keys but no `cancel`, so it fits no layout. The layout fixes the display order, whatever
  // order the page wrote the keys in.
  std::vector<std::pair<ButtonRole, const char*>> layout;
  if (object.size() == 1 && has("ok")) layout = {{ButtonRole::Ok, "ok"}};
  else if (object.size() == 2 && has("ok") && has("cancel")) layout = {{ButtonRole::Cancel, "cancel"}, {ButtonRole::Ok, "ok"}};
  else if (object.size() == 2 && has("yes") && has("no")) layout = {{ButtonRole::No, "no"}, {ButtonRole::Yes, "yes"}};
  else if (object.size() == 3 && has("yes") && has("no") && has("cancel"))
    layout = {{ButtonRole::Cancel, "cancel"}, {ButtonRole::No, "no"}, {ButtonRole::Yes, "yes"}};
  else return std::nullopt;

  MessageButtons set;
  for (const auto& [role, key] : layout) {
    const auto text = label(key);
    if (!text) return std::nullopt;
    // The label doubles as the answer: `{"ok": "Save", "cancel": "Discard"}` shows Discard, then
    // Save, and gives back "Save" when that is pressed and "Discard" when the box is closed.
    set.buttons.push_back({role, *text, *text});
  }
  set.closed_answer = set.buttons.front().answer;
  return set;
}

}  // namespace

std::expected<MessageKind, std::string> message_kind_from(const nlohmann::json* kind) {
  // An explicit null means the same as a missing argument.
  if (!kind || kind->is_null()) return MessageKind::Info;
  if (kind->is_string()) {
    const auto& text = kind->get_ref<const std::string&>();
    if (text == "info") return MessageKind::Info;
    if (text == "warning") return MessageKind::Warning;
    if (text == "error") return MessageKind::Error;
  }
  // Reached by unknown words and by values that are not strings; `dump` can print either.
  return std::unexpected("expected \"info\", \"warning\" or \"error\", found " + kind->dump());
}

std::expected<MessageButtons, std::string> message_buttons_from(const nlohmann::json* buttons) {
  if (!buttons || buttons->is_null()) return standard_set({ButtonRole::Ok});
  std::optional<MessageButtons> set;
  // Other JSON types, such as a number or an array, leave `set` empty and share the error below
  // with unknown names and unfit objects.
  if (buttons->is_string()) set = standard_from_name(buttons->get_ref<const std::string&>());
  else if (buttons->is_object()) set = custom_from_object(*buttons);
  if (!set) return std::unexpected(std::string(kButtonsReason) + ", found " + buttons->dump());
  return std::move(*set);
}

// Compares roles rather than labels, so it works the same for custom buttons.
std::string answer_for(const MessageButtons& buttons, ButtonRole role) {
  for (const auto& button : buttons.buttons)
    if (button.role == role) return button.answer;
  return buttons.closed_answer;
}

}  // namespace dialog
