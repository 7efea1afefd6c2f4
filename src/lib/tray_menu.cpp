/*
 * Carries out a tray menu choice by its id: "show" brings the main window forward if it exists,
 * "quit" exits with status 0.
 */
#include "handlers.h"
#include "logging/log.h"

namespace helper {

void on_tray_menu_event(framework::Application& app, const std::string& item_id) {
  if (item_id == "show") {
    logging::debug("helper", "Tray menu: Show");
    if (auto* window = app.window("main")) {
      window->show();
      window->set_focus();
    }
  } else if (item_id == "quit") {
    logging::info("helper", "Tray menu: Quit");
    app.exit(0);
  }
}

}  // namespace helper
