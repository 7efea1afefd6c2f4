#include <atomic>

#include "fatal.h"
#include "handlers.h"
#include "base_directories/directory_resolver.h"
#include "build_config.h"
#include "logging/log.h"
#include "manifest.h"
#include "services/deep_link/scheme_registration.h"
#include "services/secure_store/secure_store.h"
#include "services/secure_store/secure_store_service.h"

namespace helper {

namespace {

std::atomic<bool> tray_shown{false};

// The secure store's salt, in the app local data folder.
constexpr const char* kSaltFileName = "salt.txt";

// The snapshot the page opens with the build's password at every start (its `VAULT_FILE_NAME` in
// the app data folder).
constexpr const char* kPageSnapshotFileName = "vault.hold";

// Started by `open_page_vault_ahead`, handed to the secure store by the setup step.
std::shared_ptr<secure_store::PreparedOpening> page_vault_opening;

// Where the tray's icon file goes: a per-session folder when there is one, so it never outlives the login.
std::filesystem::path tray_icon_folder(const base_directories::DirectoryResolver& paths, const std::string& identifier) {
  if (auto runtime = paths.resolve(base_directories::BaseDirectory::Runtime)) return *runtime / identifier / "tray";
  if (auto cache = paths.resolve(base_directories::BaseDirectory::AppCache)) return *cache / "tray";
  return std::filesystem::temp_directory_path() / identifier / "tray";
}

void build_tray(framework::Application& app, const base_directories::DirectoryResolver& paths) {
  const auto& manifest = app.manifest();
  const std::vector<framework::MenuItem> items = {{"show", "Show"}, {"quit", "Quit"}};
  auto tray = framework::show_tray_icon(manifest.identifier, manifest.default_window_icon,
                                        tray_icon_folder(paths, manifest.identifier), items,
                                        [&app](const std::string& id) { app.on_menu_event(id); });
  // A desktop without an indicator library still gets a working window; only the tray is missing.
  if (!tray) logging::warn("helper", "Running without a tray icon: " + tray.error());
  tray_shown = tray.has_value();
}

}  // namespace

bool tray_icon_shown() { return tray_shown; }

void open_page_vault_ahead() {
  const auto paths = base_directories::DirectoryResolver::for_this_process();
  const auto local_data = paths.resolve(base_directories::BaseDirectory::AppLocalData);
  const auto data = paths.resolve(base_directories::BaseDirectory::AppData);
  if (!local_data || !data) return;  // the setup step reports this
  page_vault_opening =
      secure_store::open_ahead(*local_data / kSaltFileName, *data / kPageSnapshotFileName, build_config::kVaultPassword);
}

std::expected<void, std::string> setup_app(framework::Application& app) {
  const auto paths = base_directories::DirectoryResolver::for_this_process();
  const auto local_data = paths.resolve(base_directories::BaseDirectory::AppLocalData);
  if (!local_data) fatal("could not resolve app local data path: " + local_data.error());
  // The store makes the salt only when the page first opens it.
  auto store = secure_store::make_secure_store_service(*local_data / kSaltFileName, std::move(page_vault_opening));
  if (auto added = app.add_service(std::move(store)); !added) return std::unexpected(added.error());
  build_tray(app, paths);
  if (auto* window = app.window("main")) keep_page_alive(*window);
  auto site = deep_link::RegistrationSite::for_this_process(app.manifest().package.product_name);
  if (!site) return std::unexpected(site.error());
  if (auto registered = deep_link::register_scheme(*site, kDeepLinkScheme); !registered)
    return std::unexpected(registered.error());
  logging::info("helper", "TESK Helper started");
  return {};
}

}  // namespace helper
