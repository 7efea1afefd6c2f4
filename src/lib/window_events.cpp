/*
 * Turns a close request into hiding the window, or into quitting when no tray icon could bring it
 * back.
 */
#include "handlers.h"
#include "logging/log.h"

namespace helper {

void on_window_event(framework::Application& app, framework::Window& window, framework::WindowEvent& event) {
  if (event.kind != framework::WindowEventKind::CloseRequested) return;
  // Comes before the tray check, so both paths hold off the default close.
  event.prevent_close();
  if (!tray_icon_shown()) {
    logging::info("helper", "Window closed without a tray icon, quitting");
    app.exit(0);
    return;
  }
  logging::debug("helper", "Window close intercepted, hiding to tray");
  window.hide();
}

}  // namespace helper
