#include "key_value_store.h"

#include <vector>

#include "atomic_file_write.h"
#include "file_io/atomic_file_write.h"
#include "file_io/read_whole_file.h"
#include "logging/log.h"
#include "open_store.h"
#include "store_file_format.h"

namespace key_value_store {
namespace {

constexpr std::string_view kLogTarget = "key_value_store";

std::string invalid_resource(framework::ResourceId rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

// Any failure reads as an empty store: the file is then replaced at the next save.
nlohmann::json read_entries(const std::filesystem::path& path) {
  const auto bytes = file_io::read_whole_file(path);
  if (!bytes) return nlohmann::json::object();
  return parse_store(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

KeyValueStore::KeyValueStore(std::filesystem::path app_data_directory, framework::ResourceTable& resources,
                             ChangeSink change_sink, FileWriter writer)
    : app_data_directory_(std::move(app_data_directory)),
      resources_(resources),
      writer_(writer ? std::move(writer) : FileWriter(&write_file_atomically)),
      auto_save_(kAutoSaveDelay) {
  // A save killed before its rename left a full copy of its file beside it; nothing else will.
  file_io::remove_stale_temporaries(app_data_directory_);
  set_change_sink(std::move(change_sink));
}

KeyValueStore::~KeyValueStore() = default;

void KeyValueStore::set_change_sink(ChangeSink change_sink) {
  auto shared = change_sink ? std::make_shared<const ChangeSink>(std::move(change_sink)) : nullptr;
  std::lock_guard lock(sink_mutex_);
  change_sink_ = std::move(shared);
}

std::expected<framework::ResourceId, std::string> KeyValueStore::load(std::string_view path) {
  // Held throughout, so two loads of one path cannot make two stores.
  std::lock_guard lock(loaded_mutex_);
  // Normalised so that two spellings of one file share one store instead of overwriting each other.
  const std::filesystem::path resolved = (app_data_directory_ / std::filesystem::path(path)).lexically_normal();
  const std::string key = resolved.string();
  if (const auto found = loaded_.find(key); found != loaded_.end() && resources_.get<Store>(found->second)) {
    return found->second;
  }
  auto store = std::make_shared<Store>(resolved, read_entries(resolved));
  const framework::ResourceId rid = resources_.add(std::move(store));
  loaded_[key] = rid;
  return rid;
}

std::expected<Entry, std::string> KeyValueStore::get(framework::ResourceId rid, std::string_view key) const {
  const auto store = find(rid);
  if (!store) return std::unexpected(invalid_resource(rid));
  std::lock_guard lock(store->mutex);
  const auto found = store->entries.find(key);
  if (found == store->entries.end()) return Entry{nullptr, false};
  return Entry{*found, true};
}

std::expected<void, std::string> KeyValueStore::set(framework::ResourceId rid, const std::string& key,
                                                    nlohmann::json value) {
  const auto store = find(rid);
  if (!store) return std::unexpected(invalid_resource(rid));
  {
    std::lock_guard lock(store->mutex);
    auto& stored = store->entries[key];
    stored = std::move(value);
    // Sent under the store's lock so listeners see the changes of one store in the order they were made.
    send_change(*store, key, stored);
  }
  auto_save_.arm(store.get(), [this, store] {
    std::lock_guard lock(store->mutex);
    if (auto written = write(*store); !written) {
      logging::warn(kLogTarget, "Auto-save of " + store->path.string() + " failed: " + written.error());
    }
  });
  return {};
}

std::expected<void, std::string> KeyValueStore::save(framework::ResourceId rid) {
  const auto store = find(rid);
  if (!store) return std::unexpected(invalid_resource(rid));
  auto_save_.cancel(store.get());
  std::lock_guard lock(store->mutex);
  return write(*store);
}

void KeyValueStore::save_all() {
  std::vector<framework::ResourceId> ids;
  {
    // Copied out so no store is locked while the map is: set locks them the other way round.
    std::lock_guard lock(loaded_mutex_);
    for (const auto& [path, rid] : loaded_) ids.push_back(rid);
  }
  for (const framework::ResourceId rid : ids) {
    const auto store = find(rid);
    if (!store) continue;
    auto_save_.cancel(store.get());
    std::lock_guard lock(store->mutex);
    if (auto written = write(*store); !written) {
      logging::warn(kLogTarget, "Saving " + store->path.string() + " at exit failed: " + written.error());
    }
  }
}

std::shared_ptr<Store> KeyValueStore::find(framework::ResourceId rid) const { return resources_.get<Store>(rid); }

std::expected<void, std::string> KeyValueStore::write(Store& store) const {
  auto text = serialize_store(store.entries);
  if (!text) return std::unexpected(text.error());
  return writer_(store.path, *text);
}

void KeyValueStore::send_change(const Store& store, const std::string& key, const nlohmann::json& value) const {
  std::shared_ptr<const ChangeSink> sink;
  {
    std::lock_guard lock(sink_mutex_);
    sink = change_sink_;
  }
  if (!sink) return;
  nlohmann::json resource_id = nullptr;
  {
    std::lock_guard lock(loaded_mutex_);
    if (const auto found = loaded_.find(store.path.string()); found != loaded_.end()) resource_id = found->second;
  }
  nlohmann::json payload = {
      {"path", store.path.string()}, {"resourceId", resource_id}, {"key", key}, {"value", value}, {"exists", true}};
  // Nobody on the page listens; a failing listener must not fail the set.
  try {
    (*sink)(payload);
  } catch (...) {
  }
}

}  // namespace key_value_store
