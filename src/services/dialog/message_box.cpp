#include "message_box.h"

#include <utility>

namespace dialog {

namespace {

GtkResponseType response_of(ButtonRole role) {
  switch (role) {
    case ButtonRole::Ok: return GTK_RESPONSE_OK;
    case ButtonRole::Cancel: return GTK_RESPONSE_CANCEL;
    case ButtonRole::Yes: return GTK_RESPONSE_YES;
    case ButtonRole::No: return GTK_RESPONSE_NO;
  }
  return GTK_RESPONSE_OK;
}

GtkMessageType message_type_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return GTK_MESSAGE_INFO;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

struct PendingBox {
  MessageButtons buttons;
  std::function<void(std::string)> on_answer;
};

void on_response(GtkDialog* box, gint response, gpointer data) {
  auto* pending = static_cast<PendingBox*>(data);
  // Escape, the window's close button and a destroyed parent all arrive as responses that
  // match no button: they decline.
  std::string answer = pending->buttons.closed_answer;
  for (const auto& button : pending->buttons.buttons)
    if (response_of(button.role) == response) answer = button.answer;
  auto on_answer = std::exchange(pending->on_answer, nullptr);
  // Destroying the box disconnects this handler and frees `pending`.
  gtk_widget_destroy(GTK_WIDGET(box));
  if (on_answer) on_answer(std::move(answer));
}

}  // namespace

void show_message_box(GtkWindow* parent, MessageBoxRequest request, std::function<void(std::string answer)> on_answer) {
  GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          message_type_of(request.kind), GTK_BUTTONS_NONE, "%s", request.message.c_str());
  if (request.title) gtk_window_set_title(GTK_WINDOW(box), request.title->c_str());
  for (const auto& button : request.buttons.buttons) {
    // A plain label: custom labels are shown as given, underscores included.
    GtkWidget* widget = gtk_button_new_with_label(button.label.c_str());
    gtk_widget_set_can_default(widget, TRUE);
    gtk_widget_show(widget);
    gtk_dialog_add_action_widget(GTK_DIALOG(box), widget, response_of(button.role));
  }
  // Return presses the default button, which also takes the focus: the accepting one (shown last)
  // or the declining one (shown first).
  if (!request.buttons.buttons.empty()) {
    const auto& buttons = request.buttons.buttons;
    const auto& chosen = request.default_button == DefaultButton::Declining ? buttons.front() : buttons.back();
    gtk_dialog_set_default_response(GTK_DIALOG(box), response_of(chosen.role));
  }

  auto* pending = new PendingBox{std::move(request.buttons), std::move(on_answer)};
  g_signal_connect_data(box, "response", G_CALLBACK(on_response), pending,
                        +[](gpointer data, GClosure*) {
                          // A box destroyed without any response still answers, as closed.
                          auto* left = static_cast<PendingBox*>(data);
                          if (left->on_answer) left->on_answer(left->buttons.closed_answer);
                          delete left;
                        },
                        GConnectFlags{});
  gtk_window_present(GTK_WINDOW(box));
}

}  // namespace dialog
