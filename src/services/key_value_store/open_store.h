#pragma once

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "webview_framework/resource_table.h"

namespace key_value_store {

// One loaded file: its keys in memory, guarded together with the writes of its file.
class Store final : public framework::Resource {
 public:
  Store(std::filesystem::path path, nlohmann::json entries) : path(std::move(path)), entries(std::move(entries)) {}

  const std::filesystem::path path;
  std::mutex mutex;
  nlohmann::json entries;  // Always an object.
};

}  // namespace key_value_store
