#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace opener {

// The page script that sends link clicks meant for a new window (target "_blank", or Ctrl or
// Shift held) with an http, https, mailto or tel URL to "opener|open-url" instead of the web view.
std::string_view link_click_script();

// Adds the script to every load of the web view's top frame, at document start.
void add_link_click_script(WebKitWebView* web_view);

}  // namespace opener
