/*
 * Offers the page commands to open a URL, open a path and reveal items, and adds the link-click
 * script to new windows. The open commands read the request into a Target, ask the permission
 * check with the request's scopes, and only then launch. Reveal goes from path parsing straight to
 * reveal_items. Each failure returns at once with its text, and success answers with JSON null.
 */
#include "opener_service.h"

#include <nlohmann/json.hpp>

#include "detached_spawn.h"
#include "launchers.h"
#include "link_click_script.h"
#include "reveal.h"
#include "logging/log.h"
#include "webview_framework/application.h"
#include "webview_framework/bridge/arguments.h"
#include "webview_framework/permissions/scope_checks.h"

namespace opener {

namespace {

// What to open, and the program asked for; without one the default application is used.
struct Target {
  std::string text;
  std::optional<std::string> with_program;
};

// Reads the target under `key`, which differs between the commands, and the program under "with".
// An error in either argument ends the command before any permission check.
std::expected<Target, std::string> target_from(const framework::InvokeRequest& request, std::string_view key) {
  const framework::Arguments args(request.command, request.args());
  auto text = args.string(key);
  if (!text) return std::unexpected(text.error());
  auto with_program = args.optional_string("with");
  if (!with_program) return std::unexpected(with_program.error());
  return Target{std::move(*text), std::move(*with_program)};
}

// The view points into `target`, which must outlive it.
std::optional<std::string_view> program_of(const Target& target) {
  if (!target.with_program) return std::nullopt;
  return *target.with_program;
}

// `what` is separate from the target's own text because open-path launches the path returned by
// the permission check. A requested program is the only one tried: if it cannot start, no default
// launcher steps in, and `wsl` plays no part.
std::expected<void, std::string> launch(const Target& target, std::string_view what, Wsl wsl) {
  if (target.with_program) return spawn_detached({*target.with_program, std::string(what)});
  return open_with_default_application(what, wsl, spawn_detached);
}

// One element that is not a string rejects the whole list, so items are never revealed in part
// because of a bad argument. An empty array is accepted and later reveals nothing.
std::expected<std::vector<std::filesystem::path>, std::string> paths_from(const framework::InvokeRequest& request) {
  const auto paths = framework::Arguments(request.command, request.args()).value("paths");
  if (!paths) return std::unexpected(paths.error());
  // Shared by both checks, so the error quotes the whole value even when a single element is
  // wrong.
  const auto wrong = [&] {
    return framework::argument_error(request.command, "paths", "expected an array of path texts, found " + paths->dump());
  };
  if (!paths->is_array()) return std::unexpected(wrong());
  std::vector<std::filesystem::path> items;
  for (const auto& path : *paths) {
    if (!path.is_string()) return std::unexpected(wrong());
    items.emplace_back(path.get<std::string>());
  }
  return items;
}

class OpenerService final : public framework::Service {
 public:
  std::string_view name() const override { return "opener"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    auto& bridge = app.bridge();
    // Read once at setup and copied into the handlers, since the kernel does not change while the
    // program runs.
    const Wsl wsl = detect_wsl();

    // Runs on a worker because launching may try several programs in turn.
    bridge.register_command("opener|open-url", framework::RunOn::Worker,
                            [wsl](const framework::InvokeRequest& request) -> framework::CommandResult {
                              const auto target = target_from(request, "url");
                              if (!target) return std::unexpected(target.error());
                              // The check must come before the launch and covers the pair of URL
                              // and program, so a URL allowed for one program need not be allowed
                              // for another.
                              if (auto allowed = permissions::opener_url_allowed(request.scopes, target->text, program_of(*target));
                                  !allowed)
                                return std::unexpected(allowed.error());
                              // Success means that a program was started, not that it managed to
                              // open the target.
                              if (auto opened = launch(*target, target->text, wsl); !opened) return std::unexpected(opened.error());
                              return nlohmann::json(nullptr);
                            });

    bridge.register_command("opener|open-path", framework::RunOn::Worker,
                            [wsl](const framework::InvokeRequest& request) -> framework::CommandResult {
                              const auto target = target_from(request, "path");
                              if (!target) return std::unexpected(target.error());
                              // On success the check yields the path to use. Launch that one and
                              // not the request's text, or what was checked and what is opened
                              // could differ.
                              const auto path = permissions::opener_path_allowed(request.scopes, target->text, program_of(*target));
                              if (!path) return std::unexpected(path.error());
                              if (auto opened = launch(*target, path->string(), wsl); !opened)
                                return std::unexpected(opened.error());
                              return nlohmann::json(nullptr);
                            });

    // No scope: showing an item in the file manager reveals nothing the user cannot browse to.
    bridge.register_command("opener|reveal", framework::RunOn::Worker,
                            [](const framework::InvokeRequest& request) -> framework::CommandResult {
                              // The paths go on as given; relative ones are resolved later against
                              // the process's working directory.
                              const auto items = paths_from(request);
                              if (!items) return std::unexpected(items.error());
                              if (auto revealed = reveal_items(*items); !revealed) return std::unexpected(revealed.error());
                              return nlohmann::json(nullptr);
                            });

    return {};
  }

  // Runs for each window, because the script is added to one web view's content manager at a time.
  void on_window_created(framework::Window& window) override { add_link_click_script(window.web_view()); }
};

}  // namespace

std::unique_ptr<framework::Service> make_opener_service() { return std::make_unique<OpenerService>(); }

}  // namespace opener
