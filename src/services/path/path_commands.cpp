/*
 * Registers one bridge command that turns a base-directory number into a folder path. setup builds
 * a single DirectoryResolver and hands it to the command's closure through a shared pointer, so it
 * stays alive after setup returns. The closure then runs on a worker thread, reads the number,
 * resolves it and replies with the path as a JSON string. The resolver is const because separate
 * requests share it.
 */
#include "path_commands.h"

#include <nlohmann/json.hpp>

#include "base_directories/directory_resolver.h"
#include "webview_framework/application.h"
#include "webview_framework/bridge/arguments.h"

namespace path_service {

namespace {

using base_directories::DirectoryResolver;

class PathService final : public framework::Service {
 public:
  std::string_view name() const override { return "path"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    // One snapshot of the environment for the whole run, as the permission scopes use.
    auto resolver = std::make_shared<const DirectoryResolver>(DirectoryResolver::for_this_process());
    // Reading user-dirs.dirs touches the disk: keep it off the GUI thread.
    app.bridge().register_command("path|resolve-directory", framework::RunOn::Worker,
                                  [resolver](const framework::InvokeRequest& request) -> framework::CommandResult {
                                    // An error from either step becomes the command's reply
                                    // unchanged, and resolving is tried only once a number was
                                    // read.
                                    const auto number =
                                        framework::Arguments(request.command, request.args()).integer("directory");
                                    if (!number) return std::unexpected(number.error());
                                    const auto folder = resolver->resolve_number(*number);
                                    if (!folder) return std::unexpected(folder.error());
                                    return nlohmann::json(folder->string());
                                  });
    return {};
  }
};

}  // namespace

std::unique_ptr<framework::Service> make_path_service() { return std::make_unique<PathService>(); }

}  // namespace path_service
