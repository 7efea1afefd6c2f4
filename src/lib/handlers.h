#pragma once

#include <expected>
#include <string>
#include <vector>

#include "webview_framework/application.h"

namespace helper {

// Starts the key derivation and snapshot read of the page's first secure-store call, which the
// page makes with the build's password at every start, so that they run while the application
// and its web view start. Called once the application is built; the setup step hands the result
// to the store.
void open_page_vault_ahead();

// Runs once the window `main` exists: adds what needs a running application.
std::expected<void, std::string> setup_app(framework::Application& app);

// Closing the window only hides it; the process lives on in the tray. Without a tray icon there
// would be no way back to a hidden window, so closing it then ends the program like Quit.
void on_window_event(framework::Application& app, framework::Window& window, framework::WindowEvent& event);

// When the window's web process ends unexpectedly, says so in the log and loads the page again;
// if the reloaded page's process soon ends too, the window tells the user to restart the program.
void keep_page_alive(framework::Window& window);

// Whether the setup step could show the tray icon.
bool tray_icon_shown();

// A later launch handed its command line over: bring the window forward. Runs on the bus
// connection's thread; the window work is done on the GUI thread.
void on_second_instance(framework::Application& app, const std::vector<std::string>& argv, const std::string& cwd);

void on_tray_menu_event(framework::Application& app, const std::string& item_id);

// Takes the page's calls of the program's own commands; false leaves the call to be refused.
bool dispatch_command(framework::InvokeRequest& request, framework::Responder& responder);

}  // namespace helper
