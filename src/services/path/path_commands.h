#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace path_service {

// "path|resolve-directory" {directory: base-directory number} → the folder's absolute path.
std::unique_ptr<framework::Service> make_path_service();

}  // namespace path_service
