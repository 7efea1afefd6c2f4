/*
 * Offers a KeyValueStore to the page as four commands. setup builds the store and registers the
 * commands; each call is posted to one serial queue, which runs the matching member function and
 * answers through the responder. load hands out the resource id that get, set and save then take.
 * When the app data directory cannot be resolved, store_ stays empty: load answers with the kept
 * reason and the others call the id invalid.
 */
#include "key_value_store_service.h"

#include <optional>

#include "key_value_store.h"
#include "base_directories/directory_resolver.h"
#include "webview_framework/application.h"
#include "webview_framework/bridge/arguments.h"
#include "webview_framework/bridge/bridge.h"
#include "webview_framework/serial_queue.h"

namespace key_value_store {

namespace {

using framework::Arguments;
using framework::CommandResult;
using framework::InvokeRequest;

constexpr const char* kChangeEvent = "store://change";

std::expected<framework::ResourceId, std::string> resource_id(const Arguments& args) {
  const auto rid = args.unsigned_integer("rid");
  if (!rid) return std::unexpected(rid.error());
  // Must come before the cast: in a 32-bit id, 4294967297 would wrap to 1 and could name another
  // store.
  if (*rid > UINT32_MAX) return std::unexpected("The resource id " + std::to_string(*rid) + " is invalid.");
  return static_cast<framework::ResourceId>(*rid);
}

// The store joins the page's name to the app data directory; an absolute name or a ".." step
// would let the page write JSON over any file of the user, so such names are refused.
bool stays_inside(const std::filesystem::path& name) {
  // An empty name would resolve to the app data directory itself.
  if (name.empty() || name.has_root_path()) return false;
  // Whole components are compared, so "a..b" passes while "a/../b" is refused, even though it
  // would end up inside.
  for (const auto& component : name) {
    if (component == "..") return false;
  }
  return true;
}

class KeyValueStoreService final : public framework::Service {
 public:
  std::string_view name() const override { return "store"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    framework::Bridge& bridge = app.bridge();
    auto directory = base_directories::DirectoryResolver::for_this_process().resolve(base_directories::BaseDirectory::AppData);
    if (directory) {
      // The sink keeps a reference to the bridge, which must therefore outlive store_. It runs
      // within set, while the changed store is locked.
      store_.emplace(*directory, bridge.resources(),
                     [&bridge](const nlohmann::json& payload) { bridge.emit(kChangeEvent, payload); });
    } else {
      // Without a home folder no file can be opened; load answers why.
      directory_error_ = directory.error();
    }

    using Command = CommandResult (KeyValueStoreService::*)(const InvokeRequest&);
    // All four share one signature, so a single loop can register them through member pointers.
    const std::pair<const char*, Command> commands[] = {
        {"store|load", &KeyValueStoreService::load},
        {"store|get", &KeyValueStoreService::get},
        {"store|set", &KeyValueStoreService::set},
        {"store|save", &KeyValueStoreService::save},
    };
    for (const auto& [identifier, command] : commands) {
      // Calls arrive in the page's order; one queue keeps that order, so two quick sets of one key
      // can never land reversed.
      bridge.register_async_command(identifier, [this, command](InvokeRequest request, framework::Responder responder) {
        // The job runs after this callback has returned, so it takes the request with it and keeps
        // its own copy of the responder.
        calls_.post([this, command, request = std::move(request), responder] {
          try {
            responder.respond((this->*command)(request));
          } catch (const std::exception& error) {
            // Turns an exception into a rejection, so the page still gets an answer.
            responder.reject(error.what());
          }
        });
      });
    }
    return {};
  }

  void on_exit() override {
    // Also saves changes whose auto-save delay has not yet passed.
    if (store_) store_->save_all();
  }

 private:
  CommandResult load(const InvokeRequest& request) {
    const auto path = Arguments(request.command, request.args()).string("path");
    if (!path) return std::unexpected(path.error());
    if (!store_) return std::unexpected(directory_error_);
    // Refused before the store sees the name: "../x.json" never reaches the file system.
    if (!stays_inside(*path)) return std::unexpected("store path must stay inside the app data directory: " + *path);
    const auto rid = store_->load(*path);
    if (!rid) return std::unexpected(rid.error());
    return nlohmann::json(*rid);
  }

  CommandResult get(const InvokeRequest& request) {
    const Arguments args(request.command, request.args());
    const auto rid = resource_id(args);
    if (!rid) return std::unexpected(rid.error());
    const auto key = args.string("key");
    if (!key) return std::unexpected(key.error());
    if (!store_) return std::unexpected(invalid(*rid));
    const auto entry = store_->get(*rid, *key);
    if (!entry) return std::unexpected(entry.error());
    // The flag tells a stored null, [null, true], from an absent key, [null, false].
    return nlohmann::json::array({entry->value, entry->exists});
  }

  CommandResult set(const InvokeRequest& request) {
    const Arguments args(request.command, request.args());
    const auto rid = resource_id(args);
    if (!rid) return std::unexpected(rid.error());
    const auto key = args.string("key");
    if (!key) return std::unexpected(key.error());
    // null is a value the page may store, so only a missing member is an error.
    const auto& object = request.args();
    const auto value = object.find("value");
    // args.value is called here just for its error text.
    if (value == object.end()) return std::unexpected(args.value("value").error());
    if (!store_) return std::unexpected(invalid(*rid));
    // Success means the value is in memory. The file follows with the auto-save, whose failure is
    // logged and not answered to this call.
    if (auto stored = store_->set(*rid, *key, *value); !stored) return std::unexpected(stored.error());
    return nlohmann::json(nullptr);
  }

  CommandResult save(const InvokeRequest& request) {
    const auto rid = resource_id(Arguments(request.command, request.args()));
    if (!rid) return std::unexpected(rid.error());
    if (!store_) return std::unexpected(invalid(*rid));
    // Unlike set, this waits for the write, so a disk error reaches the page.
    if (auto saved = store_->save(*rid); !saved) return std::unexpected(saved.error());
    return nlohmann::json(nullptr);
  }

  static std::string invalid(framework::ResourceId rid) {
    return "The resource id " + std::to_string(rid) + " is invalid.";
  }

  std::optional<KeyValueStore> store_;
  std::string directory_error_;
  // Declared last, so it is destroyed before store_, which its jobs use.
  framework::SerialQueue calls_{framework::WorkerPool::shared()};
};

}  // namespace

std::unique_ptr<framework::Service> make_key_value_store_service() { return std::make_unique<KeyValueStoreService>(); }

}  // namespace key_value_store
