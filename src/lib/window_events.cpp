#include "handlers.h"
#include "services/log/log.h"

namespace helper {

void on_window_event(framework::Window& window, framework::WindowEvent& event) {
  if (event.kind != framework::WindowEventKind::CloseRequested) return;
  logging::debug("helper", "Window close intercepted, hiding to tray");
  window.hide();
  event.prevent_close();
}

}  // namespace helper
