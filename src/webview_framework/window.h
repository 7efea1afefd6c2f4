#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "manifest.h"

namespace framework {

enum class ControlledByAutomation { No, Yes };

// One top-level window with its web view. Owned by the application for the life of the process.
class Window {
 public:
  Window(const WindowConfig& config, WebKitWebContext* context, const RgbaIcon& icon, ControlledByAutomation automation);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

  void show();
  void hide();
  void set_focus();
  void unminimize();
  void load(const std::string& url);
  void reload();
  // Puts plain text in the web view's place, for when the page cannot be shown any more. The web
  // view itself lives on (the bridge and an automation session hold it).
  void show_message(const std::string& text);

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* web_view_;
};

}  // namespace framework
