/*
 * Connects the page's file commands to the functions that carry them out. During setup each
 * command is registered with the bridge; on a request, its handler passes on the request together
 * with the bridge's runtime file scope. Watching is registered apart, since it also needs the
 * bridge's resources and a way to send later events back.
 */
#include "file_service.h"

#include "file_commands.h"
#include "webview_framework/application.h"
#include "webview_framework/bridge/bridge.h"

namespace file_service {

namespace {

using framework::Bridge;
using framework::InvokeRequest;
using framework::RunOn;

class FileService final : public framework::Service {
 public:
  std::string_view name() const override { return "file"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    Bridge& bridge = app.bridge();
    using Command = framework::CommandResult (*)(const InvokeRequest&, const permissions::RuntimeFileScope&);
    const std::pair<const char*, Command> commands[] = {
        {"file|exists", &exists_command},       {"file|mkdir", &mkdir_command},
        {"file|read-dir", &read_dir_command},   {"file|read-file", &read_file_command},
        {"file|write-file", &write_file_command}, {"file|remove", &remove_command},
    };
    for (const auto& [identifier, command] : commands) {
      // `command` is captured by value because the loop variable ends with each turn. The bridge
      // is captured by reference and must outlive its handlers.
      bridge.register_command(identifier, RunOn::Worker, [&bridge, command](const InvokeRequest& request) {
        return command(request, bridge.runtime_file_scope());
      });
    }
    bridge.register_command("file|watch", RunOn::Worker, [&bridge](const InvokeRequest& request) {
      // Turns the page's event argument into a sink, or nullopt when it is no channel. The sink
      // holds its own copy of `channel`, since it is called after this request has ended.
      const SinkFactory channel_sink = [&bridge](const nlohmann::json& on_event) -> std::optional<FolderWatch::Sink> {
        auto channel = framework::Channel::from_argument(bridge, on_event);
        if (!channel) return std::nullopt;
        return [channel](const WatchEvent& event) { channel->send(to_json(event)); };
      };
      return watch_command(request, bridge.runtime_file_scope(), bridge.resources(), channel_sink);
    });
    return {};
  }
};

}  // namespace

std::unique_ptr<framework::Service> make_file_service() { return std::make_unique<FileService>(); }

}  // namespace file_service
