#pragma once

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "folder_watch.h"
#include "webview_framework/bridge/invoke.h"
#include "webview_framework/permissions/runtime_file_scope.h"
#include "webview_framework/resource_table.h"

namespace file_service {

// The page's file commands. Every path argument (a path text or a "file:" URL) passes the scope
// check before the file is touched; failures are the page-facing texts.

framework::CommandResult exists_command(const framework::InvokeRequest& request, const permissions::RuntimeFileScope& runtime);
framework::CommandResult mkdir_command(const framework::InvokeRequest& request, const permissions::RuntimeFileScope& runtime);
framework::CommandResult read_dir_command(const framework::InvokeRequest& request, const permissions::RuntimeFileScope& runtime);
framework::CommandResult read_file_command(const framework::InvokeRequest& request, const permissions::RuntimeFileScope& runtime);
framework::CommandResult write_file_command(const framework::InvokeRequest& request, const permissions::RuntimeFileScope& runtime);
framework::CommandResult remove_command(const framework::InvokeRequest& request, const permissions::RuntimeFileScope& runtime);

// Turns the page's `onEvent` argument into the watch's sink; nothing when it names no channel.
using SinkFactory = std::function<std::optional<FolderWatch::Sink>(const nlohmann::json& on_event)>;

// Delay of a watch whose options name none.
inline constexpr std::chrono::milliseconds kDefaultWatchDelay{500};

// A folder watch the page names by its rid; closing it stops the watch for good.
class WatchResource final : public framework::Resource {
 public:
  explicit WatchResource(std::unique_ptr<FolderWatch> watch) : watch_(std::move(watch)) {}
  void close() override { watch_->stop(); }

 private:
  std::unique_ptr<FolderWatch> watch_;
};

// Starts the watch and answers its rid in `resources`.
framework::CommandResult watch_command(const framework::InvokeRequest& request, const permissions::RuntimeFileScope& runtime,
                                       framework::ResourceTable& resources, const SinkFactory& make_sink);

}  // namespace file_service
