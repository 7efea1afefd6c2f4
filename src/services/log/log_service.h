#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace logging {

// The log service on the bridge: the page's "log|write" command, and every record sent to the
// page as event "log://log".
std::unique_ptr<framework::Service> make_log_service();

}  // namespace logging
