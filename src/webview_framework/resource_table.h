#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace framework {

using ResourceId = std::uint32_t;

// A native object the page names by number (an open store, a request, a watch...).
class Resource {
 public:
  virtual ~Resource() = default;
  // Called once when the page closes the id; the object may outlive it while a task still holds it.
  virtual void close() {}
};

// Thread-safe table of the page's resources. Ids start at 1 and are never reused within a run.
class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    const ResourceId id = next_id_++;
    resources_.emplace(id, std::move(resource));
    return id;
  }

  // The resource under `id` when it exists and is a T, else null.
  template <class T>
  std::shared_ptr<T> get(ResourceId id) const {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(id);
    if (found == resources_.end()) return nullptr;
    return std::dynamic_pointer_cast<T>(found->second);
  }

  // Removes and closes the resource; false when the id is unknown.
  bool close(ResourceId id) {
    std::shared_ptr<Resource> resource;
    {
      std::lock_guard lock(mutex_);
      const auto found = resources_.find(id);
      if (found == resources_.end()) return false;
      resource = std::move(found->second);
      resources_.erase(found);
    }
    resource->close();
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<ResourceId, std::shared_ptr<Resource>> resources_;
  ResourceId next_id_ = 1;
};

}  // namespace framework
