/*
 * Shows a GTK file chooser without blocking and reports the result through a callback that runs
 * once. The callback lives in a heap object owned by the signal connection: the response handler
 * takes it out and calls it, and the connection's cleanup frees the object, answering as cancelled
 * if nobody took it. Whoever changes one of these two paths must keep the other in step, or the
 * caller is answered twice or not at all.
 */
#include "folder_chooser.h"

#include <system_error>
#include <utility>

namespace dialog {

namespace {

// An empty `on_chosen` means the answer has already been taken.
struct PendingChooser {
  std::function<void(ChooserAnswer)> on_chosen;
};

ChooserAnswer chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  // The caller owns both the list and each string in it, so the strings are freed in the loop and
  // the list after it.
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(names);
  // Only local files have a file name; a selection without one is as good as none.
  if (paths.empty()) return std::nullopt;
  return paths;
}

void on_response(GtkDialog* chooser, gint response, gpointer data) {
  auto* pending = static_cast<PendingChooser*>(data);
  // The paths are read while the chooser still exists. Any response but accept, such as Cancel or
  // Escape, counts as cancelled.
  ChooserAnswer answer = response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(chooser)) : std::nullopt;
  // Emptied before the destroy, whose cleanup would otherwise find the callback still set and
  // answer a second time. The local copy also outlives `pending`.
  auto on_chosen = std::exchange(pending->on_chosen, nullptr);
  gtk_widget_destroy(GTK_WIDGET(chooser));  // frees `pending`
  if (on_chosen) on_chosen(std::move(answer));
}

// Falls back from the path itself to its parent: for a missing `/a/docs/new.txt` the chooser opens
// in `/a/docs`. If that is missing too, GTK's own starting folder stays. The error code keeps the
// checks from throwing; a failed check simply counts as no.
void start_at(GtkFileChooser* chooser, const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else if (std::filesystem::exists(path, error)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  } else if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
}

}  // namespace

void show_chooser(GtkWindow* parent, const ChooserRequest& request, std::function<void(ChooserAnswer)> on_chosen) {
  const bool folder = request.target == ChooserTarget::Folder;
  const std::string title = request.title ? *request.title : folder ? "Select Folder" : "Open File";
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      title.c_str(), parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, folder ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  // Restricts the choice to files with a local path, since the answer is made of file names.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.selection == Selection::Multiple);
  if (request.default_path && !request.default_path->empty()) start_at(GTK_FILE_CHOOSER(chooser), *request.default_path);

  auto* pending = new PendingChooser{std::move(on_chosen)};
  // GLib runs the cleanup function when the handler is disconnected, which destroying the chooser
  // brings about.
  g_signal_connect_data(chooser, "response", G_CALLBACK(on_response), pending,
                        +[](gpointer data, GClosure*) {
                          // A chooser destroyed without any response still answers, as cancelled.
                          auto* left = static_cast<PendingChooser*>(data);
                          if (left->on_chosen) left->on_chosen(std::nullopt);
                          delete left;
                        },
                        GConnectFlags{});
  gtk_window_present(GTK_WINDOW(chooser));
}

}  // namespace dialog
