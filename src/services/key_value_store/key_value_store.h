#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auto_save_timer.h"
#include "webview_framework/resource_table.h"

namespace key_value_store {

inline constexpr std::chrono::milliseconds kAutoSaveDelay{100};

// Receives the payload of event "store://change": {path, resourceId, key, value, exists}. Called while the
// store is locked, so it must not call back into the store.
using ChangeSink = std::function<void(const nlohmann::json& payload)>;

// Writes a store's file; replaced in tests to count or interrupt writes.
using FileWriter = std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)>;

// Answer of get: the value (null when absent) and whether the key exists.
struct Entry {
  nlohmann::json value;
  bool exists = false;
};

class Store;

// The page's JSON key-value files in the app data directory: one open store per resolved path, shared by
// every load, written on save, 100 ms after the last change, and by save_all at exit.
class KeyValueStore {
 public:
  KeyValueStore(std::filesystem::path app_data_directory, framework::ResourceTable& resources,
                ChangeSink change_sink = {}, FileWriter writer = {});
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  void set_change_sink(ChangeSink change_sink);

  // The resource id of the store for `path` (relative to the app data directory). A missing, unreadable or
  // malformed file gives an empty store without error; an already open path is not read again.
  std::expected<framework::ResourceId, std::string> load(std::string_view path);
  std::expected<Entry, std::string> get(framework::ResourceId rid, std::string_view key) const;
  // Keeps the value in memory and arms the auto-save.
  std::expected<void, std::string> set(framework::ResourceId rid, const std::string& key, nlohmann::json value);
  // Writes the file now, cancelling a pending auto-save; on failure the changes stay for a later save.
  std::expected<void, std::string> save(framework::ResourceId rid);
  // Writes every open store; called once the event loop ends. Failures are logged, not returned.
  void save_all();

 private:
  std::shared_ptr<Store> find(framework::ResourceId rid) const;
  std::expected<void, std::string> write(Store& store) const;
  void send_change(const Store& store, const std::string& key, const nlohmann::json& value) const;

  const std::filesystem::path app_data_directory_;
  framework::ResourceTable& resources_;
  const FileWriter writer_;

  mutable std::mutex sink_mutex_;
  std::shared_ptr<const ChangeSink> change_sink_;

  // Resolved path to the id of its open store. Lock order: a store's mutex, then this one, never the reverse.
  mutable std::mutex loaded_mutex_;
  std::map<std::string, framework::ResourceId> loaded_;

  // Last, so its thread stops before the members its actions use go away.
  AutoSaveTimer auto_save_;
};

}  // namespace key_value_store
