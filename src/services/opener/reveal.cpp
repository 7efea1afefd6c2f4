/*
 * Shows items in the desktop's file manager over the D-Bus session bus. reveal_items first asks
 * the file manager to show all items in one call; if that fails, it asks the desktop portal to
 * open the folder of each item in turn. The calls block until a reply or a timeout. GLib errors
 * become strings through take_message, which also frees them.
 */
#include "reveal.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace opener {

namespace {

// Applies to each call, not to the whole job: two items can wait 10 s for the file manager and 10
// s each for the portal, 30 s in all.
constexpr int kCallTimeoutMs = 10000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of `error`; the caller's pointer is dangling afterwards and must not be used
// again. Null is accepted.
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

std::expected<std::string, std::string> file_uri(const std::filesystem::path& item) {
  std::error_code ignored;
  // g_filename_to_uri accepts only absolute paths. If this step fails it yields an empty path,
  // which that call then rejects, so the ignored error still surfaces.
  const auto absolute = std::filesystem::absolute(item, ignored);
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
  if (!uri) return std::unexpected(take_message(error));
  std::string text(uri);
  g_free(uri);
  return text;
}

// All or nothing: one item without a URI fails the call before anything is sent.
std::expected<void, std::string> show_items(GDBusConnection* bus, const std::vector<std::filesystem::path>& items) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& item : items) {
    const auto uri = file_uri(item);
    if (!uri) {
      // On this early exit nothing has consumed the builder, so it must be cleared by hand. On the
      // normal path g_variant_new consumes it, and the call takes over the floating result.
      g_variant_builder_clear(&uris);
      return std::unexpected(uri.error());
    }
    g_variant_builder_add(&uris, "s", uri->c_str());
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1", "ShowItems",
                                                g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kCallTimeoutMs, nullptr, &error);
  if (!reply) return std::unexpected(take_message(error));
  g_variant_unref(reply);
  return {};
}

// The portal takes the item itself as a file descriptor and opens the folder that holds it.
std::expected<void, std::string> open_directory(GDBusConnection* bus, const std::filesystem::path& item) {
  // O_PATH only names the item, so a file the user cannot read can still be passed on.
  const int fd = open(item.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::unexpected(item.string() + ": " + std::strerror(errno));
  GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
  GError* error = nullptr;
  const int index = g_unix_fd_list_append(fds.get(), fd, &error);  // duplicates the descriptor
  // The list holds its own duplicate, so this one is closed before the result is checked and
  // neither path leaks it.
  close(fd);
  if (index < 0) return std::unexpected(take_message(error));

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // The "h" value is a position in the descriptor list, not a descriptor: with one entry it is 0.
  // The list must therefore travel with the same call.
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
      "OpenDirectory", g_variant_new("(sha{sv})", "", index, &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, fds.get(), nullptr, nullptr, &error);
  if (!reply) return std::unexpected(take_message(error));
  g_variant_unref(reply);
  return {};
}

std::string joined(const std::vector<std::filesystem::path>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item.string();
  return text;
}

}  // namespace

// The returned error joins both causes, the file manager's and then the portal's, behind the list
// of items.
std::expected<void, std::string> reveal_items(const std::vector<std::filesystem::path>& items) {
  if (items.empty()) return {};
  const std::string failure = "failed to reveal " + joined(items) + ": ";
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return std::unexpected(failure + take_message(error));

  const auto shown = show_items(bus.get(), items);
  if (shown) return {};
  // The first item that fails ends the loop; folders opened before it stay open.
  for (const auto& item : items) {
    if (const auto opened = open_directory(bus.get(), item); !opened)
      return std::unexpected(failure + shown.error() + "; " + opened.error());
  }
  return {};
}

}  // namespace opener
