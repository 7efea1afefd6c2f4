/*
 * Wraps one top-level GTK window around a WebKit view. The constructor applies the configuration
 * and shows only the view inside, so nothing appears on screen before show(). show_message
 * replaces the view with a label, and no method here puts the view back; load and reload still
 * reach it through the reference the constructor took.
 */
#include "window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "context_menu.h"

namespace framework {

namespace {

GdkPixbuf* pixbuf_from(const RgbaIcon& icon) {
  // Static bytes are not copied, and the window keeps the pixbuf as its icon, so icon.pixels must
  // stay alive and unchanged as long as the icon is in use.
  GBytes* bytes = g_bytes_new_static(icon.pixels.data(), icon.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

Window::Window(const WindowConfig& config, WebKitWebContext* context, const RgbaIcon& icon,
               ControlledByAutomation automation)
    : label_(config.label), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // The mask makes GTK read only the two minimum fields; the zeros in the others have no effect.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (!icon.pixels.empty()) {
    GdkPixbuf* pixbuf = pixbuf_from(icon);
    gtk_window_set_icon(window_, pixbuf);
    // The window holds its own reference, so ours can go.
    g_object_unref(pixbuf);
  }

  // Both properties can be set only at construction, hence g_object_new with properties.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                           automation == ControlledByAutomation::Yes, nullptr));
  // Compositing costs more than it gives this page: with software GL, as on machines without a GPU,
  // it took about 100 MiB more memory and a later first paint (bench/startup).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  offer_editing_entries_only(web_view_);
  // Held for the process's life, also once a message takes its place in the window.
  g_object_ref_sink(web_view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  gtk_widget_show(GTK_WIDGET(web_view_));
}

void Window::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void Window::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
// Presenting also shows a hidden window and restores a minimized one.
void Window::set_focus() { gtk_window_present(window_); }
void Window::unminimize() { gtk_window_deiconify(window_); }
void Window::load(const std::string& url) { webkit_web_view_load_uri(web_view_, url.c_str()); }
void Window::reload() { webkit_web_view_reload(web_view_); }

void Window::show_message(const std::string& text) {
  // The window holds a single child, so the old one has to leave before the label is added. The
  // view is only removed, as it must survive; an earlier message is destroyed.
  GtkWidget* shown = gtk_bin_get_child(GTK_BIN(window_));
  if (shown == GTK_WIDGET(web_view_)) gtk_container_remove(GTK_CONTAINER(window_), shown);
  else if (shown) gtk_widget_destroy(shown);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(label, 24);
  gtk_widget_set_margin_end(label, 24);
  gtk_container_add(GTK_CONTAINER(window_), label);
  gtk_widget_show(label);
}

}  // namespace framework
