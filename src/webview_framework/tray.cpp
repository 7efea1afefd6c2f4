/*
 * Puts an icon with a menu in the desktop's tray through an indicator library opened at run time.
 * show_tray_icon first loads the library and writes the icon to disk, since the indicator takes an
 * icon name and a folder instead of pixels, then builds the GTK menu and hands it over. A failing
 * step returns its message and skips the rest. It calls GTK, so it belongs on the GTK thread after
 * GTK is initialized.
 */
#include "tray.h"

#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

namespace framework {

namespace {

// The few entry points we call; the library's own headers are not needed to build.
struct IndicatorApi {
  using New = void* (*)(const char* id, const char* icon_name, int category, const char* icon_theme_path);
  using SetStatus = void (*)(void* indicator, int status);
  using SetMenu = void (*)(void* indicator, GtkMenu* menu);
  New new_with_path = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
};

// These have to equal the library's own enum values; without its headers the compiler cannot check
// them.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

std::expected<IndicatorApi, std::string> load_indicator_library() {
  std::string errors;
  for (const char* name : kIndicatorLibraries) {
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. The library in use is
    // never closed, as the returned pointers lead into it.
    void* handle = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
      // Reasons are collected for each name tried and reach the caller only if no library will do.
      errors += std::string("\n  ") + dlerror();
      continue;
    }
    IndicatorApi api{reinterpret_cast<IndicatorApi::New>(dlsym(handle, "app_indicator_new_with_path")),
                     reinterpret_cast<IndicatorApi::SetStatus>(dlsym(handle, "app_indicator_set_status")),
                     reinterpret_cast<IndicatorApi::SetMenu>(dlsym(handle, "app_indicator_set_menu"))};
    if (api.new_with_path && api.set_status && api.set_menu) return api;
    errors += std::string("\n  ") + name + ": missing indicator functions";
  }
  return std::unexpected("Failed to load ayatana-appindicator3 or appindicator3 dynamic library" + errors);
}

std::expected<void, std::string> write_icon_png(const RgbaIcon& icon, const std::filesystem::path& file) {
  std::error_code ec;
  // The result is not checked here: without the folder the save below fails and reports it.
  std::filesystem::create_directories(file.parent_path(), ec);
  // The pixbuf borrows the pixels without a copy, which is fine as it is released before the
  // function returns. Rows are four bytes per pixel, so a 32 pixel wide icon has a row length of
  // 128.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                               icon.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (saved) return {};
  std::string message = "failed to write tray icon " + file.string() + ": " + error->message;
  g_error_free(error);
  return std::unexpected(message);
}

}  // namespace

std::expected<void, std::string> show_tray_icon(const std::string& id, const RgbaIcon& icon,
                                                const std::filesystem::path& icon_folder,
                                                const std::vector<MenuItem>& items, MenuEventHandler on_item) {
  auto api = load_indicator_library();
  if (!api) return std::unexpected(api.error());
  const std::string icon_name = "tray-icon";
  // The file name must be the icon name plus ".png", because the indicator looks the name up in
  // icon_folder.
  if (auto written = write_icon_png(icon, icon_folder / (icon_name + ".png")); !written) return written;

  GtkWidget* menu = gtk_menu_new();
  auto* handler = new MenuEventHandler(std::move(on_item));  // lives as long as the menu
  for (const auto& item : items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    // The widget owns this copy of the id and frees it, so `items` need not outlive the call.
    g_object_set_data_full(G_OBJECT(widget), "item-id", g_strdup(item.id.c_str()), g_free);
    // The plus turns the captureless lambda into a plain function pointer, which G_CALLBACK can
    // cast; the handler travels as the data argument.
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                       const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(self), "item-id"));
                       (*static_cast<MenuEventHandler*>(data))(item_id);
                     }),
                     handler);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);

  void* indicator = api->new_with_path(id.c_str(), icon_name.c_str(), kCategoryApplicationStatus, icon_folder.c_str());
  if (!indicator) return std::unexpected("failed to create the tray icon");
  // A new indicator is passive and stays hidden until it is set active.
  api->set_status(indicator, kStatusActive);
  api->set_menu(indicator, GTK_MENU(menu));
  return {};
}

}  // namespace framework
