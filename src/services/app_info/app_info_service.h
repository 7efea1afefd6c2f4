#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace app_info {

// "app|name" and "app|version": the manifest's product name and version.
std::unique_ptr<framework::Service> make_app_info_service();

}  // namespace app_info
