/*
 * Lets the page show message boxes and file choosers through two asynchronous bridge commands.
 * Each handler parses its arguments first and rejects bad ones without showing anything, then
 * hands the GTK work to the main thread. Showing a dialog returns at once, so the responder is
 * copied into the dialog's callback and resolved when the user closes it. For a chooser, the
 * callback also opens the runtime file scope to the chosen paths before it answers.
 */
#include "dialog_service.h"

#include <nlohmann/json.hpp>

#include "folder_chooser.h"
#include "message_box.h"
#include "message_buttons.h"
#include "webview_framework/application.h"
#include "webview_framework/bridge/arguments.h"
#include "webview_framework/main_thread.h"

namespace dialog {

namespace {

constexpr const char* kOwnerWindow = "main";

// Looked up at the moment a dialog is shown, not at setup. When there is no such window the result
// is null, which both dialogs accept as having no parent.
GtkWindow* owner_window(framework::Application& app) {
  framework::Window* window = app.window(kOwnerWindow);
  return window ? window->gtk_window() : nullptr;
}

// Stops at the first bad argument, in the order read here. The errors of `args` are passed on as
// they are, while the kind and button parsers give only a reason, so `argument_error` adds the
// command and argument name.
std::expected<MessageBoxRequest, std::string> message_request_from(const framework::InvokeRequest& request) {
  const framework::Arguments args(request.command, request.args());
  MessageBoxRequest box;
  auto message = args.string("message");
  if (!message) return std::unexpected(message.error());
  box.message = std::move(*message);
  auto title = args.optional_string("title");
  if (!title) return std::unexpected(title.error());
  box.title = std::move(*title);
  const auto kind = message_kind_from(args.find("kind"));
  if (!kind) return std::unexpected(framework::argument_error(request.command, "kind", kind.error()));
  box.kind = *kind;
  auto buttons = message_buttons_from(args.find("buttons"));
  if (!buttons) return std::unexpected(framework::argument_error(request.command, "buttons", buttons.error()));
  box.buttons = std::move(*buttons);
  const auto decline_by_default = args.optional_bool("declineByDefault", false);
  if (!decline_by_default) return std::unexpected(decline_by_default.error());
  box.default_button = *decline_by_default ? DefaultButton::Declining : DefaultButton::Accepting;
  return box;
}

// The chooser knows nothing of `recursion`; it is carried along for the callback, which uses it
// only when folders were chosen.
struct OpenRequest {
  ChooserRequest chooser;
  permissions::Recursion recursion = permissions::Recursion::DirectEntries;
};

std::expected<OpenRequest, std::string> open_request_from(const framework::InvokeRequest& request) {
  const framework::Arguments outer(request.command, request.args());
  const nlohmann::json* given = outer.find("options");
  // Missing options count as an empty object, so every default below applies: one file, no title
  // and no starting path. The target is always set here, so the `Folder` default of
  // `ChooserRequest` never shows through.
  const nlohmann::json options = given ? *given : nlohmann::json::object();
  if (!options.is_object())
    return std::unexpected(framework::argument_error(request.command, "options", "expected an object, found " + options.dump()));
  const framework::Arguments args(request.command, options);

  OpenRequest open;
  const auto directory = args.optional_bool("directory", false);
  if (!directory) return std::unexpected(directory.error());
  open.chooser.target = *directory ? ChooserTarget::Folder : ChooserTarget::File;
  const auto multiple = args.optional_bool("multiple", false);
  if (!multiple) return std::unexpected(multiple.error());
  open.chooser.selection = *multiple ? Selection::Multiple : Selection::Single;
  const auto recursive = args.optional_bool("recursive", false);
  if (!recursive) return std::unexpected(recursive.error());
  open.recursion = *recursive ? permissions::Recursion::AllDescendants : permissions::Recursion::DirectEntries;
  auto title = args.optional_string("title");
  if (!title) return std::unexpected(title.error());
  open.chooser.title = std::move(*title);
  auto default_path = args.optional_string("defaultPath");
  if (!default_path) return std::unexpected(default_path.error());
  open.chooser.default_path = std::move(*default_path);
  return open;
}

// Holds no state of its own: what a pending dialog needs travels in the lambda captures. `app` is
// captured by reference, so it must outlive the registered commands and any dialog still open.
class DialogService final : public framework::Service {
 public:
  std::string_view name() const override { return "dialog"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    auto& bridge = app.bridge();

    bridge.register_async_command("dialog|message", [&app](framework::InvokeRequest request, framework::Responder responder) {
      auto box = message_request_from(request);
      if (!box) return responder.reject(box.error());
      // `mutable` allows the box to be moved out of the capture instead of copied.
      framework::run_on_main_thread([&app, box = std::move(*box), responder]() mutable {
        show_message_box(owner_window(app), std::move(box),
                         [responder](std::string answer) { responder.resolve(nlohmann::json(std::move(answer))); });
      });
    });

    bridge.register_async_command("dialog|open", [&app](framework::InvokeRequest request, framework::Responder responder) {
      auto open = open_request_from(request);
      if (!open) return responder.reject(open.error());
      framework::run_on_main_thread([&app, open = std::move(*open), responder]() {
        // The callback takes its own copies of `open` and `responder`, because this lambda has
        // long returned when the user picks something.
        show_chooser(owner_window(app), open.chooser, [&app, open, responder](ChooserAnswer chosen) {
          // Cancelling is an ordinary outcome: the page gets null, not a rejection.
          if (!chosen) return responder.resolve(nlohmann::json(nullptr));
          // The page may reach what the user picked, for this run only; the scope must be
          // widened before the page learns the path.
          auto& scope = app.bridge().runtime_file_scope();
          nlohmann::json paths = nlohmann::json::array();
          for (const auto& path : *chosen) {
            if (open.chooser.target == ChooserTarget::Folder) scope.allow_directory(path, open.recursion);
            else scope.allow_file(path);
            paths.push_back(path.string());
          }
          // The shape follows the request, not the number of picks: one file chosen with
          // `multiple` set gives `["/a/x.txt"]`, without it `"/a/x.txt"`. `front()` needs at least
          // one element, which holds because `chosen_paths` turns an empty selection into no
          // answer.
          responder.resolve(open.chooser.selection == Selection::Multiple ? paths : paths.front());
        });
      });
    });
    return {};
  }
};

}  // namespace

std::unique_ptr<framework::Service> make_dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace dialog
