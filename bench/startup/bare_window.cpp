// The smallest WebKitGTK program that shows a page from a custom scheme: the baseline that
// startup_bench.py measures the real program against. It serves a one-line page, or with a folder
// argument that folder's files (the page bundle), and lets WebDriver attach as the program does.
//   bare_window [--no-compositing] [FOLDER]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kOneLinePage[] =
    "<!doctype html><div id=app></div><script>app.innerHTML='<div class=v-application>bare</div>';"
    "performance.mark('app-mounted')</script>";

// The suffix match is case-sensitive, so a file called A.HTML goes out as
// application/octet-stream.
const char* content_type(const std::string& path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  return "application/octet-stream";
}

// Answers one request for the custom scheme. With a null folder every path gets the built-in page;
// otherwise the path is looked up below the folder, and a file that cannot be read leaves the
// stream null, which ends in a not-found error.
void serve(WebKitURISchemeRequest* request, gpointer folder) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  GInputStream* stream = nullptr;
  gint64 length = -1;
  if (folder == nullptr) {
    // No destroy function is passed, as the static array outlives the stream.
    stream = g_memory_input_stream_new_from_data(kOneLinePage, std::strlen(kOneLinePage), nullptr);
    length = std::strlen(kOneLinePage);
    // Whatever path was asked for, the type is then worked out as text/html.
    path = "/index.html";
  } else {
    if (path == "/" || path.empty()) path = "/index.html";
    gchar* contents = nullptr;
    gsize size = 0;
    gchar* file = g_build_filename(static_cast<const char*>(folder), path.c_str(), nullptr);
    if (g_file_get_contents(file, &contents, &size, nullptr)) {
      // The stream takes over the buffer and frees it with g_free, so it is not freed here.
      stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(size), g_free);
      length = static_cast<gint64>(size);
    }
    g_free(file);
  }
  if (stream == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  webkit_uri_scheme_request_finish(request, stream, length, content_type(path));
  // Finishing the request takes its own reference to the stream; this drops the one from its
  // creation.
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool compositing = true;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-compositing") == 0) compositing = false;
    else folder = argv[i];
  }

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // The folder reaches serve as user data. It points into argv, which lasts as long as main, so no
  // destroy function is needed.
  webkit_web_context_register_uri_scheme(context, "bench", serve, const_cast<char*>(folder), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  // Static, so that the captureless callback below can return it; it is assigned further down,
  // before gtk_main runs.
  static WebKitWebView* view = nullptr;
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session) {
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*) -> WebKitWebView* { return view; }),
                                        nullptr);
                     }),
                     nullptr);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  // WebKit expects the view returned from create-web-view to be one built as controlled by
  // automation, and that property can be set only at construction, so both depend on the same
  // flag.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                      automation, nullptr));
  if (!compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "bench://app/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
