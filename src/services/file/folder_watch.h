#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_operations.h"
#include "watch_event.h"

namespace file_service {

// One watch over a set of folders. Every watch of the process shares one inotify instance and
// one thread, which reads the changes and drives each watch's debouncer, so watches cost no
// descriptor of their own. Each debounced change goes to the sink on that thread; after stop()
// returns the sink is never called again.
class FolderWatch {
 public:
  using Sink = std::function<void(const WatchEvent&)>;

  // Fails with "failed to watch path: " + path + " with error: " + system error.
  // Each folder's checked target is opened without following links and watched through that
  // descriptor; changes are named after the folder as given.
  static std::expected<std::unique_ptr<FolderWatch>, std::string> start(const std::vector<FilePath>& folders,
                                                                        Recursive recursive,
                                                                        std::chrono::milliseconds delay, Sink sink);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Idempotent and safe from any thread, the sink included.
  void stop();

  struct State;

 private:
  explicit FolderWatch(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace file_service
