#pragma once

#include <expected>
#include <string>

#include "webview_framework/application.h"

namespace helper {

// Runs once the window `main` exists: adds what needs a running application.
std::expected<void, std::string> setup_app(framework::Application& app);

// Closing the window only hides it; the process lives on in the tray.
void on_window_event(framework::Window& window, framework::WindowEvent& event);

void on_tray_menu_event(framework::Application& app, const std::string& item_id);

// Takes the page's calls of the program's own commands; false leaves the call to be refused.
bool dispatch_command(framework::InvokeRequest& request, framework::Responder& responder);

}  // namespace helper
