#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace deep_link {

// What the handler entry must say for the scheme to reach this program.
struct HandlerEntry {
  std::string name;       // the product name, for a new entry
  std::string exec;       // the Exec value, as `exec_value` forms it
  std::string mime_type;  // "x-scheme-handler/<scheme>"
};

enum class EntryChange {
  Created,     // there was no readable entry: a new one was written
  Updated,     // MimeType or Exec had to change: the entry was written back
  Unchanged,   // it already listed the type and starts this program
  NotAnEntry,  // the file has no "Desktop Entry" group and is left as it is
};

// The Exec value that starts `program` with the link: the path quoted by the Desktop Entry rules.
std::string exec_value(const std::filesystem::path& program);

// Writes the handler entry, or brings an existing one up to date without touching its other keys.
// Fails with the write's reason when the file cannot be written.
std::expected<EntryChange, std::string> update_handler_entry(const std::filesystem::path& file, const HandlerEntry& wanted);

}  // namespace deep_link
