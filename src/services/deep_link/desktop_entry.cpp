#include "desktop_entry.h"

#include <glib.h>

#include <memory>
#include <ranges>
#include <string_view>

#include "file_io/atomic_file_write.h"

namespace deep_link {

namespace {

constexpr const char* kGroup = "Desktop Entry";

struct KeyFileUnref {
  void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileUnref>;

// Copies a text GLib hands over and frees it; null reads as empty.
std::string take(char* text) {
  if (!text) return {};
  std::string copy(text);
  g_free(text);
  return copy;
}

// A value as it stands in the file: blanks, line breaks and backslashes escaped.
std::string escaped_value(const std::string& value) {
  KeyFile scratch(g_key_file_new());
  g_key_file_set_string(scratch.get(), kGroup, "Value", value.c_str());
  return take(g_key_file_get_value(scratch.get(), kGroup, "Value", nullptr));
}

std::string new_entry(const HandlerEntry& wanted) {
  return std::string("[Desktop Entry]\n") + "Type=Application\n" + "Name=" + escaped_value(wanted.name) + "\n" +
         "Exec=" + escaped_value(wanted.exec) + "\n" + "Terminal=false\n" + "MimeType=" + escaped_value(wanted.mime_type) +
         "\n" + "NoDisplay=true\n";
}

std::expected<void, std::string> write(const std::filesystem::path& file, std::string_view text) {
  // Written beside and renamed over the old entry, so a crash never leaves half an entry.
  auto written = file_io::write_file_atomically(file, text, {});
  if (!written) return std::unexpected("cannot write " + file.string() + ": " + written.error().reason);
  return {};
}

bool lists_type(std::string_view mime_types, std::string_view type) {
  for (const auto piece : std::views::split(mime_types, ';'))
    if (std::string_view(piece.begin(), piece.end()) == type) return true;
  return false;
}

}  // namespace

std::string exec_value(const std::filesystem::path& program) {
  // Inside the quotes these four characters take a backslash, and "%" would start a field code.
  std::string quoted;
  for (const char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return "\"" + quoted + "\" %u";
}

std::expected<EntryChange, std::string> update_handler_entry(const std::filesystem::path& file, const HandlerEntry& wanted) {
  KeyFile entry(g_key_file_new());
  if (!g_key_file_load_from_file(entry.get(), file.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr)) {
    if (auto written = write(file, new_entry(wanted)); !written) return std::unexpected(written.error());
    return EntryChange::Created;
  }
  if (!g_key_file_has_group(entry.get(), kGroup)) return EntryChange::NotAnEntry;

  const std::string old_types = take(g_key_file_get_string(entry.get(), kGroup, "MimeType", nullptr));
  const std::string old_exec = take(g_key_file_get_string(entry.get(), kGroup, "Exec", nullptr));
  const bool type_listed = lists_type(old_types, wanted.mime_type);
  if (type_listed && old_exec == wanted.exec) return EntryChange::Unchanged;

  // Removed and set again, the two keys follow the entry's other keys, MimeType first.
  const std::string types = type_listed ? old_types : wanted.mime_type + ";" + old_types;
  g_key_file_remove_key(entry.get(), kGroup, "MimeType", nullptr);
  g_key_file_remove_key(entry.get(), kGroup, "Exec", nullptr);
  g_key_file_set_string(entry.get(), kGroup, "MimeType", types.c_str());
  g_key_file_set_string(entry.get(), kGroup, "Exec", wanted.exec.c_str());
  if (auto written = write(file, take(g_key_file_to_data(entry.get(), nullptr, nullptr))); !written)
    return std::unexpected(written.error());
  return EntryChange::Updated;
}

}  // namespace deep_link
