/*
 * Builds the application and carries it through GTK's main loop to the end of the process. Builder
 * gathers hooks and services, and build() wires them to an Application in a fixed order: GTK,
 * bridge, services, web context. run() queues start() as the loop's first work, which opens the
 * configured windows and then runs the setup step. exit() only records the code and quits the
 * loop, while exit_now() needs no loop. Both lead to finish(), which lets the services do their
 * exit work and ends the process without destructors.
 */
#include "application.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "asset_server.h"
#include "bridge/builtin_commands.h"
#include "bridge/page_scripts.h"
#include "log_targets.h"
#include "scheme_handler.h"
#include "logging/log.h"

namespace framework {

namespace {

// The variable's presence is what counts: set to an empty value, it still turns automation on.
bool automation_requested() { return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr; }

WebKitWebContext* create_web_context(Application& app) {
  // Nothing of the page is kept between runs: its state lives in the shell's own files.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // The web-process extension lives beside the program; without it large payloads take the bulk lane.
  if (gchar* program = g_file_read_link("/proc/self/exe", nullptr)) {
    // The folder is derived from the running binary, not the working directory: /opt/demo/bin/demo
    // looks in /opt/demo/bin/web-extensions. If the link can't be read, the directory stays unset
    // and start-up goes on.
    gchar* folder = g_path_get_dirname(program);
    gchar* extensions = g_build_filename(folder, "web-extensions", nullptr);
    webkit_web_context_set_web_extensions_directory(context, extensions);
    g_free(extensions);
    g_free(folder);
    g_free(program);
  }
  register_page_scheme(context, app);
  if (automation_requested()) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session,
                                                                   gpointer data) {
                       auto* application = static_cast<Application*>(data);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, application->manifest().package.product_name.c_str());
                       const auto& version = application->manifest().package.version;
                       webkit_application_info_set_version(info, version.major, version.minor, version.patch);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer app_data) -> WebKitWebView* {
                                          // An automation session is given the existing main
                                          // window's view instead of a new one, so it drives the
                                          // same page a user would see; null when no such window
                                          // exists yet.
                                          Window* main = static_cast<Application*>(app_data)->window("main");
                                          return main ? main->web_view() : nullptr;
                                        }),
                                        application);
                     }),
                     &app);
  }
  return context;
}

}  // namespace

Application::Application(AppManifest manifest) : manifest_(std::move(manifest)) {}

Application::~Application() = default;

// The pointer stays owned by the application. start() stores a window only after the services have
// been told of it, so a lookup from on_window_created doesn't find that window yet.
Window* Application::window(const std::string& label) {
  for (auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

std::expected<void, std::string> Application::add_service(std::unique_ptr<Service> service) {
  // Set-up runs before the service is stored, so one that fails is destroyed here and gets neither
  // window notices nor on_exit. A service added by the setup step comes after start() has made its
  // windows, and isn't told of those.
  if (auto ready = service->setup(*this); !ready) return ready;
  services_.push_back(std::move(service));
  return {};
}

void Application::on_menu_event(const std::string& item_id) {
  if (menu_event_handler_) menu_event_handler_(*this, item_id);
}

void Application::run() {
  // Starting from inside the loop means that an exit() called by the setup step has a running loop
  // to quit.
  g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer data) -> gboolean {
    static_cast<Application*>(data)->start();
    return G_SOURCE_REMOVE;
  }, this, nullptr);
  gtk_main();
  finish();
}

void Application::start() {
  // A bulk lane that fails to start is not fatal: the warning is logged and the windows open
  // anyway.
  if (auto lane = bridge_->start_bulk_lane(); !lane)
    logging::warn(log_targets::kApplication, "Large payloads will travel inside the call messages: " + lane.error());
  const auto automation = automation_requested() ? ControlledByAutomation::Yes : ControlledByAutomation::No;
  for (const auto& config : manifest_.windows) {
    if (!config.create_at_start) continue;
    auto window = std::make_unique<Window>(config, web_context_, manifest_.default_window_icon, automation);
    // The handler keeps a raw Window pointer, which stays valid when the unique_ptr is moved into
    // windows_ below, since the object itself doesn't move. Returning true stops GTK's default
    // handling, which would destroy the window.
    g_signal_connect(window->gtk_window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       auto* self = static_cast<Window*>(data);
                       auto* app = static_cast<Application*>(g_object_get_data(G_OBJECT(self->gtk_window()), "application"));
                       WindowEvent event{WindowEventKind::CloseRequested};
                       if (app->window_event_handler_) app->window_event_handler_(*app, *self, event);
                       return event.close_prevented;
                     }),
                     window.get());
    g_object_set_data(G_OBJECT(window->gtk_window()), "application", this);
    // The script, the bridge and the services are all in place before load(), so that the page
    // doesn't start without them.
    install_bridge_script(window->web_view(), manifest_, config.label, *bridge_);
    if (config.label == "main") bridge_->attach(window->web_view(), config.label);
    for (auto& service : services_) service->on_window_created(*window);
    // index.html is loaded as the bare origin plus "/", which the asset lookup turns back into
    // index.html; about.html becomes the origin plus "/about.html".
    window->load(std::string(kPageOrigin) + "/" + (config.page == "index.html" ? "" : config.page));
    window->show();
    window->set_focus();
    windows_.push_back(std::move(window));
  }
  if (setup_) {
    if (auto ready = setup_(*this); !ready) {
      std::cerr << "Failed to setup app: " << ready.error() << std::endl;
      // This leaves without finish(), so no service gets on_exit; std::endl has already flushed
      // the message.
      std::_Exit(101);
    }
  }
}

void Application::exit(int code, std::function<void()> last_step) {
  exit_code_ = code;
  last_step_ = std::move(last_step);
  gtk_main_quit();
}

// Callable before run(), for instance from a service's set-up, because it goes straight to
// finish().
void Application::exit_now(int code) {
  exit_code_ = code;
  finish();
}

void Application::finish() {
  for (auto& service : services_) service->on_exit();
  // _exit() doesn't flush stdio buffers, and the last step may not return, so pending output is
  // written first.
  std::fflush(nullptr);
  if (last_step_) last_step_();
  // Skip global destructors: worker threads may still be busy, and the toolkit cleans up with the process.
  _exit(exit_code_);
}

Builder& Builder::service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::invoke_handler(CommandDispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

Builder& Builder::on_menu_event(AppMenuEventHandler handler) {
  menu_event_handler_ = std::move(handler);
  return *this;
}

// The hooks and services are moved out of the builder, even when a later step fails, so a builder
// serves for one build.
std::expected<std::unique_ptr<Application>, std::string> Builder::build(AppManifest manifest) {
  std::unique_ptr<Application> app(new Application(std::move(manifest)));
  app->setup_ = std::move(setup_);
  app->window_event_handler_ = std::move(window_event_handler_);
  app->menu_event_handler_ = std::move(menu_event_handler_);
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected("Failed to initialize gtk backend! No usable display: is DISPLAY or WAYLAND_DISPLAY set?");
  if (!app->manifest_.authority || !app->manifest_.isolation.cipher)
    return std::unexpected("the manifest has no permission authority or isolation key");
  app->bridge_ = std::make_unique<Bridge>(*app->manifest_.authority, *app->manifest_.isolation.cipher);
  register_builtin_commands(*app->bridge_);
  app->bridge_->set_dispatcher(std::move(dispatcher_));
  // Services are set up in the order they were added, with GTK and the bridge ready for use. The
  // first failure ends the build, and its text is returned.
  for (auto& service : services_)
    if (auto added = app->add_service(std::move(service)); !added) return std::unexpected(added.error());
  services_.clear();
  // After the services: a launch that hands over to the running instance ends during their set-up
  // and never needs a web context.
  app->web_context_ = create_web_context(*app);
  return app;
}

}  // namespace framework
