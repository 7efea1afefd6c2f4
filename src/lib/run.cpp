#include "run.h"

#include <pthread.h>

#include <cstring>

#include "descriptor_limit.h"
#include "fatal.h"
#include "handlers.h"
#include "manifest.h"
#include "services/app_info/app_info_service.h"
#include "services/deep_link/deep_link_service.h"
#include "services/dialog/dialog_service.h"
#include "services/fetch/fetch_service.h"
#include "services/file/file_service.h"
#include "services/key_value_store/key_value_store_service.h"
#include "logging/log.h"
#include "services/log/log_service.h"
#include "services/log/log_setup.h"
#include "services/opener/opener_service.h"
#include "base_directories/directory_resolver.h"
#include "services/path/path_commands.h"
#include "services/process/launch_record.h"
#include "services/process/process_service.h"
#include "services/updater/updater_service.h"
#include "services/single_instance/single_instance_service.h"
#include "services/window/window_service.h"
#include "webview_framework/application.h"
#include "webview_framework/main_thread.h"

namespace helper {

namespace {

constexpr std::size_t kManifestThreadStack = 8 * 1024 * 1024;

struct ManifestJob {
  const framework::AssetTable* assets;
  std::expected<framework::AppManifest, std::string> manifest = std::unexpected("not built");
};

// The manifest is one large construction; it gets a thread with a big stack of its own.
framework::AppManifest build_manifest_on_startup_thread(const framework::AssetTable& assets) {
  ManifestJob job{&assets};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kManifestThreadStack);
  pthread_t thread;
  const int spawned = pthread_create(
      &thread, &attributes,
      +[](void* data) -> void* {
        pthread_setname_np(pthread_self(), "gen-manifest");
        auto* job = static_cast<ManifestJob*>(data);
        try {
          job->manifest = generate_manifest(*job->assets);
        } catch (const std::exception& error) {
          job->manifest = std::unexpected(error.what());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (spawned != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(spawned));
  pthread_join(thread, nullptr);
  if (!job.manifest) fatal("The generated manifest failed during its creation: " + job.manifest.error());
  return std::move(*job.manifest);
}

void configure_logging() {
  const auto log_directory = base_directories::DirectoryResolver::for_this_process().resolve(base_directories::BaseDirectory::AppLog);
  if (!log_directory) fatal("Failed to set up logging: " + log_directory.error());
  if (auto configured = logging::configure(*log_directory); !configured)
    fatal("Failed to set up logging: " + configured.error());
}

}  // namespace

void run() {
  // Taken before anything else: an installed update replaces the program's file under us.
  auto launch = process::record_launch();
  framework::Builder builder;
  configure_logging();
  raise_descriptor_limit();
  // The built-in services (window, path, app-info; event and resource live in the bridge) come
  // before the plug-in ones.
  builder.service(window_service::make_window_service())
      .service(path_service::make_path_service())
      .service(app_info::make_app_info_service());
  // Then the registered services, in set-up order: the log first, so every later set-up can log.
  builder.service(logging::make_log_service());
  // A second launch hands its command line to the running instance and ends inside this service's
  // set-up, before any later service is set up. The links it forwards reach the deep links on the
  // GUI thread, where the page's loads are seen: whether a page listener is there to take a link
  // is then decided in step with the page that the link's event goes to.
  auto deep_links = std::make_shared<deep_link::DeepLinks>();
  builder.service(single_instance::make_single_instance_service(
      on_second_instance, [deep_links](const std::vector<std::string>& argv) {
        framework::run_on_main_thread([deep_links, argv] { deep_links->take(argv); });
      }));
  builder.service(file_service::make_file_service());
  builder.service(opener::make_opener_service());
  builder.service(key_value_store::make_key_value_store_service());
  builder.service(deep_link::make_deep_link_service(deep_links));
  builder.service(dialog::make_dialog_service());
  builder.service(process::make_process_service(launch));
  builder.service(fetch_service::make_fetch_service());
  builder.service(updater::make_updater_service());
  builder.invoke_handler(dispatch_command)
      .setup(setup_app)
      .on_window_event(on_window_event)
      .on_menu_event(on_tray_menu_event);

  const auto& assets = embedded_assets::page();
  auto manifest = build_manifest_on_startup_thread(assets);

  auto app = builder.build(std::move(manifest));
  if (!app) fatal("error while building the application: " + app.error());
  // Only the running instance gets here: a second launch has handed its link over and ended.
  open_page_vault_ahead();
  (*app)->run();
}

}  // namespace helper
