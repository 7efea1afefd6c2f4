/*
 * Makes this program the desktop's default handler for links of a scheme. A site is first worked
 * out from the process environment: which file to start, where the user's data folder is and what
 * the entry is called. `register_scheme` then writes the entry, has the desktop database rebuilt
 * and names the entry as the default, in that order, because both tools work on the entry file
 * already on disk. The first step that fails ends the sequence with its reason, and what earlier
 * steps wrote stays in place.
 */
#include "scheme_registration.h"

#include <glib.h>

#include <system_error>
#include <vector>

#include "base_directories/directory_resolver.h"

namespace deep_link {

namespace {

struct DesktopProgram {
  const char* name;
  const char* debian_package;
};

constexpr DesktopProgram kUpdateDesktopDatabase{"update-desktop-database", "desktop-file-utils"};
constexpr DesktopProgram kXdgMime{"xdg-mime", "xdg-utils"};

// Runs the program with the shell's own standard streams and waits for it.
std::expected<void, std::string> run(const DesktopProgram& program, std::vector<std::string> arguments) {
  // The array only borrows its pointers: `arguments` is taken by value and outlives the call, and
  // GLib finds the end by the closing null. The cast is there because the spawn call takes
  // `char**`.
  std::vector<char*> argv{const_cast<char*>(program.name)};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without the stdin flag GLib would give the child /dev/null as its input. Output and errors are
  // inherited because no buffers are passed for them.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN);
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::string text = std::string(program.name) + " could not be started (" + error->message +
                       "); it comes with the Debian package " + program.debian_package;
    g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

// An AppImage runs the program from its mounted folder; the entry must start the AppImage file.
std::filesystem::path program_to_start(const base_directories::Environment& environment) {
  // Both variables can be inherited from another AppImage that launched this program, so they
  // count only when the executable lies inside the mounted folder. The added "/" ends the match at
  // a folder boundary: with APPDIR `/tmp/m1`, `/tmp/m1/usr/bin/app` matches and `/tmp/m12/app`
  // does not.
  const auto appimage = environment.get("APPIMAGE");
  const auto appdir = environment.get("APPDIR");
  if (appimage && !appimage->empty() && appdir && !appdir->empty() &&
      environment.executable.string().starts_with(std::string(*appdir) + "/"))
    return std::filesystem::path(*appimage);
  return environment.executable;
}

}  // namespace

std::expected<RegistrationSite, std::string> RegistrationSite::for_this_process(std::string product_name) {
  return for_environment(base_directories::Environment::from_process(), std::move(product_name));
}

std::expected<RegistrationSite, std::string> RegistrationSite::for_environment(
    const base_directories::Environment& environment, std::string product_name) {
  if (environment.executable.empty()) return std::unexpected("the running program's path is unknown");
  const auto data_home = base_directories::DirectoryResolver(environment, "").resolve(base_directories::BaseDirectory::Data);
  if (!data_home) return std::unexpected("no data folder for the handler entry: " + data_home.error());
  return RegistrationSite{environment.executable, program_to_start(environment), *data_home, std::move(product_name)};
}

std::string RegistrationSite::entry_file_name() const {
  // A file name may hold any bytes, so invalid UTF-8 is replaced before it goes into the entry's
  // name. GLib returns a new string that must be freed here. `/usr/bin/notes` gives
  // `notes-handler.desktop`.
  gchar* name = g_utf8_make_valid(executable.filename().c_str(), -1);
  std::string file_name = std::string(name) + "-handler.desktop";
  g_free(name);
  return file_name;
}

std::expected<EntryChange, std::string> register_scheme(const RegistrationSite& site, std::string_view scheme) {
  const auto folder = site.applications_folder();
  std::error_code error;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("cannot create " + folder.string() + ": " + error.message());

  const std::string mime_type = "x-scheme-handler/" + std::string(scheme);
  const auto changed = update_handler_entry(folder / site.entry_file_name(),
                                            {.name = site.product_name, .exec = exec_value(site.program), .mime_type = mime_type});
  if (!changed) return changed;
  // The tools run even when the entry came back `Unchanged`, so a repeated registration also
  // restores a default that was switched elsewhere.
  if (auto ran = run(kUpdateDesktopDatabase, {folder.string()}); !ran) return std::unexpected(ran.error());
  // xdg-mime is given the entry's bare file name, not its path, so it must be the same name the
  // entry was written under above.
  if (auto ran = run(kXdgMime, {"default", site.entry_file_name(), mime_type}); !ran) return std::unexpected(ran.error());
  return changed;
}

}  // namespace deep_link
