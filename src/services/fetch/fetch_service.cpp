/*
 * Connects the fetch operations to the page's bridge. Setup opens the cookie jar in the app's
 * cache folder, builds the FetchCore on it and then registers five commands, each of which reads
 * its arguments, calls the core and passes a value or an error back. On exit the transfers are
 * stopped and the jar is saved.
 */
#include "services/fetch/fetch_service.h"

#include <chrono>

#include "services/fetch/cookie_jar.h"
#include "services/fetch/fetch_core.h"
#include "services/fetch/request_config.h"
#include "services/fetch/transfer.h"
#include "base_directories/directory_resolver.h"
#include "webview_framework/application.h"
#include "webview_framework/bridge/arguments.h"
#include "webview_framework/bridge/bridge.h"
#include "webview_framework/worker_pool.h"

namespace fetch_service {
namespace {

constexpr const char* kCookieFile = ".cookies";

class FetchService final : public framework::Service {
 public:
  std::string_view name() const override { return "fetch"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    const auto cache = base_directories::DirectoryResolver::for_this_process().resolve(base_directories::BaseDirectory::AppCache);
    if (!cache) return std::unexpected(cache.error());
    auto jar = CookieJar::open(*cache / kCookieFile);
    // A jar that cannot be opened fails the whole setup, so no command is registered without one.
    if (!jar) return std::unexpected(jar.error());
    jar_ = *jar;
    core_ = std::make_unique<FetchCore>(app.bridge().resources(), jar_, framework::kPageOrigin);
    // Last, because the commands keep a reference to the core made just above.
    register_commands(app.bridge());
    return {};
  }

  void on_exit() override {
    // Transfers go first, since one still running could change the cookies after the flush. The
    // flush then waits for the writer; jar_ is null if setup did not get that far.
    Transfer::stop_all(std::chrono::seconds(2));
    if (jar_) jar_->flush();
  }

 private:
  void register_commands(framework::Bridge& bridge) {
    using framework::CommandResult;
    using framework::InvokeRequest;
    using framework::Responder;
    // The commands capture this by reference, which binds to the FetchCore object and not to this
    // local name, so they stay usable after this function returns. core_ must therefore live as
    // long as the commands can be called.
    FetchCore& core = *core_;

    bridge.register_async_command("fetch|fetch", [&core](InvokeRequest request, Responder responder) {
      // Reading the body, decoding data URLs and preparing the request run on a worker, so the
      // bridge's calling thread is not held up. The request is moved into the task because the
      // task outlives this call.
      framework::WorkerPool::shared().spawn([&core, request = std::move(request), responder]() mutable {
        try {
          const auto config = request_config_of_call(request.command, request.body, request.headers);
          if (!config) return responder.reject(config.error());
          const auto rid = core.fetch(*config, request.scopes);
          if (!rid) return responder.reject(rid.error());
          responder.resolve(nlohmann::json(*rid));
        } catch (const std::exception& error) {
          // Turns a throw into a rejection, so that the page's call still gets an answer and
          // nothing escapes into the worker.
          responder.reject(error.what());
        }
      });
    });

    bridge.register_async_command("fetch|send", [&core](InvokeRequest request, Responder responder) {
      const auto rid = framework::Arguments(request.command, request.args()).unsigned_integer("rid");
      if (!rid) return responder.reject(rid.error());
      // The answer comes through the callback, possibly long after this command has returned, so
      // the callback carries its own copy of the responder.
      core.send(static_cast<framework::ResourceId>(*rid), [responder](std::expected<nlohmann::json, std::string> head) {
        if (!head) return responder.reject(head.error());
        responder.resolve(std::move(*head));
      });
    });

    bridge.register_async_command("fetch|read-body", [&core](InvokeRequest request, Responder responder) {
      const auto rid = framework::Arguments(request.command, request.args()).unsigned_integer("rid");
      if (!rid) return responder.reject(rid.error());
      core.read_body(static_cast<framework::ResourceId>(*rid), [responder](std::expected<Bytes, std::string> chunk) {
        if (!chunk) return responder.reject(chunk.error());
        // Sent as bytes, with the marker as the last one: the body "hi" arrives as 104, 105, 0,
        // and the end as a single 1.
        responder.resolve(framework::Bytes(std::move(*chunk)));
      });
    });

    // Builds both cancel commands from a pointer to the core's method, as they differ only in the
    // kind of handle they close. Success is answered with a JSON null, and an unknown handle with
    // an error.
    const auto cancel_command = [&core](auto operation) {
      return [&core, operation](const InvokeRequest& request) -> CommandResult {
        const auto rid = framework::Arguments(request.command, request.args()).unsigned_integer("rid");
        if (!rid) return std::unexpected(rid.error());
        const auto cancelled = (core.*operation)(static_cast<framework::ResourceId>(*rid));
        if (!cancelled) return std::unexpected(cancelled.error());
        return nlohmann::json(nullptr);
      };
    };
    bridge.register_command("fetch|cancel", framework::RunOn::MainThread, cancel_command(&FetchCore::cancel));
    bridge.register_command("fetch|cancel-body", framework::RunOn::MainThread, cancel_command(&FetchCore::cancel_body));
  }

  // Shared with the core and the prepared requests; kept here as well so that on_exit can flush
  // it.
  std::shared_ptr<CookieJar> jar_;
  std::unique_ptr<FetchCore> core_;
};

}  // namespace

std::unique_ptr<framework::Service> make_fetch_service() { return std::make_unique<FetchService>(); }

}  // namespace fetch_service
