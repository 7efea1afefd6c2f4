#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace window_service {

// "window|un-minimise", "window|show" and "window|set-focus" for the window named by `label`.
std::unique_ptr<framework::Service> make_window_service();

}  // namespace window_service
