#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace fetch_service {

// The fetch service: HTTP requests on the page's behalf ("fetch|fetch", "fetch|send",
// "fetch|read-body", "fetch|cancel", "fetch|cancel-body") with one cookie jar per process.
std::unique_ptr<framework::Service> make_fetch_service();

}  // namespace fetch_service
