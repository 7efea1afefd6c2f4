/*
 * Carries out the page's file commands. Each one takes its path from the call, has it checked
 * against the call's scopes and the runtime scope, and only then passes the resulting FilePath to
 * the function that does the work. An error at any step ends the command with that step's text.
 * The watch command differs in that it leaves something running: a FolderWatch kept in the
 * resource table, whose rid is the answer.
 */
#include "file_commands.h"

#include "webview_framework/bridge/arguments.h"
#include "webview_framework/permissions/scope_checks.h"
#include "write_file_request.h"

namespace file_service {

namespace fs = std::filesystem;
using framework::Arguments;
using framework::CommandResult;
using framework::InvokeRequest;

namespace {

// The scope-checked path of the call's `path` argument.
std::expected<FilePath, std::string> checked_path(const InvokeRequest& request, const permissions::RuntimeFileScope& runtime,
                                                  permissions::ActsOn acts_on = permissions::ActsOn::Target) {
  // The path is passed on only in its checked form, so callers work with a FilePath and not with
  // the page's text. acts_on goes to the scope check; remove_command passes Entry and the other
  // callers keep Target.
  const auto text = Arguments(request.command, request.args()).string("path");
  if (!text) return std::unexpected(text.error());
  return permissions::file_path_allowed(request.scopes, runtime, *text, acts_on);
}

// `options.recursive`, false when the options or the member are absent.
std::expected<Recursive, std::string> recursive_option(const InvokeRequest& request) {
  const auto* options = Arguments(request.command, request.args()).find("options");
  if (!options) return Recursive::No;
  if (!options->is_object()) return std::unexpected(framework::argument_error(request.command, "options", "expected a map"));
  // The member is read through a second Arguments over the options object, so an error about it
  // carries the same command name.
  const auto recursive = Arguments(request.command, *options).optional_bool("recursive", false);
  if (!recursive) return std::unexpected(recursive.error());
  return *recursive ? Recursive::Yes : Recursive::No;
}

// The answer of commands that succeed without a result: JSON null.
CommandResult nothing() { return nlohmann::json(nullptr); }

}  // namespace

CommandResult exists_command(const InvokeRequest& request, const permissions::RuntimeFileScope& runtime) {
  const auto path = checked_path(request, runtime);
  if (!path) return std::unexpected(path.error());
  return nlohmann::json(path_exists(*path));
}

CommandResult mkdir_command(const InvokeRequest& request, const permissions::RuntimeFileScope& runtime) {
  const auto path = checked_path(request, runtime);
  if (!path) return std::unexpected(path.error());
  // The options are read before anything is created, so a malformed `recursive` leaves the disk
  // unchanged.
  const auto recursive = recursive_option(request);
  if (!recursive) return std::unexpected(recursive.error());
  if (auto made = make_directory(*path, *recursive); !made) return std::unexpected(made.error());
  return nothing();
}

CommandResult read_dir_command(const InvokeRequest& request, const permissions::RuntimeFileScope& runtime) {
  const auto path = checked_path(request, runtime);
  if (!path) return std::unexpected(path.error());
  const auto entries = read_directory(*path);
  if (!entries) return std::unexpected(entries.error());
  // Started explicitly as an array, because a default JSON value is null and an empty folder would
  // then answer null instead of [].
  nlohmann::json answer = nlohmann::json::array();
  for (const auto& entry : *entries) {
    answer.push_back({{"name", entry.name},
                      {"isDirectory", entry.is_directory},
                      {"isFile", entry.is_file},
                      {"isSymlink", entry.is_symlink}});
  }
  return answer;
}

CommandResult read_file_command(const InvokeRequest& request, const permissions::RuntimeFileScope& runtime) {
  const auto path = checked_path(request, runtime);
  if (!path) return std::unexpected(path.error());
  auto bytes = read_whole_file(*path);
  if (!bytes) return std::unexpected(bytes.error());
  // The content is moved into the response as bytes instead of being turned into a JSON value.
  return framework::InvokeResponse(std::move(*bytes));
}

CommandResult write_file_command(const InvokeRequest& request, const permissions::RuntimeFileScope& runtime) {
  // Handed to the parser as room for the content. The parsed bytes may refer to it, so it must
  // stay alive until write_whole_file has returned.
  Bytes storage;
  const auto parsed = parse_write_file_request(request.body, request.headers, storage);
  if (!parsed) return std::unexpected(parsed.error());
  // The path comes out of the parsed request here, not from a `path` argument, so the scope check
  // is called directly instead of through checked_path.
  const auto path = permissions::file_path_allowed(request.scopes, runtime, parsed->path);
  if (!path) return std::unexpected(path.error());
  if (auto written = write_whole_file(*path, parsed->bytes, parsed->options); !written)
    return std::unexpected(written.error());
  return nothing();
}

CommandResult remove_command(const InvokeRequest& request, const permissions::RuntimeFileScope& runtime) {
  // ActsOn::Entry asks the scope check about the directory entry itself, as this command removes
  // that entry and does not open what it leads to.
  const auto path = checked_path(request, runtime, permissions::ActsOn::Entry);
  if (!path) return std::unexpected(path.error());
  const auto recursive = recursive_option(request);
  if (!recursive) return std::unexpected(recursive.error());
  if (auto removed = remove_path(*path, *recursive); !removed) return std::unexpected(removed.error());
  return nothing();
}

// Checks paths, options and channel before it starts the watch, so a call refused for its
// arguments leaves nothing running and no entry in `resources`.
CommandResult watch_command(const InvokeRequest& request, const permissions::RuntimeFileScope& runtime,
                            framework::ResourceTable& resources, const SinkFactory& make_sink) {
  const Arguments args(request.command, request.args());
  const auto paths = args.value("paths");
  if (!paths) return std::unexpected(paths.error());
  if (!paths->is_array()) return std::unexpected(framework::argument_error(request.command, "paths", "expected a sequence"));
  std::vector<FilePath> folders;
  for (const auto& text : *paths) {
    if (!text.is_string()) return std::unexpected(framework::argument_error(request.command, "paths", "expected a string"));
    // Each folder must pass the scope check on its own; a single refusal fails the whole call
    // instead of watching the rest.
    auto folder = permissions::file_path_allowed(request.scopes, runtime, text.get<std::string>());
    if (!folder) return std::unexpected(folder.error());
    folders.push_back(std::move(*folder));
  }

  // This also proves that `options`, when found, is an object, which the reading of `delayMs`
  // below relies on.
  const auto recursive = recursive_option(request);
  if (!recursive) return std::unexpected(recursive.error());
  std::chrono::milliseconds delay = kDefaultWatchDelay;
  if (const auto* options = args.find("options")) {
    if (const auto* delay_ms = Arguments(request.command, *options).find("delayMs")) {
      // Takes whole numbers from 0 to 4294967295: 250 gives 250 ms and 0 is allowed, while -1 and
      // 1.5 are refused. Without the member the delay stays at kDefaultWatchDelay.
      if (!delay_ms->is_number_integer() || delay_ms->get<std::int64_t>() < 0 || delay_ms->get<std::int64_t>() > UINT32_MAX)
        return std::unexpected(framework::argument_error(request.command, "delayMs", "expected a u32"));
      delay = std::chrono::milliseconds(delay_ms->get<std::int64_t>());
    }
  }

  const auto on_event = args.value("onEvent");
  if (!on_event) return std::unexpected(on_event.error());
  // An empty result means that the value names no channel, which is reported as an argument error.
  auto sink = make_sink(*on_event);
  if (!sink) return std::unexpected(framework::argument_error(request.command, "onEvent", "expected a channel"));

  auto watch = FolderWatch::start(folders, *recursive, delay, std::move(*sink));
  if (!watch) return std::unexpected(watch.error());
  // The table takes the watch over inside a WatchResource. The page gets only the rid, and closing
  // that resource stops the watch.
  return nlohmann::json(resources.add(std::make_shared<WatchResource>(std::move(*watch))));
}

}  // namespace file_service
