#pragma once

#include <memory>

#include "launch_record.h"
#include "webview_framework/service.h"

namespace process {

// The page's process command: restart, which ends the program through the event loop (every
// service's exit work included) and starts it again.
std::unique_ptr<framework::Service> make_process_service(LaunchRecord launch);

}  // namespace process
