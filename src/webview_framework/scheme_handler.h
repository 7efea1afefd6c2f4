#pragma once

#include <webkit2/webkit2.h>

namespace framework {

class Application;

// Serves the embedded page from the page scheme of `context`.
void register_page_scheme(WebKitWebContext* context, Application& app);

}  // namespace framework
